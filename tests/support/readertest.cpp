/*
 * Runs a fixture script at construction and keeps its result and output, so that a failure can be
 * reported later by each test. The other helpers read fixture files and single planes back as
 * bytes.
 */
#include "support/readertest.h"

#include <fstream>
#include <iterator>

#include "support/python.h"
#include "support/rasterbytes.h"

namespace OvTest {

PythonFixtures::PythonFixtures(const std::string& script) {
  m_ready = RunPythonIn(m_dir.Str(), script, &m_output) == 0;
}

std::vector<uint8_t> PythonFixtures::Bytes(const std::string& name) const {
  std::ifstream in(m_dir / name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

Raster ReadPlane(IReader& reader, int z) {
  const glm::ivec3 size = reader.GetSize();
  // A box one voxel deep, always from frame 0; z is passed on unchecked.
  return reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
}

std::vector<uint8_t> PackedBytes(const Raster& raster) {
  const std::string bytes = PackedVoxels(raster);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace OvTest
