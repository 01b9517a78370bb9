"""The outside peer of bench_frame_time: a standard GPU ray caster (VTK's
vtkGPUVolumeRayCastMapper, Debian's python3-vtk9) drawing the benchmark's volume in an
off-screen window of the same size, with the same camera and transfer function, one sample per
finest voxel length (the benchmark's main rows sample the engine's side so too; its shipped
sampling takes two).

Arguments: RAW NX NY NZ CHANNELS BYTES WIDTH HEIGHT EX EY EZ BOXX BOXY BOXZ STEP_DEGREES
  RAW      the volume's voxels as the benchmark wrote them (x fastest, channels interleaved,
           little-endian samples of BYTES bytes)
  BOX*     half the volume's extent along each axis in world units (it is centred on 0)
  E*       the eye; the camera looks at the centre with z up and a vertical field of 60 degrees
  STEP_DEGREES the turn about the centre before each frame

Protocol (one line each way, as bench/peerprocess.h speaks it): prints "ready" at once (VTK's
import and the first frame take longer than the peer's bound for its first line on a loaded
machine) and then builds the scene: the answer to the first round, a warm-up one, waits for it;
on each "run" it turns the camera, draws one frame and waits for the driver to
finish it, then prints "done SECONDS CPU_SECONDS": the frame's time and the processor time
all the process's threads (the driver's among them) spent on it.

Transfer function, as the engine's default render has it: colour a grey ramp over the data
type's range, opacity per voxel length equal to the normalised value (capped at 0.999), linear
interpolation, one sample per finest voxel length.
"""
import sys
import time

print("ready", flush=True)

import numpy as np  # noqa: E402
import vtk  # noqa: E402
from vtk.util import numpy_support  # noqa: E402


def main():
    a = sys.argv[1:]
    raw = a[0]
    nx, ny, nz, channels, width_bytes, width, height = (int(v) for v in a[1:8])
    eye = [float(v) for v in a[8:11]]
    half = [float(v) for v in a[11:14]]
    step_degrees = float(a[14])

    dtype = np.uint8 if width_bytes == 1 else np.dtype("<u2")
    voxels = np.fromfile(raw, dtype=dtype)
    top = 255.0 if width_bytes == 1 else 65535.0

    image = vtk.vtkImageData()
    image.SetDimensions(nx, ny, nz)
    # Voxel centres as the engine's textures place them: the box spans the voxels' cells.
    spacing = [2.0 * half[0] / nx, 2.0 * half[1] / ny, 2.0 * half[2] / nz]
    image.SetSpacing(spacing)
    image.SetOrigin([-half[i] + spacing[i] / 2.0 for i in range(3)])
    array = numpy_support.numpy_to_vtk(voxels.reshape(-1, channels), deep=True)
    image.GetPointData().SetScalars(array)

    finest = min(spacing)
    prop = vtk.vtkVolumeProperty()
    prop.SetInterpolationTypeToLinear()
    prop.ShadeOff()
    # Two channels: each through its own ramp, red and green, as the engine's channel colours.
    prop.SetIndependentComponents(True)
    for c in range(channels):
        colour = vtk.vtkColorTransferFunction()
        colour.AddRGBPoint(0.0, 0.0, 0.0, 0.0)
        if channels == 1:
            colour.AddRGBPoint(top, 1.0, 1.0, 1.0)
        else:
            colour.AddRGBPoint(top, 1.0 if c == 0 else 0.0, 1.0 if c == 1 else 0.0, 0.0)
        opacity = vtk.vtkPiecewiseFunction()
        opacity.AddPoint(0.0, 0.0)
        opacity.AddPoint(top * 0.999, 0.999)
        opacity.AddPoint(top, 0.999)
        prop.SetColor(c, colour)
        prop.SetScalarOpacity(c, opacity)
        # The opacity is that of one voxel length.
        prop.SetScalarOpacityUnitDistance(c, finest)

    mapper = vtk.vtkGPUVolumeRayCastMapper()
    mapper.SetInputData(image)
    mapper.SetBlendModeToComposite()
    mapper.SetAutoAdjustSampleDistances(False)
    mapper.SetLockSampleDistanceToInputSpacing(False)
    mapper.SetSampleDistance(finest)
    mapper.SetImageSampleDistance(1.0)

    volume = vtk.vtkVolume()
    volume.SetMapper(mapper)
    volume.SetProperty(prop)

    renderer = vtk.vtkRenderer()
    renderer.SetBackground(0.0, 0.0, 0.0)
    renderer.AddVolume(volume)
    window = vtk.vtkRenderWindow()
    window.SetOffScreenRendering(1)
    window.SetSize(width, height)
    window.AddRenderer(renderer)

    camera = renderer.GetActiveCamera()
    camera.SetPosition(eye)
    camera.SetFocalPoint(0.0, 0.0, 0.0)
    camera.SetViewUp(0.0, 0.0, 1.0)
    camera.SetViewAngle(60.0)
    distance = sum(e * e for e in eye) ** 0.5
    camera.SetClippingRange(0.01, distance + 4.0 * max(half))

    def finish():
        if hasattr(window, "WaitForCompletion"):
            window.WaitForCompletion()
        else:
            window.GetPixelData(0, 0, 0, 0, 1)

    window.Render()
    finish()
    for line in sys.stdin:
        if line.strip() != "run":
            continue
        start = time.perf_counter()
        cpu = time.process_time()
        camera.Azimuth(step_degrees)
        camera.SetClippingRange(0.01, distance + 4.0 * max(half))
        window.Render()
        finish()
        print("done %.9f %.9f" % (time.perf_counter() - start, time.process_time() - cpu),
              flush=True)


main()
