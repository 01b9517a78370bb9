/*
 * Turns mesh, material, box, count, colour and matrix values into bytes for the project database,
 * reads most of them back, and packs geometry with LZ4. Writer and Reader handle the fields in a
 * fixed order with no tags between them, so a change to one side must be made to the other. A
 * stored mesh goes from Read through Parse to Check, and only then are its sizes fit to allocate
 * from and to hand to DecompressGeometry.
 */
#include "foundation/meshset/meshrecords.h"

#include <lz4.h>
#include <lz4hc.h>

#include <cmath>
#include <cstring>

#include "printfunc.h"
#include "projectfileio/dbaccessor.h"

namespace MeshRecords {
namespace {

// Appends little-endian fields; the engine only runs on little-endian machines.
class Writer {
 public:
  // Keeps a reference and appends to what is already there, so the string must outlive the writer.
  explicit Writer(std::string& out) : m_out(out) {}
  void Int(int32_t v) { m_out.append(reinterpret_cast<const char*>(&v), 4); }
  void Float(float v) { m_out.append(reinterpret_cast<const char*>(&v), 4); }
  void Vec3(const glm::vec3& v) {
    Float(v.x);
    Float(v.y);
    Float(v.z);
  }
  // The count comes first: a 3-byte string takes 7 bytes in the output.
  void Bytes(const std::string& b) {
    Int(static_cast<int32_t>(b.size()));
    m_out.append(b);
  }

 private:
  std::string& m_out;
};

// Reads fields while they fit; the first short read sets `failed` with the field's name.
class Reader {
 public:
  // Holds a reference to the value, which must outlive the reader.
  explicit Reader(const std::string& in) : m_in(in) {}
  bool Int(int32_t& v, const char* field) { return Raw(&v, 4, field); }
  bool Float(float& v, const char* field) { return Raw(&v, 4, field); }
  bool Vec3(glm::vec3& v, const char* field) {
    return Float(v.x, field) && Float(v.y, field) && Float(v.z, field);
  }
  bool Bytes(std::string& b, const char* field) {
    int32_t n = 0;
    if (!Int(n, field)) return false;
    // Comparing the count with the bytes left avoids adding an outsized count to the position. In
    // a 10-byte value that starts with a count of 7, only 6 bytes follow, so it fails.
    if (n < 0 || static_cast<size_t>(n) > m_in.size() - m_pos)
      return Fail(field, "runs past the value");
    b.assign(m_in, m_pos, static_cast<size_t>(n));
    m_pos += static_cast<size_t>(n);
    return true;
  }
  // Returns false so that a failing read can record its reason and return in one statement.
  bool Fail(const char* field, const char* what) {
    why = std::string(field) + " " + what;
    return false;
  }
  size_t Left() const { return m_in.size() - m_pos; }
  std::string why;

