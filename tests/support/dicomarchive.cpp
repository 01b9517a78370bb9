/*
 * Runs a DICOM archive for tests and supplies the studies to fill it. The constructor fixes the
 * storage folder, port and configuration, Index registers files in that storage through a shell
 * command, and Start launches the server on the same port. The study script stands apart: it is
 * Python text whose output files FilesIn can list for Index.
 */
#include "support/dicomarchive.h"

#include <algorithm>
#include <filesystem>

namespace OvTest {

// The script picks entries by position (s1 uses entry 0) and appends to them: the first slice of
// s1 gets the instance UID "1.2.826.0.1.3680043.8.498.10.1.1".
const char* const kStudyUids[4] = {"1.2.826.0.1.3680043.8.498.10", "1.2.826.0.1.3680043.8.498.20",
                                   "1.2.826.0.1.3680043.8.498.30", "1.2.826.0.1.3680043.8.498.40"};

DcmqrscpArchive::DcmqrscpArchive(const std::string& destinationTitle, int destinationPort) {
  std::filesystem::create_directories(m_dir / "storage");
  // Chosen before the file is written, because the same number goes into the configuration and
  // onto Start's command line.
  m_port = FreePort();
  // ARCHIVE may hold 2000 studies of up to 4096 MB each, open to any peer. The host table turns a
  // move's destination title into an address.
  WriteFile(m_dir / "dcmqrscp.cfg",
            "NetworkTCPPort  = " + std::to_string(m_port) +
                "\nMaxPDUSize      = 16384\nMaxAssociations = 16\n"
                "HostTable BEGIN\nengine = (" +
                destinationTitle + ", 127.0.0.1, " + std::to_string(destinationPort) +
                ")\nHostTable END\nVendorTable BEGIN\nVendorTable END\n"
                "AETable BEGIN\nARCHIVE " +
                (m_dir / "storage").string() + " RW (2000, 4096mb) ANY\nAETable END\n");
}

bool DcmqrscpArchive::Index(const std::vector<std::string>& files) {
  std::string command = "dcmqridx " + ShellQuote((m_dir / "storage").string());
  for (const std::string& f : files) command += " " + ShellQuote(f);
  return RunCommand(command + " 2>&1") == 0;
}

bool DcmqrscpArchive::Start(const std::vector<std::string>& options) {
  std::vector<std::string> argv = {"dcmqrscp", "-c", (m_dir / "dcmqrscp.cfg").string(), "-v"};
  // The options go ahead of the port, which dcmqrscp takes as its trailing positional argument.
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(std::to_string(m_port));
  m_process = std::make_unique<PeerProcess>(argv, (m_dir / "dcmqrscp.log").string());
  // A failed launch returns at once instead of waiting 20 seconds; m_process stays set, so Log()
  // still works after a failure.
  return m_process->Started() && WaitForPort(m_port, std::chrono::seconds(20));
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  // With the error code, a missing folder gives an empty list instead of an exception. Subfolders
  // are not descended into.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  // Directory iteration has no defined order. The script's two-digit names make string order slice
  // order: slice02 sorts before slice10.
  std::sort(files.begin(), files.end());
  return files;
}

std::string DicomStudiesScript() {
  std::string uids = "UIDS = [";
  for (const char* uid : kStudyUids) uids += std::string("'") + uid + "', ";
  uids += "]\n";
  // UIDS must precede the study calls; D has to be defined by whoever runs the script. All pixels
  // come from one generator with a fixed seed, so changing a slice count changes the pixels of
  // every later study. bad.dcm bypasses study(), so s4.raw holds only the good slice.
  return uids + R"(
import os, subprocess, numpy
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, CTImageStorage, MRImageStorage

rng = numpy.random.default_rng(7)

def study(folder, index, patient, name, date, description, count, cls=CTImageStorage,
          modality="CT"):
    os.makedirs(f"{D}/{folder}", exist_ok=True)
    raw = open(f"{D}/{folder}.raw", "wb")
    for i in range(count):
        pixels = rng.integers(0, 4000, (64, 64)).astype("<u2")
        raw.write(pixels.tobytes())
        write(f"{D}/{folder}/slice{i:02}.dcm", UIDS[index], patient, name, date, description,
              f"{UIDS[index]}.1.{i + 1}", i, pixels, cls, modality)

def write(path, study_uid, patient, name, date, description, sop, z, pixels, cls, modality):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = cls
    meta.MediaStorageSOPInstanceUID = sop
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID = cls
    ds.SOPInstanceUID = sop
    ds.PatientName = name
    ds.PatientID = patient
    ds.StudyInstanceUID = study_uid
    ds.SeriesInstanceUID = study_uid + ".1"
    ds.StudyDate = date
    ds.StudyID = "1"
    ds.StudyDescription = description
    ds.Modality = modality
    ds.SeriesNumber = 1
    ds.InstanceNumber = z + 1
    ds.ImagePositionPatient = [0, 0, z]
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.PixelSpacing = [0.5, 0.5]
    ds.SliceThickness = 1
    ds.Rows, ds.Columns = pixels.shape
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated = 16
    ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 0
    ds.PixelData = pixels.tobytes()
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.save_as(path, write_like_original=False)

import warnings
warnings.simplefilter("ignore")
study("s1", 0, "P1", "DOE^JOHN", "20240102", "Head", 20)
study("s2", 1, "P2", "DOE^JANE", "20230505", "Knee", 2, MRImageStorage, "MR")
study("s3", 2, "P3", "SMITH^ANN", "20220303", "Hand", 1)
study("s4", 3, "P4", "BAD^UID", "20210101", "Bad", 1)
pixels = rng.integers(0, 4000, (64, 64)).astype("<u2")
write(f"{D}/s4/bad.dcm", UIDS[3], "P4", "BAD^UID", "20210101", "Bad", "1.2.3/../../x", 1,
      pixels, CTImageStorage, "CT")
os.makedirs(f"{D}/s1j2k", exist_ok=True)
for name in sorted(os.listdir(f"{D}/s1")):
    subprocess.run(["gdcmconv", "--j2k", f"{D}/s1/{name}", f"{D}/s1j2k/{name}"], check=True)
)";
}

}  // namespace OvTest
