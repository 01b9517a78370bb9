/* Coordinate frames of a project (`CoordinateFrame` in the table). */

%include "declarations/coordinateframe.i"
