/* Coordinate frames of a project (`CoordinateFrame` in the table). */

%{
#include "projectfileio/coordinateframe.h"
%}
%constant int CoordinateFrame_Center = ProjectIO::CoordinateFrame::Center;
%constant int CoordinateFrame_BottomLeft = ProjectIO::CoordinateFrame::BottomLeft;
%constant int CoordinateFrame_Voxels = ProjectIO::CoordinateFrame::Voxels;
%constant int CoordinateFrame_PhysicalUnits = ProjectIO::CoordinateFrame::PhysicalUnits;
