// The DICOM toolkit's log in the engine's log.
//
// The toolkit logs through loggers of its own ("dcmtk.*"), which write to stderr unless told
// otherwise. `RouteDicomToolkitLog` points every one of them at the engine's log (fatal and
// error lines at error level, warnings at warning level, the rest as information), keeps the
// toolkit's own messages at warning level and above, and lets the network code's loggers
// ("dcmtk.dcmnet", "dcmtk.apps.movescu" and its ".progress") speak from information level.
// Thread safety: the first call sets the routing up; any thread may call it any number of
// times.
#pragma once

void RouteDicomToolkitLog();
