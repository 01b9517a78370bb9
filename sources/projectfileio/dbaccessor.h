// The project database: one LevelDB database per project holding everything users add to
// it (annotations, meshes' metadata, render settings, experiments, metadata records).
//
// `DBAccessor` is a cheap shared handle: copies share one state (the open database, its
// options, the current experiment and the directory path); the database goes with the last
// handle over it.
//
// Keys are texts ordered bytewise. Experiment records live under the experiment's name,
// "::" and the record name; "::dirs::" + name registers an experiment and "currentExp"
// remembers the one made current last. Keys are composed whole: a key or prefix of more
// than 1,023 characters is refused (logged) and reaches no database, so two records can
// never share a key by being cut. Experiment names that callers pass to the operations
// that create, delete or copy experiments must be non-empty and free of ':' (a name with
// ':' would reach into other experiments' key ranges).
//
// Deleting or replacing records gives their space back: once a thousand or more deletions
// were written since the last compaction, the key range they span is compacted before the
// write returns, so the files (and the archive packed from them) follow what the database
// holds, and walks over a family that shrank do not step over what it lost.
//
// A closed accessor answers neutrally: readers their default, listings empty, writes,
// deletes and copies false.
//
// `WithOwnExperiment` gives a handle on the same database whose current experiment is apart:
// work that must stay in one experiment while others select theirs keeps one.
//
// Thread safety: LevelDB makes reads, writes and iterators on one database safe from any
// thread. The current experiment is guarded by a mutex; `GetCurrentExperiment` returns a
// copy. Opening and closing must not race with other use of the same database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <leveldb/db.h>
#include <leveldb/iterator.h>
#include <leveldb/options.h>
#include <leveldb/status.h>
#include <leveldb/write_batch.h>

#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "qfframework/qffilesystem/qffilehandle.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfserialisation.h"

class Raster;
#include <boost/filesystem/path.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace Json {
class Value;
}

namespace ProjectIO {

// A region-of-interest record as stored under "roiMeta::" and the region id.
struct RoiMeta {
  int32_t id = 0;
  glm::vec3 min{0.0f};
  glm::vec3 max{0.0f};
};

// Size of the key buffer of the original layout; a key holds at most MAX_KEY - 1 characters.
constexpr size_t MAX_KEY = 1024;

// A walk over the records whose keys begin with a prefix: while Valid, use the record, then
// Next. The prefix is copied. The value bytes are valid only until the iterator moves.
class DBIterator {
 public:
  // An iterator that is never valid.
  DBIterator() = default;
  DBIterator(std::shared_ptr<leveldb::Iterator> iterator, std::string prefix);

  bool Valid() const;
  void Next();
  std::string GetKey() const;
  bool IsValueEmpty() const;
  // A read-only handle with an empty path over the current value, without copying it; the
  // bytes stay valid only until the iterator moves or goes.
  QF::FileHandle GetValueAsFile() const;
  // REQUIRES: Valid(). The current key and value without copying them.
  leveldb::Slice KeySlice() const;
  leveldb::Slice ValueSlice() const;

 private:
  std::shared_ptr<leveldb::Iterator> m_iterator;
  std::string m_prefix;
};

class DBAccessor;

// The deletions of one write: how many, and the smallest and largest key deleted.
struct DeletedRange {
  uint64_t count = 0;
  std::string low, high;
  void Add(const leveldb::Slice& key) {
    if (count == 0 || key.compare(low) < 0) low.assign(key.data(), key.size());
    if (count == 0 || key.compare(high) > 0) high.assign(key.data(), key.size());
    ++count;
  }
};

// Deletions and puts collected for one write (`DBAccessor::Write`) that reaches the database
// whole or not at all: a crash or a refused write leaves every record as it was before.
// Operations apply in the order they were added, so a put after a deletion of the same key
// stays. One encoding buffer serves every serialised value of the batch.
// Owns its operations; movable, not copyable. One thread at a time.
class DBWriteBatch {
 public:
  DBWriteBatch();
  DBWriteBatch(const DBWriteBatch&) = delete;
  DBWriteBatch& operator=(const DBWriteBatch&) = delete;
  DBWriteBatch(DBWriteBatch&&) = default;
  DBWriteBatch& operator=(DBWriteBatch&&) = default;

