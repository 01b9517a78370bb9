// Test helper: one file of every format the engine reads but TIFF, DICOM, PNG and JPEG
// (those have suites of their own), made here by the field's tools (h5py for Imaris, zarr for
// OME-Zarr) or by writers of ours where no library writes the format (CZI, LIF), a pydicom
// folder of two DICOM series (the reference's is the volume), and files the engine must
// refuse; with the table of what each must give. The suites of `convert`
// and the Python open functions (sourceformats_test) and of the IPC creation
// (nnglistener_test) run the same table, so the three paths are held to one answer.
#pragma once

#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace OvTest {

struct SourceCase {
  std::string name;
  // What `convert` takes (a file or a folder) and what the IPC creation takes (a file).
  std::string input;
  std::string reference;
  // The Python open function that reads it ("" when the module has none for the format).
  std::string python;
  // A source that converts: its size, channels, voxel size and unit (the project's form),
  // and the file of its voxels as numpy gave them, (time, z, y, x, channel) interleaved.
  glm::ivec3 size{0};
  int channels = 0;
  int frames = 0;
  glm::vec3 voxelSize{1.0f};
  std::string unit;
  std::string raw;
  // A source that is refused: the one line every path gives.
  std::string refusal;
  // The files the volume is made of (the IPC creation's "Found N file(s)").
  int files = 1;
};

// Writes the files into `folder`; false with Python's output in `output` when it failed.
bool WriteSourceFixtures(const std::string& folder, std::string* output);
// The table, with the paths in `folder`.
std::vector<SourceCase> SourceCases(const std::string& folder);
// Every frame of a project's finest level: packed rows, channels interleaved ("no project"
// when it does not open).
std::string ProjectVoxels(const std::string& ovg, glm::ivec3 size, int frames);

}  // namespace OvTest
