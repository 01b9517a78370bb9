// The structure readers over any bytes. The first byte chooses: a PDB text file, an mmCIF
// file, or the stored structure layout. Failures are notifications (answered quietly) or
// the serialisation error; nothing may crash, hang or ask for memory the input cannot back.
#include <cstdint>
#include <stdexcept>

#include "foundation/pdbmanager/mmcif.h"
#include "foundation/pdbmanager/pdb.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  if (size < 1) return 0;
  const uint8_t* payload = data + 1;
  const size_t length = size - 1;
  switch (data[0] % 3) {
    case 0: {
      const auto path = OvFuzz::Scratch() / "fuzz.pdb";
      OvFuzz::WriteBytes(path, payload, length);
      PDB reader;
      reader.Load(path.string());
      break;
    }
    case 1: {
      const auto path = OvFuzz::Scratch() / "fuzz.cif";
      OvFuzz::WriteBytes(path, payload, length);
      MMCIF reader;
      reader.Load(path.string());
      break;
    }
    default: {
      MolecularStructure structure;
      try {
        DecodeMolecularStructure(payload, length, structure);
      } catch (const std::runtime_error&) {
      }
      break;
    }
  }
  return 0;
}