  // Queues storing the bytes under the full key. A key the database would refuse makes the
  // whole batch fail when it is written.
  void Put(const std::string& key, const leveldb::Slice& value);
  // Queues storing the value in its serialisation layout under the full key.
  template <typename T>
  void PutSerialised(const std::string& key, const T& value);
  // Queues deleting the full key (absent keys are no failure).
  void Delete(const std::string& key);

 private:
  friend class DBAccessor;
  leveldb::WriteBatch m_batch;
  DeletedRange m_deleted;
  QF::MemoryFileAppenable* m_buffer;  // owned by m_bufferHandle
  QF::FileHandle m_bufferHandle;
  bool m_refused = false;
};

class DBAccessor {
 public:
  // No database, empty path, current experiment "default".
  DBAccessor();

  // State.
  void SetPath(const boost::filesystem::path& path);
  boost::filesystem::path GetPath() const;
  bool IsOpen() const;
  // Copies `options` into the shared state, then opens the database at the path.
  // REQUIRES: the accessor is closed.
  leveldb::Status Open(const leveldb::Options& options);
  // Closes the database; path, options and current experiment stay.
  void Close();
  // A handle on the same database (path, opening and closing stay shared) whose current
  // experiment starts as this one's and is then its own: selections made through it or its
  // copies reach no other handle, and the others' selections do not reach it.
  DBAccessor WithOwnExperiment() const;

  // Raw access with full keys.
  bool Get(const std::string& key, std::string& value) const;
  bool Put(const std::string& key, const std::string& value);
  // A walk over the keys that begin with the prefix. With `fillCache` false the blocks it
  // reads stay out of the block cache, as LevelDB advises for bulk scans: one pass over a
  // large family does not evict what other readers keep using.
  DBIterator NewPrefixIterator(const std::string& prefix, bool fillCache = true) const;
  bool DeletePrefix(const std::string& prefix);

  // Experiment-relative access: the key is the current experiment, "::" and the name.
  std::string GetCurrentExperiment() const;
  std::string ExperimentKey(const std::string& name) const;
  bool DeleteExperimentKey(const std::string& name);
  bool DeleteExperimentPrefix(const std::string& prefix);
  // Queues into `batch` the deletion of every record now stored under the current
  // experiment, "::" and the prefix. False (nothing queued) when the accessor is closed or
  // the prefix is refused.
  bool DeleteExperimentPrefix(const std::string& prefix, DBWriteBatch& batch) const;
  // Applies the batch as one LevelDB write. False, with no record changed, when the accessor
  // is closed, a key of the batch was refused or the write failed. The batch is left empty.
  bool Write(DBWriteBatch& batch);

  // Experiments. AddExperiment registers (refusing bad names); SetExperiment makes a
  // registered experiment current and stores it under "currentExp", else changes nothing.
  void AddExperiment(const std::string& name);
  void SetExperiment(const std::string& name);
  // The persisted choice ("currentExp"), "default" when absent.
  std::string GetStoredExperiment() const;
  // The registered experiment names in key order.
  std::vector<std::string> GetDirectories() const;
  bool HasExperiment(const std::string& name) const;
  // Deletes the registration and every record under name + "::".
  bool DeleteExperiment(const std::string& name);
  // Each argument is a bare experiment name or the name followed by "::". Replaces the
  // target's records by copies of the source's; registers nothing.
  bool CopyExperiment(const std::string& source, const std::string& target);
  // Replaces the records under target + "::" + prefix by copies of those under
  // source + "::" + prefix.
  bool CopyAnnotations(const std::string& prefix, const std::string& source,
                       const std::string& target);
  // Replaces the records under experiment + "::" + prefix by those of another database.
  bool CopyRecordsFrom(const std::string& prefix, const std::string& experiment,
                       const DBAccessor& other);

