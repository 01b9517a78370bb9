// The structure readers on generated files against gemmi's readers (gemmi-dev, header-only):
// a PDB file of 1,000,000 atoms, the same structure as mmCIF, and a PDB file with 100,000
// CONECT records; and the PDB manager's drawing of 100,000 atoms against emitting the same
// vertices alone ("reallocations" counts the renderer's vertex-list growths while timed).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <gemmi/cif.hpp>
#include <gemmi/mmcif.hpp>
#include <gemmi/pdb.hpp>

#include "benchutil.h"
#include "configsettings/configmanager.h"
#include "foundation/pdbmanager/mmcif.h"
#include "foundation/pdbmanager/pdb.h"
#include "foundation/pdbmanager/pdbmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projectfileio/dbaccessor.h"
#include "support/tempdir.h"
#include "support/testdb.h"

namespace {

// Writes synthetic protein files to a temporary directory, then times readers and the drawing code
// on them. Each benchmark hands two callables to OvBench::CompareWithPeer, one for this project's
// code and one for the reference, and keeps its setup outside both. The reading benchmarks share
// one set of files, written when the first of them asks for it. The drawing benchmark writes a
// smaller file into the same directory and passes the structure through a project database,
// because the manager takes its structures from there.
const char* const kResidue[] = {" N  ", " CA ", " C  ", " O  ", " CB "};
// Runs parallel to kResidue: the same index k picks an atom's name and its element, so both tables
// must keep equal length and order.
const char kElements[] = {'N', 'C', 'C', 'O', 'C'};

// `atoms` atoms in residues of ALA (5 atoms), 20,000 atoms per chain; optionally a CONECT
// record per atom to the next one.
void WriteStructure(const std::filesystem::path& pdb, const std::filesystem::path* cif, int atoms,
                    bool conect) {
  std::FILE* p = std::fopen(pdb.c_str(), "w");
  std::FILE* c = cif ? std::fopen(cif->c_str(), "w") : nullptr;
  if (c)
    std::fputs(
        "data_bench\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n"
        "_atom_site.label_atom_id\n_atom_site.label_comp_id\n_atom_site.label_asym_id\n"
        "_atom_site.label_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
        "_atom_site.Cartn_z\n_atom_site.auth_seq_id\n_atom_site.auth_comp_id\n"
        "_atom_site.auth_asym_id\n_atom_site.pdbx_PDB_model_num\n",
        c);
  for (int i = 0; i < atoms; ++i) {
    // Everything follows from the index, so each run writes the same bytes. Atom i = 20007 gets k
    // = 2 (" C  "), chain B, residue 7 / 5 + 1 = 2 and position (3.5, 10, 2). Chain letters wrap
    // after Z, so atom 520,000 starts a second run of A.
    const int k = i % 5;
    const char chain = char('A' + (i / 20000) % 26);
    const int sequence = (i % 20000) / 5 + 1;
    const float x = float(i % 1000) * 0.5f, y = float(i / 1000 % 1000) * 0.5f, z = float(k);
    std::fprintf(p, "ATOM  %5d %-4s ALA %c%4d    %8.3f%8.3f%8.3f  1.00  0.00           %c  \n",
                 i % 100000 + 1, kResidue[k], chain, sequence, x, y, z, kElements[k]);
    if (c) {
      char name[5];
      // mmCIF values are separated by blanks, so the padding the PDB columns need is dropped: %4s
      // skips the leading blank and stops at the next, turning " CA " into "CA". Five bytes hold
      // four characters and the terminator.
      std::sscanf(kResidue[k], "%4s", name);
      std::fprintf(c, "ATOM %d %c %s ALA %c %d %.3f %.3f %.3f %d ALA %c 1\n", i + 1, kElements[k],
                   name, chain, sequence, x, y, z, sequence, chain);
    }
  }
  // Serials count from 1, and the last atom has no successor, so 100,000 atoms give 99,999
  // records. The links run on across residue and chain borders.
  if (conect)
    for (int i = 1; i < atoms; ++i) std::fprintf(p, "CONECT%5d%5d\n", i, i + 1);
  std::fputs("END\n", p);
  std::fclose(p);
  if (c) std::fclose(c);
}

struct Files {
  OvTest::TempDir dir;
  std::filesystem::path pdb, cif, conect;
  Files() {
    OvTest::AddShippedResources();
    pdb = dir / "big.pdb";
    cif = dir / "big.cif";
    conect = dir / "conect.pdb";
    WriteStructure(pdb, &cif, 1000000, false);
    WriteStructure(conect, nullptr, 100000, true);
  }
};

// The static is built on the first call and shared afterwards, so a filtered run that never calls
// this writes no files. Callers fetch it before measuring, which keeps generation out of the
// timings.
Files& GetFiles() {
  static Files files;
  return files;
}

// Constructs a new PDB reader for every round, so no round can profit from what an earlier one
// left in the reader.
void BM_ReadPDB(benchmark::State& state) {
  const std::string path = GetFiles().pdb.string();
  OvBench::CompareWithPeer(
      state, [&] { benchmark::DoNotOptimize(PDB().Load(path)); },
      [&] { benchmark::DoNotOptimize(gemmi::read_pdb_file(path)); });
}
BENCHMARK(BM_ReadPDB)->Unit(benchmark::kMillisecond)->Iterations(3);

// The gemmi side needs two steps, parsing the text into a document and building the structure from
// it; both are timed because Load covers the whole way from path to structure.
void BM_ReadMMCIF(benchmark::State& state) {
  const std::string path = GetFiles().cif.string();
  OvBench::CompareWithPeer(
      state, [&] { benchmark::DoNotOptimize(MMCIF().Load(path)); },
      [&] { benchmark::DoNotOptimize(gemmi::make_structure(gemmi::cif::read_file(path))); });
}
BENCHMARK(BM_ReadMMCIF)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadConect(benchmark::State& state) {
  const std::string path = GetFiles().conect.string();
  OvBench::CompareWithPeer(
      state, [&] { benchmark::DoNotOptimize(PDB().Load(path)); },
      [&] { benchmark::DoNotOptimize(gemmi::read_pdb_file(path)); });
}
BENCHMARK(BM_ReadConect)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PDBManagerUpdate(benchmark::State& state) {
  Files& files = GetFiles();
  std::filesystem::path small = files.dir / "small.pdb";
  WriteStructure(small, nullptr, 100000, false);
  PDB reader;
  const MolecularStructure* structure = reader.Load(small.string());
  ProjectIO::DBAccessor db;
  OvTest::OpenNewDB(db, files.dir / "db");
  const glm::mat4 identity(1.0f);
  // The matrix is stored as its raw 64 bytes, 16 floats of 4 bytes. This record and the encoded
  // structure share the name "bench" after their prefixes, and both are written before InjectDB,
  // since the structure is fetched from the manager right after it.
  db.Put(db.ExperimentKey("pdb::bench"),
         std::string(reinterpret_cast<const char*>(&identity[0][0]), 64));
  db.Put(db.ExperimentKey("embeddedPDBs::bench"), EncodeMolecularStructure(*structure));
  ConfigManager::m_variables.SetBoolVariable("enablePDBInteraction", false);
  PDBManager manager(nullptr);
  manager.InjectDB(db);
  // A reference into the manager's own structure, so the peer walks the very bonds and atoms that
  // Update draws.
  const MolecularStructure& s = *manager.GetStructures().at(0);
  GeometryRenderer ours, peer;
  double reallocations = 0;
  size_t capacity = 0;
  int calls = 0;
  auto bond = [](GeometryRenderer& r, const Bond& b, float width) {
    r.AddVertexRGB(b.m_second.m_position, width, int(b.m_second.m_color[0]),
                   int(b.m_second.m_color[1]), int(b.m_second.m_color[2]));
    r.AddVertexRGB(b.m_first.m_position, width, int(b.m_first.m_color[0]),
                   int(b.m_first.m_color[1]), int(b.m_first.m_color[2]));
    r.EndSWCChain();
  };
  // Very nearly 1, as 0.57735 is about 1 / sqrt(3). Bonds thus get a width of about 0.1, and an
  // atom of radius 1.7 is drawn at about 0.51.
  const float size = glm::length(glm::vec3(0.57735f));
  OvBench::CompareWithPeer(
      state,
      [&] {
        ours.Clear(false);
        // Sampled after Clear, so only growth during Update itself can count.
        capacity = ours.GetVertices().capacity();
        manager.Update(&ours, nullptr);
        // Growth after the warm-up rounds would be an allocation per frame.
        if (++calls > OvBench::kWarmRounds && ours.GetVertices().capacity() != capacity)
          reallocations += 1;
      },
      [&] {
        peer.Clear(false);
        // Bonds go first, each closed as a chain of two vertices; the atoms of a chain then form
        // one sphere batch.
        for (const Chain& chain : s.m_chains) {
          for (const Residue& residue : chain.m_residues)
            for (const Bond& b : residue.m_bonds) bond(peer, b, size * 0.1f);
          for (const Atom& atom : chain.m_atoms)
            peer.AddVertexRGB(atom.m_position, size * atom.m_radius * 0.3f, int(atom.m_color[0]),
                              int(atom.m_color[1]), int(atom.m_color[2]));
          peer.EndSpheres();
        }
        peer.SavePersistentCounts();
      });
  state.counters["reallocations"] = reallocations;
}
BENCHMARK(BM_PDBManagerUpdate)->Unit(benchmark::kMillisecond);

}  // namespace