 private:
  bool Raw(void* v, size_t n, const char* field) {
    if (Left() < n) return Fail(field, "is cut short");
    // Copied with memcpy because a field after a byte array can start at an unaligned offset. The
    // position moves only when the whole field fits.
    std::memcpy(v, m_in.data() + m_pos, n);
    m_pos += n;
    return true;
  }
  const std::string& m_in;
  size_t m_pos = 0;
};

bool Finite(const glm::vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

// The length is in bytes. A name such as "a:b" is refused because NameOfKey would give back just
// "b"; an empty name passes.
bool IsStorableName(const std::string& name) {
  return name.size() <= kMaxNameLength && name.find(':') == std::string::npos;
}

// "meshes::axon" gives "axon", and a key that ends in ':' gives an empty string.
std::string NameOfKey(const std::string& key) {
  const size_t colon = key.rfind(':');
  return colon == std::string::npos ? key : key.substr(colon + 1);
}

std::string Serialise(const MeshRecord& r) {
  std::string out;
  // The 48 is the twelve 4-byte fields around the two blocks: two counts, four integers and six
  // floats.
  out.reserve(r.vertexData.size() + r.indexData.size() + 48);
  Writer w(out);
  w.Bytes(r.vertexData);
  w.Int(r.vertexBytes);
  w.Int(r.floatsPerVertex);
  w.Bytes(r.indexData);
  w.Int(r.indexBytes);
  w.Int(r.indexSize);
  w.Vec3(r.min);
  w.Vec3(r.max);
  return out;
}

bool Parse(const std::string& value, MeshRecord& r, std::string& why) {
  Reader in(value);
  // The chain stops at the first field that does not fit, so the reason names that field. Bytes
  // after the last field are ignored.
  bool ok = in.Bytes(r.vertexData, "vertex data") && in.Int(r.vertexBytes, "vertex byte count") &&
            in.Int(r.floatsPerVertex, "words per vertex") && in.Bytes(r.indexData, "index data") &&
            in.Int(r.indexBytes, "index byte count") && in.Int(r.indexSize, "index size") &&
            in.Vec3(r.min, "minimum") && in.Vec3(r.max, "maximum");
  if (!ok) {
    why = in.why;
    return false;
  }
  return Check(r, why);
}

bool Check(const MeshRecord& r, std::string& why) {
  // LZ4 never expands more than 255 to 1; a stated size beyond that cannot be right and is
  // refused before anything is allocated for it.
  auto plausible = [](const std::string& block, int32_t size) {
    // The 64-bit product cannot overflow. A 10-byte block may claim up to 10 × 255 + 16 = 2566
    // bytes.
    return static_cast<uint64_t>(size) <= static_cast<uint64_t>(block.size()) * 255u + 16u;
  };
  // Words per vertex and index size are tested first because the later branches divide by them; a
  // zero there would be a division by zero.
  if (r.floatsPerVertex < 4 || r.floatsPerVertex > 7) {
    why = "words per vertex " + std::to_string(r.floatsPerVertex) + " is not 4 to 7";
  } else if (r.indexSize != 2 && r.indexSize != 4) {
    why = "index size " + std::to_string(r.indexSize) + " is not 2 or 4";
  } else if (r.vertexBytes <= 0 || r.vertexBytes % (4 * r.floatsPerVertex) != 0) {
    // With 5 words a vertex takes 20 bytes, so 60 bytes are three vertices, while 50 or 0 end up
    // here.
    why = "vertex byte count " + std::to_string(r.vertexBytes) + " is not whole vertices";
  } else if (r.indexBytes < 0 || r.indexBytes % (3 * r.indexSize) != 0) {
    // Zero index bytes pass, so a mesh without triangles is accepted. With 2-byte indices a
    // triangle takes 6 bytes.
    why = "index byte count " + std::to_string(r.indexBytes) + " is not whole triangles";
  } else if (!Finite(r.min) || !Finite(r.max)) {
    why = "box is not finite";
  } else if (!plausible(r.vertexData, r.vertexBytes) || !plausible(r.indexData, r.indexBytes)) {
    why = "stated size does not fit the compressed data";
  } else {
    return true;
  }
  return false;
}

std::string Serialise(const MeshMaterialRecord& r) {
  std::string out;
  Writer w(out);
  w.Int(r.rasterType);
  w.Int(r.width);
  w.Int(r.height);
  w.Int(r.layers);
  w.Bytes(r.blob);
  w.Int(static_cast<int32_t>(r.entries.size()));
  for (const glm::vec3& e : r.entries) w.Vec3(e);
  return out;
}

bool Parse(const std::string& value, MeshMaterialRecord& r, std::string& why) {
  Reader in(value);
  int32_t count = 0;
  bool ok = in.Int(r.rasterType, "raster type") && in.Int(r.width, "width") &&
            in.Int(r.height, "height") && in.Int(r.layers, "layers") && in.Bytes(r.blob, "blob") &&
            in.Int(count, "entry count");
  // Each entry takes 12 bytes, so 30 bytes left hold two entries and a count of 3 fails. The test
  // must precede the resize, or a damaged count would size the vector; it also means the reads in
  // the loop cannot run short.
  if (ok && (count < 0 || static_cast<size_t>(count) > in.Left() / 12))
    ok = in.Fail("entry count", "runs past the value");
  if (ok) {
    r.entries.resize(static_cast<size_t>(count));
    for (glm::vec3& e : r.entries) in.Vec3(e, "entries");
  }
  if (!ok) why = in.why;
  return ok;
}

bool Read(const ProjectIO::DBAccessor& db, const std::string& name, MeshRecord& record,
          std::string& why) {
  std::string value;
  if (!db.Get(db.ExperimentKey(kMeshes + name), value)) {
    // An absent and a sound record both return true, so the caller tells them apart by the index
    // size. The reset removes whatever the record held before.
    record = MeshRecord();
    return true;
  }
  return Parse(value, record, why);
}

bool Read(const ProjectIO::DBAccessor& db, const std::string& name, MeshMaterialRecord& record) {
  std::string value;
  if (!db.Get(db.ExperimentKey(kMaterials + name), value)) return false;
  std::string why;
  if (Parse(value, record, why)) return true;
  PRINTFUNC_LOCATED(1, "Material record %s is damaged: %s", name.c_str(), why.c_str());
  // Parsing may have filled some fields before it failed; the reset keeps them from the caller.
  record = MeshMaterialRecord();
  return false;
}

std::string SerialiseBox(const glm::vec3& min, const glm::vec3& max) {
  std::string out;
  Writer w(out);
  w.Vec3(min);
  w.Vec3(max);
  return out;
}

bool ParseBox(const std::string& value, glm::vec3& min, glm::vec3& max) {
  Reader in(value);
  glm::vec3 a, b;
  // Both corners are read and checked before either output is written, so a failure leaves the
  // caller's box unchanged.
  if (!in.Vec3(a, "minimum") || !in.Vec3(b, "maximum") || !Finite(a) || !Finite(b)) return false;
  min = a;
  max = b;
  return true;
}

std::string SerialiseMeta(int32_t vertexCount, int32_t triangleCount) {
  std::string out;
  Writer w(out);
  w.Int(vertexCount);
  w.Int(triangleCount);
  return out;
}

std::string SerialiseColor(const glm::vec3& color) {
  std::string out;
  Writer(out).Vec3(color);
  return out;
}

std::string SerialiseMatrix(const glm::mat4& m) {
  std::string out;
  Writer w(out);
  // Column by column is also glm's memory order, which lets ParseMatrix copy all 64 bytes at once.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) w.Float(m[c][r]);
  return out;
}

bool ParseMatrix(const std::string& value, glm::mat4& matrix) {
  // Sixteen floats of 4 bytes. A longer value is accepted and its tail ignored.
  if (value.size() < 64) return false;
  glm::mat4 m;
  std::memcpy(&m[0][0], value.data(), 64);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  matrix = m;
  return true;
}

void CompressGeometry(const void* bytes, size_t size, std::string& out) {
  // The encoder's destination is reused per thread so repeated saves touch no fresh pages.
  thread_local std::vector<char> scratch;
  // The bound is LZ4's worst case, so data that does not compress still fits. The scratch buffer
  // only grows.
  const int bound = LZ4_compressBound(static_cast<int>(size));
  if (scratch.size() < static_cast<size_t>(bound)) scratch.resize(static_cast<size_t>(bound));
  const int n = LZ4_compress_HC(static_cast<const char*>(bytes), scratch.data(),
                                static_cast<int>(size), bound, 9);
  // A failed compression leaves `out` empty instead of keeping its old content.
  out.assign(scratch.data(), static_cast<size_t>(n > 0 ? n : 0));
}

bool DecompressGeometry(const std::string& block, void* out, int32_t size) {
  // LZ4 encodes empty input as a single token byte, so an empty or one-byte block counts as zero
  // bytes, and `out` is not touched.
  if (size == 0) return block.size() <= 1;
  const int n = LZ4_decompress_safe(block.data(), static_cast<char*>(out),
                                    static_cast<int>(block.size()), size);
  // LZ4 returns a negative number for a damaged block and the decoded length otherwise, so one
  // comparison catches both damage and a short result. The caller must provide room for `size`
  // bytes.
  return n == size;
}

}  // namespace MeshRecords