  // Typed records. Readers return the default when the key is absent and throw the
  // serialisation error when the stored value is too short; writers do not report.
  std::string GetSerialised(const std::string& key, const std::string& defaultValue) const;
  void PutSerialised(const std::string& key, const std::string& value);
  // A list of int32: its count, then the numbers (written by the template below).
  std::vector<int32_t> GetSerialised(const std::string& key,
                                     const std::vector<int32_t>& defaultValue) const;
  // Any other value in its serialisation layout (a text takes the form above, whose layout
  // is the same).
  template <typename T>
    requires(!std::is_convertible_v<const T&, std::string>)
  void PutSerialised(const std::string& key, const T& value);
  // Empties `entries`, then appends (full key, value) for every record under the full prefix
  // in key order, skipping empty values, each read in T's serialisation layout. True; a
  // value too short for T throws the serialisation error.
  template <typename T>
  bool ListSerialised(const std::string& prefix,
                      std::vector<std::pair<std::string, T>>& entries) const;
  // A JSON document as compact text (one line ending in a newline). False (`value` null)
  // when the key is absent or its text does not parse.
  bool ReadJson(const std::string& key, Json::Value& value) const;
  bool WriteJson(const std::string& key, const Json::Value& value);
  glm::vec3 ReadVec3(const std::string& key, const glm::vec3& defaultValue) const;
  void WriteVec3(const std::string& key, const glm::vec3& value);
  float ReadFloat(const std::string& key, float defaultValue) const;
  void WriteFloat(const std::string& key, float value);
  bool ReadBool(const std::string& key, bool defaultValue) const;
  void WriteBool(const std::string& key, bool value);
  uint64_t ReadUInt64(const std::string& key, uint64_t defaultValue) const;
  void WriteUInt16(const std::string& key, uint16_t value);
  glm::ivec2 ReadIVec2(const std::string& key, const glm::ivec2& defaultValue) const;
  void WriteIVec2(const std::string& key, const glm::ivec2& value);
  glm::ivec3 ReadIVec3(const std::string& key, const glm::ivec3& defaultValue) const;
  void WriteIVec3(const std::string& key, const glm::ivec3& value);
  std::pair<glm::vec3, glm::vec3> ReadVec3Pair(
      const std::string& key, const std::pair<glm::vec3, glm::vec3>& defaultValue) const;
  void WriteVec3Pair(const std::string& key, const std::pair<glm::vec3, glm::vec3>& value);
  glm::mat4 ReadTransform(const std::string& key, const glm::mat4& defaultValue) const;
  std::vector<glm::vec4> ReadVec4List(const std::string& key,
                                      const std::vector<glm::vec4>& defaultValue) const;
  std::vector<std::string> ReadStringVector(const std::string& key,
                                            const std::vector<std::string>& defaultValue) const;
  void WriteStringVector(const std::string& key, const std::vector<std::string>& value);
  RoiMeta ReadROIMeta(const std::string& key, const RoiMeta& defaultValue) const;
  void WriteRaster(const std::string& key, const Raster& raster);

  // Raw int32 under the current experiment, "::" and the name; a value shorter than four
  // bytes reads as absent.
  int ReadInt(const std::string& name, int defaultValue) const;
  void WriteInt(const std::string& name, int value);
  // Typed records under the current experiment, "::" and the name.
  std::vector<std::string> ReadExperimentStringVector(
      const std::string& name, const std::vector<std::string>& defaultValue) const;
  void WriteExperimentStringVector(const std::string& name, const std::vector<std::string>& value);
  void WriteExperimentString(const std::string& name, const std::string& value);
  void WriteExperimentVec3(const std::string& name, const glm::vec3& value);
  void WriteTransform(const std::string& name, const glm::mat4& value);

