// The LabVIEW front end's plain exports: one global execution driver (`GetLabViewDriver`) in
// Manual mode, run one frame per `LabViewFacade_Update` on the caller's thread, its window,
// opening and building projects, and the crosshair and region of interest in voxel indices
// counted from the volume's bottom-left corner.
// Thread safety: one thread calls all of them (it also runs the frames).
#pragma once

#define OV_LABVIEW_EXPORT extern "C" __attribute__((visibility("default")))

// Starts the driver once (later calls do nothing until `LabViewFacade_Terminate`).
OV_LABVIEW_EXPORT void LabViewFacade_Init();
OV_LABVIEW_EXPORT void LabViewFacade_Update();
// Frees the engine and its window on this thread; `LabViewFacade_Init` may start it again.
OV_LABVIEW_EXPORT void LabViewFacade_Terminate();
OV_LABVIEW_EXPORT bool LabViewFacade_IsGoingToClose();
OV_LABVIEW_EXPORT void LabViewFacade_ToForeground();
OV_LABVIEW_EXPORT void LabViewFacade_ToBackground();
OV_LABVIEW_EXPORT void LabViewFacade_OpenProject(const char* path);
// Builds folder/name/name.ovg from the series of `referenceFile` (`stack`: a TIFF file holds
// a stack), running frames while it converts, and lists it in the project library. False,
// after "Unsupported file type." or "Creating project failed." on standard output, when the
// series cannot be read or converted.
OV_LABVIEW_EXPORT bool LabViewFacade_CreateProject(const char* name, const char* folder,
                                                   const char* referenceFile, bool stack);
// The crosshair in voxel indices; 0 without a current volume project.
OV_LABVIEW_EXPORT int LabViewFacade_GetCrosshairPositionX();
OV_LABVIEW_EXPORT int LabViewFacade_GetCrosshairPositionY();
OV_LABVIEW_EXPORT int LabViewFacade_GetCrosshairPositionZ();
OV_LABVIEW_EXPORT void LabViewFacade_SetCrosshair(int x, int y, int z, bool visible);
OV_LABVIEW_EXPORT void LabViewFacade_SetROI(int x1, int y1, int z1, int x2, int y2, int z2);
