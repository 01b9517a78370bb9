"""The outside peer of bench_window_frame: a standard GPU ray caster (VTK's
vtkGPUVolumeRayCastMapper, Debian's python3-vtk9) drawing the picture the engine's window
draws of a project: a maximum intensity projection with nearest texels and two samples per
finest voxel length, in an off-screen window of the window's size, from the window's own
camera, frame by frame.

Arguments: RAW NX NY NZ CHANNELS BYTES WIDTH HEIGHT MINX MINY MINZ MAXX MAXY MAXZ M0..M15
           LOW HIGH THRESHOLD BRIGHTNESS
  RAW      the volume's voxels (x fastest, channels interleaved, little-endian samples of
           BYTES bytes)
  MIN*/MAX* the volume's box in its object space (the voxels fill it, cell by cell)
  M*       the volume's object space to world space, a 4 x 4 matrix column by column
  LOW HIGH the render's window as fractions of the sample range: a grey ramp between them
  THRESHOLD the fraction below which a voxel shows nothing
  BRIGHTNESS the colour of the top of the ramp (1 white)

Protocol (one line each way): prints "ready" at once, then builds the scene. Each
"run V0..V15 P0..P15" (the window's view and projection matrices, column by column) places
the camera there, draws one frame, waits for the driver to finish it and prints
"done SECONDS CPU_SECONDS": the frame's time and the processor time all the process's threads
spent on it. "save PATH" writes the last frame as raw RGB rows, bottom row first, and prints
"saved".
"""
import sys
import time

print("ready", flush=True)

import numpy as np  # noqa: E402
import vtk  # noqa: E402
from vtk.util import numpy_support  # noqa: E402


def matrix(values):
    """A vtkMatrix4x4 of sixteen numbers given column by column."""
    m = vtk.vtkMatrix4x4()
    for column in range(4):
        for row in range(4):
            m.SetElement(row, column, values[column * 4 + row])
    return m


def main():
    a = sys.argv[1:]
    raw = a[0]
    nx, ny, nz, channels, width_bytes, width, height = (int(v) for v in a[1:8])
    low_corner = [float(v) for v in a[8:11]]
    high_corner = [float(v) for v in a[11:14]]
    model = [float(v) for v in a[14:30]]
    low, high, threshold, brightness = (float(v) for v in a[30:34])

    dtype = np.uint8 if width_bytes == 1 else np.dtype("<u2")
    voxels = np.fromfile(raw, dtype=dtype)
    top = 255.0 if width_bytes == 1 else 65535.0

    image = vtk.vtkImageData()
    image.SetDimensions(nx, ny, nz)
    spacing = [(high_corner[i] - low_corner[i]) / n for i, n in enumerate((nx, ny, nz))]
    image.SetSpacing(spacing)
    image.SetOrigin([low_corner[i] + spacing[i] / 2.0 for i in range(3)])
    image.GetPointData().SetScalars(
        numpy_support.numpy_to_vtk(voxels.reshape(-1, channels), deep=True))

    prop = vtk.vtkVolumeProperty()
    prop.SetInterpolationTypeToNearest()
    prop.ShadeOff()
    prop.SetIndependentComponents(True)
    grey = min(brightness, 1.0)
    for c in range(channels):
        colour = vtk.vtkColorTransferFunction()
        colour.AddRGBPoint(0.0, 0.0, 0.0, 0.0)
        colour.AddRGBPoint(low * top, 0.0, 0.0, 0.0)
        if channels == 1:
            colour.AddRGBPoint(max(high, low + 1e-6) * top, grey, grey, grey)
        else:
            colour.AddRGBPoint(max(high, low + 1e-6) * top, grey if c == 0 else 0.0,
                               grey if c == 1 else 0.0, 0.0)
        colour.AddRGBPoint(top, *(colour.GetColor(max(high, low + 1e-6) * top)))
        opacity = vtk.vtkPiecewiseFunction()
        opacity.AddPoint(0.0, 0.0)
        opacity.AddPoint(max(threshold * top - 0.5, 0.0), 0.0)
        opacity.AddPoint(threshold * top + 0.5, 1.0)
        opacity.AddPoint(top, 1.0)
        prop.SetColor(c, colour)
        prop.SetScalarOpacity(c, opacity)

    finest = min(spacing)
    mapper = vtk.vtkGPUVolumeRayCastMapper()
    mapper.SetInputData(image)
    mapper.SetBlendModeToMaximumIntensity()
    mapper.SetAutoAdjustSampleDistances(False)
    mapper.SetLockSampleDistanceToInputSpacing(False)
    mapper.SetSampleDistance(finest / 2.0)
    mapper.SetImageSampleDistance(1.0)

    volume = vtk.vtkVolume()
    volume.SetMapper(mapper)
    volume.SetProperty(prop)
    volume.SetUserMatrix(matrix(model))

    renderer = vtk.vtkRenderer()
    renderer.SetBackground(0.0, 0.0, 0.0)
    renderer.AddVolume(volume)
    window = vtk.vtkRenderWindow()
    window.SetOffScreenRendering(1)
    window.SetSize(width, height)
    window.AddRenderer(renderer)
    camera = renderer.GetActiveCamera()
    camera.UseExplicitProjectionTransformMatrixOn()

    def place(values):
        view = np.array(values[:16]).reshape(4, 4).T
        eye_to_world = np.linalg.inv(view)
        position = eye_to_world[:3, 3]
        forward = -eye_to_world[:3, 2]
        camera.SetPosition(*position)
        camera.SetFocalPoint(*(position + forward))
        camera.SetViewUp(*eye_to_world[:3, 1])
        camera.SetExplicitProjectionTransformMatrix(matrix(values[16:32]))
        # The explicit projection holds the depth range; VTK still reads the clipping range.
        camera.SetClippingRange(0.01, 1000.0)

    def finish():
        if hasattr(window, "WaitForCompletion"):
            window.WaitForCompletion()
        else:
            window.GetPixelData(0, 0, 0, 0, 1)

    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "save" and len(words) == 2:
            grab = vtk.vtkWindowToImageFilter()
            grab.SetInput(window)
            grab.SetInputBufferTypeToRGB()
            grab.ReadFrontBufferOff()
            grab.ShouldRerenderOff()
            grab.Update()
            pixels = numpy_support.vtk_to_numpy(grab.GetOutput().GetPointData().GetScalars())
            pixels.astype(np.uint8).tofile(words[1])
            print("saved", flush=True)
            continue
        if words[0] != "run" or len(words) != 33:
            continue
        values = [float(v) for v in words[1:]]
        start = time.perf_counter()
        cpu = time.process_time()
        place(values)
        window.Render()
        finish()
        print("done %.9f %.9f" % (time.perf_counter() - start, time.process_time() - cpu),
              flush=True)


main()