  // Listings of every record under a full prefix, in key order; records with an empty value
  // are left out. Each clears its list first.
  bool ListEntries(const std::string& prefix,
                   std::vector<std::pair<std::string, std::string>>& entries) const;
  bool ReadIntPairRecords(const std::string& prefix,
                          std::vector<std::pair<std::string, glm::ivec2>>& entries) const;
  bool ReadVec3Records(const std::string& prefix,
                       std::vector<std::pair<std::string, glm::vec3>>& entries) const;
  bool ReadROIMetaRecords(const std::string& prefix,
                          std::vector<std::pair<std::string, RoiMeta>>& entries) const;

  // Tracking series in their series record (colour, then frame positions; see
  // foundation/qfserialisationtypes.h). The writer stores the record under the key as
  // given; false, with nothing stored, when the accessor is closed, the key is refused or
  // the write fails. The reader empties `out`, then appends (full key, series) for every
  // record under the prefix in key order, skipping empty values; each series starts as a
  // new one (no positions, no grab handle, dirty). True; a damaged record throws the
  // serialisation error with the series read before it kept.
  bool WriteOnionSeriesRecord(const char* key,
                              const OnionTrackingManager::OnionPointSeries& series);
  bool ReadOnionSeriesRecords(
      const char* prefix,
      std::vector<std::pair<std::string, OnionTrackingManager::OnionPointSeries>>& out) const;

  // True (and nothing logged) when the key may reach the database; otherwise logs.
  static bool CheckKey(const std::string& key);
  // True when `name` may name an experiment that is created, deleted or copied; otherwise
  // logs the refusal.
  static bool CheckExperimentName(const std::string& name);

 private:
  struct State;
  leveldb::DB* Database() const;
  // Called after a write that deleted records: once a thousand or more were deleted since the
  // last compaction, compacts the range they span, so that the files drop what was deleted
  // (the write has already succeeded; the compaction blocks until it is done).
  void GiveSpaceBack(const DeletedRange& deleted);
  void SetCurrentExperiment(const std::string& name);

  std::shared_ptr<State> m_state;
};

// The serialised text under the current experiment, "::" and the name, or the default.
void ReadDBString(const DBAccessor& db, std::string& out, const std::string& name,
                  const std::string& defaultValue);

// ---- templates
// The serialisation routines are found by argument-dependent lookup through the stream, so
// layouts declared after this header (foundation/qfserialisationtypes.h) take part.

template <typename T>
void DBWriteBatch::PutSerialised(const std::string& key, const T& value) {
  m_buffer->Clear();
  QFSerialisation::Stream stream{m_bufferHandle, true, false};
  WriteValue(stream, value);
  Put(key, leveldb::Slice(reinterpret_cast<const char*>(m_buffer->GetPointerConst()),
                          m_buffer->GetSize()));
}

template <typename T>
  requires(!std::is_convertible_v<const T&, std::string>)
void DBAccessor::PutSerialised(const std::string& key, const T& value) {
  auto* memory = new QF::MemoryFileAppenable();
  QFSerialisation::Stream stream{QF::FileHandle(memory, {}), true, false};
  WriteValue(stream, value);
  Put(key, std::string(reinterpret_cast<const char*>(memory->GetPointerConst()),
                       memory->GetSize()));
}

template <typename T>
bool DBAccessor::ListSerialised(const std::string& prefix,
                                std::vector<std::pair<std::string, T>>& entries) const {
  entries.clear();
  auto* view = new QF::MemoryFileNoCopy(static_cast<const void*>(nullptr), 0);
  QFSerialisation::Stream stream{QF::FileHandle(view, {}), false, true};
  for (DBIterator it = NewPrefixIterator(prefix); it.Valid(); it.Next()) {
    if (it.IsValueEmpty()) continue;
    const leveldb::Slice value = it.ValueSlice();
    view->View(value.data(), value.size());
    T item{};
    ReadValue(stream, item);
    entries.emplace_back(it.GetKey(), std::move(item));
  }
  return true;
}

}  // namespace ProjectIO
