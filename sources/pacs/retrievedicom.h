// Fetching one study from a DICOM archive with C-MOVE.
//
// `RetrieveDICOM` is a Patient Root C-MOVE service-class user that is at the same time the
// storage provider the archive connects back to: it asks the archive to move the study
// (level STUDY, Patient ID, Study Instance UID) to our own AE title, accepts the archive's
// storage sub-associations on the listening port and writes every instance it receives as
// a DICOM file "<modality>.<SOP Instance UID>" into the retrieval folder.
//
// Safety: a sub-association is accepted only when its calling AE title is the archive's and
// its called AE title ours; others are rejected ("calling AE title not recognized"). An
// instance whose SOP Instance UID is not a plain UID (1 to 64 digits and single dots,
// starting and ending with a digit) is answered 0xC000 and not written; an instance that
// does not match its request (0xA900) or cannot be written (0xA700) leaves no file. Files
// are written under a temporary name in the folder and renamed.
// Every network wait is bounded: the archive may stay silent for at most the setting
// "dicomTimeoutSeconds" (60) at a time, after which the retrieval is ended.
// Messages go to the toolkit's loggers "dcmtk.apps.movescu" and ".progress", which the
// engine's log receives (foundation/voxels/readers/dicomtoolkitlog.h).
//
// Thread safety: one retrieval per process at a time; a call made while another runs
// returns at once with "A DICOM retrieval is already running" (and true). It blocks its
// caller until the retrieval is over.
#pragma once

#include <string>

// Seconds an association may take to be set up, for queries and retrievals alike.
inline constexpr int kAcseTimeoutSeconds = 30;

// Runs one retrieval. `listenPort` 0 awaits no sub-association. True when the retrieval
// stopped before or while setting up the association, or when the archive's final answer
// was neither success nor cancel; false when the move ended well. Outcomes reach the user
// through the log and the files in the folder.
bool RetrieveDICOM(const std::string& peerHost, unsigned peerPort, const std::string& peerTitle,
                   unsigned listenPort, const std::string& ownTitle, const std::string& patientID,
                   const std::string& studyID);

// The retrieval folder: "TempDCM" in the application's local data folder
// ($XDG_DATA_HOME/Orvanta/TempDCM). Not created here.
std::string GetRetrievalFolder();

// Removes the retrieval folder with everything in it (a link in its place is removed, never
// followed) and makes it anew, readable by the user alone. Refused while a retrieval runs,
// which writes there: false, with "A DICOM retrieval is already running".
bool EmptyRetrievalFolder();
