/*
 * Stores a project's records in one LevelDB database and reads them back raw, typed or as prefix
 * listings. Typed writers encode a value to bytes and hand them to Put; typed readers fetch bytes
 * through Get and decode them; listings walk a DBIterator over a key range. Two layers of shared
 * state lie beneath: a Store with the database, its path and the deletion tally, and a State that
 * adds the current experiment. SetPath and then a successful Open must come first; until then
 * Database() is null and calls fall back to defaults, empty lists or false. Changes that span many
 * records are gathered in one LevelDB batch, and the ranges they deleted go to GiveSpaceBack
 * afterwards.
 */
#include "projectfileio/dbaccessor.h"

#include <json/json.h>

#include <cstring>
#include <mutex>

#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include "foundation/qfserialisationtypes.h"
#include "foundation/voxels/raster.h"
#include "platform/filereplace.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfjson.h"
#include "qfframework/qfserialisation.h"

namespace ProjectIO {

namespace {

// The database and where it lives: one per database, shared by every handle over it, also by
// handles that keep an experiment of their own.
struct Store {
  // Null while closed; IsOpen and the null tests in the methods rest on this.
  std::unique_ptr<leveldb::DB> database;
  leveldb::Options options;
  boost::filesystem::path path;
  // Deletions written since the last compaction and the key range they span (guarded by
  // spaceMutex). LevelDB keeps a deleted record and its deletion marker in its files until a
  // compaction reaches them, which for a family that stays small after a large one was
  // replaced may be never: the files and every later walk over the family would keep paying
  // for what is gone.
  std::mutex spaceMutex;
  // Zero also marks the two bounds below as unset. Without that test an empty deletedLow would
  // sort before every key and could never be replaced by a real one.
  uint64_t deletedSinceCompaction = 0;
  std::string deletedLow, deletedHigh;
};

// Deleted records that make a compaction of their range worth its cost: it flushes the
// memory table and rewrites the range's files, a few milliseconds for a small range.
constexpr uint64_t kCompactAfterDeletions = 1000;

}  // namespace

// What copies of one handle share. WithOwnExperiment makes a second State over the same Store, so
// the experiment is separate while the database, path and tally are common.
struct DBAccessor::State {
  std::shared_ptr<Store> store = std::make_shared<Store>();
  mutable std::mutex experimentMutex;
  std::string currentExperiment = "default";
};

namespace {

// An experiment's records begin with its non-empty, colon-free name, so no such range can contain
// a key that starts with "::".
const char kDirs[] = "::dirs::";

// The size test comes first so that memcmp never reads past a key shorter than the prefix.
bool StartsWith(const leveldb::Slice& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Drops one trailing "::" so that "name::" and "name" name the same experiment.
std::string BareExperimentName(const std::string& name) {
  // The size test keeps size() - 2 from wrapping around on short names. Only one "::" goes:
  // "a::::" becomes "a::", and "::" becomes empty, both of which CheckExperimentName then refuses.
  if (name.size() >= 2 && name.compare(name.size() - 2, 2, "::") == 0)
    return name.substr(0, name.size() - 2);
  return name;
}

// A read-only handle over bytes that stay owned by the caller.
QF::FileHandle ReadHandle(const char* data, size_t size) {
  // The handle owns the small file object but not the bytes, so `data` must outlive the handle.
  return QF::FileHandle(new QF::MemoryFileNoCopy(static_cast<const void*>(data), size), {});
}

// Reads values of the serialisation layout from the start of `bytes`; bytes beyond them are
// ignored; too few throw the serialisation error.
template <typename T>
T Decode(const char* data, size_t size) {
  T value{};
  QFSerialisation::Read(ReadHandle(data, size), value);
  return value;
}

template <typename T>
std::string Encode(const T& value) {
  // The handle on the next line takes ownership; the raw pointer is kept only to reach the bytes
  // after writing. They are copied into the result before `file` goes out of scope and frees them.
  auto* memory = new QF::MemoryFileAppenable();
  QF::FileHandle file(memory, {});
  QFSerialisation::Write(file, value);
  return std::string(reinterpret_cast<const char*>(memory->GetPointerConst()), memory->GetSize());
}

// Reads one value from the stream's current view with the composite readers, whose
// strings move in one block rather than a call per character.
template <typename T>
T DecodeRecord(QFSerialisation::Stream& stream) {
  T value{};
  QFSerialisation::ReadValue(stream, value);
  return value;
}

// The region-of-interest record is three values in a row: int32 id, lower and upper corner.
template <>
RoiMeta Decode<RoiMeta>(const char* data, size_t size) {
  // The three reads share one handle, so each goes on where the one before stopped. Their order is
  // the storage layout and must not change.
  RoiMeta record;
  QF::FileHandle file = ReadHandle(data, size);
  QFSerialisation::Read(file, record.id);
  QFSerialisation::Read(file, record.min);
  QFSerialisation::Read(file, record.max);
  return record;
}

// Must read the same fields in the same order as Decode<RoiMeta>, since ReadROIMeta and
// ReadROIMetaRecords decode the same kind of record by these two ways.
template <>
RoiMeta DecodeRecord<RoiMeta>(QFSerialisation::Stream& stream) {
  RoiMeta record;
  QFSerialisation::ReadValue(stream, record.id);
  QFSerialisation::ReadValue(stream, record.min);
  QFSerialisation::ReadValue(stream, record.max);
  return record;
}

}  // namespace

// ---------------------------------------------------------------- DBIterator

DBIterator::DBIterator(std::shared_ptr<leveldb::Iterator> iterator, std::string prefix)
    : m_iterator(std::move(iterator)), m_prefix(std::move(prefix)) {
  // Seek stops at the first key not less than the prefix, and bytewise order keeps the matching
  // keys together from there. With keys "a", "a::x", "a::y", "b::x" and prefix "a::", the walk
  // starts at "a::x" and ends on reaching "b::x". It seeks with the member because the parameter
  // has been moved from.
  if (m_iterator) m_iterator->Seek(m_prefix);
}

bool DBIterator::Valid() const {
  return m_iterator && m_iterator->Valid() && StartsWith(m_iterator->key(), m_prefix);
}

// Copies of a DBIterator share one LevelDB iterator, so advancing one advances the others. LevelDB
// demands a valid position for its own Next, hence the test; at the end this does nothing.
void DBIterator::Next() {
  if (m_iterator && m_iterator->Valid()) m_iterator->Next();
}

// The full key, prefix included. It needs Valid() like the other accessors, but the copy stays
// usable after the iterator moves, unlike KeySlice.
std::string DBIterator::GetKey() const {
  return m_iterator->key().ToString();
}

bool DBIterator::IsValueEmpty() const {
  return m_iterator->value().empty();
}

QF::FileHandle DBIterator::GetValueAsFile() const {
  leveldb::Slice value = m_iterator->value();
  return ReadHandle(value.data(), value.size());
}

leveldb::Slice DBIterator::KeySlice() const {
  return m_iterator->key();
}

leveldb::Slice DBIterator::ValueSlice() const {
  return m_iterator->value();
}

// ---------------------------------------------------------------- DBAccessor: state

DBAccessor::DBAccessor() : m_state(std::make_shared<State>()) {}

// The new handle starts with a Store of its own, which is dropped here for the shared one. Its
// experiment is set without locking because no other thread can know the new State yet, while
// reading this handle's experiment does take the lock.
DBAccessor DBAccessor::WithOwnExperiment() const {
  DBAccessor handle;
  handle.m_state->store = m_state->store;
  handle.m_state->currentExperiment = GetCurrentExperiment();
  return handle;
}

// Takes effect at the next Open, for every handle over the store; a database that is already open
// stays where it is.
void DBAccessor::SetPath(const boost::filesystem::path& path) {
  m_state->store->path = path;
}

boost::filesystem::path DBAccessor::GetPath() const {
  return m_state->store->path;
}

bool DBAccessor::IsOpen() const {
  return m_state->store->database != nullptr;
}

// A borrowed pointer that Close makes invalid. Methods fetch it once and test it for null before
// use.
leveldb::DB* DBAccessor::Database() const {
  return m_state->store->database.get();
}

leveldb::Status DBAccessor::Open(const leveldb::Options& options) {
  Store& store = *m_state->store;
  store.options = options;
  leveldb::DB* database = nullptr;
  // A new store of the project's records is this user's alone, like every other store of the
  // engine: the folder before LevelDB fills it, and the files it made after. One that exists
  // keeps the modes its owner gave it.
  boost::system::error_code ignored;
  // Must be worked out before LevelDB runs, because opening creates the folder. symlink_status
  // does not follow links, so a link whose target is missing counts as existing, and an error
  // other than "not found" yields another type, so the folder's modes are then left alone.
  const bool made = store.options.create_if_missing &&
                    boost::filesystem::symlink_status(store.path, ignored).type() ==
                        boost::filesystem::file_not_found;
  if (made) Platform::MakeOwnerOnlyFolder(store.path.string());
  // LevelDB takes the path as bytes; on this platform paths are UTF-8 already.
  leveldb::Status status = leveldb::DB::Open(store.options, store.path.string(), &database);
  // On failure the store is not touched, so an accessor that was closed stays closed and the
  // caller learns the cause from the status.
  if (status.ok()) {
    store.database.reset(database);
    if (made) Platform::MakeOwnerOnlyFolder(store.path.string());
  }
  return status;
}

// Closes the database for every handle over the store, also those from WithOwnExperiment. LevelDB
// requires its iterators to be destroyed before the database, so no DBIterator may still be alive
// here.
void DBAccessor::Close() {
  m_state->store->database.reset();
}

bool DBAccessor::CheckKey(const std::string& key) {
  // The length is counted in bytes, so a UTF-8 letter outside ASCII uses up more than one. 1,023
  // bytes pass and 1,024 are refused.
  if (key.size() < MAX_KEY) return true;
  PrintFunc(2, "Project database key refused: %zu characters, at most %zu", key.size(),
            MAX_KEY - 1);
  return false;
}

// Shows why both tests matter: an empty name would own the range "::", which takes in all
// "::dirs::" registrations, and a name "a:" would own "a:::", which lies inside the range "a::" of
// experiment "a".
bool DBAccessor::CheckExperimentName(const std::string& name) {
  if (!name.empty() && name.find(':') == std::string::npos) return true;
  PrintFunc(2, "Experiment name \"%s\" refused: empty or containing ':'", name.c_str());
  return false;
}

// ---------------------------------------------------------------- raw access

bool DBAccessor::Get(const std::string& key, std::string& value) const {
  // Closed, refused, absent and failed reads all give false, which is why the typed readers return
  // their default in each of these cases.
  leveldb::DB* database = Database();
  if (!database || !CheckKey(key)) return false;
  return database->Get(leveldb::ReadOptions(), key, &value).ok();
}

bool DBAccessor::Put(const std::string& key, const std::string& value) {
  leveldb::DB* database = Database();
  if (!database || !CheckKey(key)) return false;
  // Default write options do not wait for the disk: a write survives the end of the process, but
  // the latest ones may be lost if the machine goes down.
  return database->Put(leveldb::WriteOptions(), key, value).ok();
}

// When closed or refused, the result is an iterator that is never valid, so callers can loop
// without a check of their own. An empty prefix matches every key. LevelDB iterators see the
// database as it was when they were made, so writes during the walk do not show up in it.
DBIterator DBAccessor::NewPrefixIterator(const std::string& prefix, bool fillCache) const {
  leveldb::DB* database = Database();
  if (!database || !CheckKey(prefix)) return DBIterator();
  leveldb::ReadOptions options;
  options.fill_cache = fillCache;
  return DBIterator(std::shared_ptr<leveldb::Iterator>(database->NewIterator(options)), prefix);
}

// Collects first and writes once, so either all matching records go or none. The batch and the
// range both copy the key, which lets the iterator move on. With no match, an empty batch is
// written, the result is true and no space is reclaimed.
bool DBAccessor::DeletePrefix(const std::string& prefix) {
  leveldb::DB* database = Database();
  if (!database || !CheckKey(prefix)) return false;
  leveldb::WriteBatch batch;
  DeletedRange deleted;
  for (DBIterator it = NewPrefixIterator(prefix); it.Valid(); it.Next()) {
    batch.Delete(it.KeySlice());
    deleted.Add(it.KeySlice());
  }
  if (!database->Write(leveldb::WriteOptions(), &batch).ok()) return false;
  GiveSpaceBack(deleted);
  return true;
}

// ---------------------------------------------------------------- experiment-relative

std::string DBAccessor::GetCurrentExperiment() const {
  std::lock_guard<std::mutex> lock(m_state->experimentMutex);
  return m_state->currentExperiment;
}

// Changes only the choice in memory; SetExperiment is what also stores it.
void DBAccessor::SetCurrentExperiment(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_state->experimentMutex);
  m_state->currentExperiment = name;
}

// Reads the current experiment under its lock at the time of the call. For experiment "default"
// and name "x" the result is "default::x". Compose the key once per operation, since another
// thread may select a different experiment between two calls.
std::string DBAccessor::ExperimentKey(const std::string& name) const {
  return GetCurrentExperiment() + "::" + name;
}

// LevelDB reports success for an absent key too, so true does not prove that a record existed, and
// the deletion is still counted.
bool DBAccessor::DeleteExperimentKey(const std::string& name) {
  leveldb::DB* database = Database();
  std::string key = ExperimentKey(name);
  if (!database || !CheckKey(key)) return false;
  if (!database->Delete(leveldb::WriteOptions(), key).ok()) return false;
  DeletedRange deleted;
  deleted.Add(key);
  GiveSpaceBack(deleted);
  return true;
}

bool DBAccessor::DeleteExperimentPrefix(const std::string& prefix) {
  return DeletePrefix(ExperimentKey(prefix));
}

// ---------------------------------------------------------------- write batches

DBWriteBatch::DBWriteBatch()
    : m_buffer(new QF::MemoryFileAppenable()), m_bufferHandle(m_buffer, {}) {}

void DBWriteBatch::Put(const std::string& key, const leveldb::Slice& value) {
  if (!DBAccessor::CheckKey(key)) {
    // The refusal is only remembered here. Later operations are still queued, but Write then drops
    // the whole batch rather than storing part of it.
    m_refused = true;
    return;
  }
  // LevelDB's batch copies key and value, which is what lets PutSerialised clear and refill one
  // buffer for the next value.
  m_batch.Put(key, value);
}

void DBWriteBatch::Delete(const std::string& key) {
  if (!DBAccessor::CheckKey(key)) {
    m_refused = true;
    return;
  }
  m_batch.Delete(key);
  m_deleted.Add(key);
}

// Looks only at records already in the database, not at puts waiting in the batch. A put queued
// earlier for a stored key is undone by the later deletion, while one for a new key survives, so
// queue the deletion before the puts meant to replace the records.
bool DBAccessor::DeleteExperimentPrefix(const std::string& prefix, DBWriteBatch& batch) const {
  const std::string full = ExperimentKey(prefix);
  if (!Database() || !CheckKey(full)) return false;
  for (DBIterator it = NewPrefixIterator(full); it.Valid(); it.Next()) {
    batch.m_batch.Delete(it.KeySlice());
    batch.m_deleted.Add(it.KeySlice());
  }
  return true;
}

// The batch is emptied whatever the outcome, so after a failure the caller has to queue the
// operations again. The deleted range is passed on only after a successful write and before it is
// reset.
bool DBAccessor::Write(DBWriteBatch& batch) {
  leveldb::DB* database = Database();
  const bool written =
      database && !batch.m_refused && database->Write(leveldb::WriteOptions(), &batch.m_batch).ok();
  if (written) GiveSpaceBack(batch.m_deleted);
  batch.m_batch.Clear();
  batch.m_deleted = DeletedRange();
  batch.m_refused = false;
  return written;
}

// Example: 600 deletions under "a::" only raise the tally and return. A further 500 under "c::"
// bring it to 1,100, which reaches the limit of 1,000, so the range from the lowest "a::" key to
// the highest "c::" key is compacted, with whatever lies between, and the tally starts again at 0.
void DBAccessor::GiveSpaceBack(const DeletedRange& deleted) {
  leveldb::DB* database = Database();
  if (!database || deleted.count == 0) return;
  Store& store = *m_state->store;
  std::string low, high;
  {
    std::lock_guard<std::mutex> lock(store.spaceMutex);
    // The first deletions after a compaction set both bounds; later ones can only widen them.
    if (store.deletedSinceCompaction == 0 || deleted.low < store.deletedLow)
      store.deletedLow = deleted.low;
    if (store.deletedSinceCompaction == 0 || deleted.high > store.deletedHigh)
      store.deletedHigh = deleted.high;
    store.deletedSinceCompaction += deleted.count;
    if (store.deletedSinceCompaction < kCompactAfterDeletions) return;
    // Count and bounds are taken together under the lock, so only one thread compacts for this
    // tally and deletions by others start a new one. Swapping with the empty locals also clears
    // the stored bounds. The lock ends before the compaction, so other deleting threads do not
    // wait on it here.
    store.deletedSinceCompaction = 0;
    low.swap(store.deletedLow);
    high.swap(store.deletedHigh);
  }
  // Both ends are keys that were deleted, and LevelDB's range includes its end.
  const leveldb::Slice begin(low), end(high);
  // The slices only point into `low` and `high`, which therefore have to live until this call
  // returns.
  database->CompactRange(&begin, &end);
}

// ---------------------------------------------------------------- experiments

void DBAccessor::AddExperiment(const std::string& name) {
  if (!CheckExperimentName(name)) return;
  // The name is stored as the value as well, so GetDirectories can return the values without
  // cutting the prefix off the keys.
  PutSerialised(kDirs + name, name);
}

// Even "default" must have been registered to be selected here. "currentExp" is a single record
// per database, so the last selection through any handle is the one remembered, including a handle
// with its own experiment.
void DBAccessor::SetExperiment(const std::string& name) {
  if (!HasExperiment(name)) return;
  SetCurrentExperiment(name);
  PutSerialised("currentExp", name);
}

// Only reads the record: the handle's current experiment stays as it is until SetExperiment is
// called.
std::string DBAccessor::GetStoredExperiment() const {
  return GetSerialised("currentExp", "default");
}

// The order is that of the keys' bytes, so "10" comes before "2" and "B" before "a".
std::vector<std::string> DBAccessor::GetDirectories() const {
  std::vector<std::pair<std::string, std::string>> entries;
  ListEntries(kDirs, entries);
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (auto& entry : entries) names.push_back(std::move(entry.second));
  return names;
}

// Tests for the registration only. An experiment can have records without being registered, for
// example as the target of CopyExperiment.
bool DBAccessor::HasExperiment(const std::string& name) const {
  std::string value;
  return Get(kDirs + name, value);
}

// Two separate writes: the registration goes first, so the experiment leaves the listing before
// its records are removed, and the result reports the second write. The "::" keeps neighbours
// apart: deleting "a" removes "a::x" but not "ab::x". The current experiment and "currentExp" are
// left unchanged.
bool DBAccessor::DeleteExperiment(const std::string& name) {
  if (!CheckExperimentName(name)) return false;
  leveldb::DB* database = Database();
  std::string registration = kDirs + name;
  if (!database || !CheckKey(registration)) return false;
  database->Delete(leveldb::WriteOptions(), registration);
  return DeletePrefix(name + "::");
}

// ---------------------------------------------------------------- typed records

namespace {

// T also selects the stored layout, and most callers let it be deduced from the default value.
// Changing the type of a default therefore changes how existing records are read.
template <typename T>
T ReadTyped(const DBAccessor& db, const std::string& key, const T& defaultValue) {
  std::string bytes;
  if (!db.Get(key, bytes)) return defaultValue;
  return Decode<T>(bytes.data(), bytes.size());
}

// The result of Put is dropped, so a closed database, a refused key or a failed write passes
// unreported to the caller.
template <typename T>
void WriteTyped(DBAccessor& db, const std::string& key, const T& value) {
  db.Put(key, Encode(value));
}

// Walks a prefix and decodes every non-empty value as T.
template <typename T>
bool ReadRecords(const DBAccessor& db, const std::string& prefix,
                 std::vector<std::pair<std::string, T>>& entries) {
  entries.clear();
  // One view moves from value to value, so that a walk over many records builds one file
  // object instead of one per record.
  auto* view = new QF::MemoryFileNoCopy(static_cast<const void*>(nullptr), 0);
  // The stream's handle owns `view`; the raw pointer stays valid for as long as `stream` does and
  // is used to point it at each value in turn.
  QFSerialisation::Stream stream{QF::FileHandle(view, {}), false, true};
  for (DBIterator it = db.NewPrefixIterator(prefix); it.Valid(); it.Next()) {
    // An empty value has no bytes to decode and would end the whole listing with the serialisation
    // error.
    if (it.IsValueEmpty()) continue;
    const leveldb::Slice value = it.ValueSlice();
    view->View(value.data(), value.size());
    // Key and value are copied out before the iterator moves, since the viewed bytes are valid
    // only until then. If a record is too short and decoding throws, the entries read before it
    // remain in the caller's list.
    entries.emplace_back(it.GetKey(), DecodeRecord<T>(stream));
  }
  return true;
}

}  // namespace

std::string DBAccessor::GetSerialised(const std::string& key,
                                      const std::string& defaultValue) const {
  return ReadTyped<std::string>(*this, key, defaultValue);
}
void DBAccessor::PutSerialised(const std::string& key, const std::string& value) {
  WriteTyped(*this, key, value);
}
std::vector<int32_t> DBAccessor::GetSerialised(const std::string& key,
                                               const std::vector<int32_t>& defaultValue) const {
  return ReadTyped(*this, key, defaultValue);
}
glm::vec3 DBAccessor::ReadVec3(const std::string& key, const glm::vec3& defaultValue) const {
  return ReadTyped(*this, key, defaultValue);
}
void DBAccessor::WriteVec3(const std::string& key, const glm::vec3& value) {
  WriteTyped(*this, key, value);
}
// The stored bytes are the JSON text itself, not a serialised string, so these records cannot be
// read with GetSerialised. Resetting `value` first means an absent key does not leave the caller's
// earlier document in place.
bool DBAccessor::ReadJson(const std::string& key, Json::Value& value) const {
  value = Json::Value();
  std::string text;
  if (!Get(key, text)) return false;
  return QF::ParseJson(text, value);
}

bool DBAccessor::WriteJson(const std::string& key, const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  // An empty indentation makes the JSON writer put the document on one line.
  builder["indentation"] = "";
  return Put(key, Json::writeString(builder, value) + "\n");
}

float DBAccessor::ReadFloat(const std::string& key, float defaultValue) const {
  return ReadTyped(*this, key, defaultValue);
}
void DBAccessor::WriteFloat(const std::string& key, float value) {
  WriteTyped(*this, key, value);
}
bool DBAccessor::ReadBool(const std::string& key, bool defaultValue) const {
  return ReadTyped(*this, key, defaultValue);
}
void DBAccessor::WriteBool(const std::string& key, bool value) {
  WriteTyped(*this, key, value);
}
uint64_t DBAccessor::ReadUInt64(const std::string& key, uint64_t defaultValue) const {
  return ReadTyped(*this, key, defaultValue);
}
void DBAccessor::WriteUInt16(const std::string& key, uint16_t value) {
  WriteTyped(*this, key, value);
}
glm::ivec2 DBAccessor::ReadIVec2(const std::string& key, const glm::ivec2& defaultValue) const {
  return ReadTyped(*this, key, defaultValue);
}
void DBAccessor::WriteIVec2(const std::string& key, const glm::ivec2& value) {
  WriteTyped(*this, key, value);
}
glm::ivec3 DBAccessor::ReadIVec3(const std::string& key, const glm::ivec3& defaultValue) const {
  return ReadTyped(*this, key, defaultValue);
}
void DBAccessor::WriteIVec3(const std::string& key, const glm::ivec3& value) {
  WriteTyped(*this, key, value);
}
std::pair<glm::vec3, glm::vec3> DBAccessor::ReadVec3Pair(
    const std::string& key, const std::pair<glm::vec3, glm::vec3>& defaultValue) const {
  return ReadTyped(*this, key, defaultValue);
}
void DBAccessor::WriteVec3Pair(const std::string& key,
                               const std::pair<glm::vec3, glm::vec3>& value) {
  WriteTyped(*this, key, value);
}
// Takes the full key, whereas WriteTransform takes a name within the current experiment; to read
// such a record back, pass ExperimentKey(name).
glm::mat4 DBAccessor::ReadTransform(const std::string& key, const glm::mat4& defaultValue) const {
  return ReadTyped(*this, key, defaultValue);
}
std::vector<glm::vec4> DBAccessor::ReadVec4List(const std::string& key,
                                                const std::vector<glm::vec4>& defaultValue) const {
  return ReadTyped(*this, key, defaultValue);
}
std::vector<std::string> DBAccessor::ReadStringVector(
    const std::string& key, const std::vector<std::string>& defaultValue) const {
  return ReadTyped(*this, key, defaultValue);
}
void DBAccessor::WriteStringVector(const std::string& key, const std::vector<std::string>& value) {
  WriteTyped(*this, key, value);
}
void DBAccessor::WriteRaster(const std::string& key, const Raster& raster) {
  WriteTyped(*this, key, raster);
}

RoiMeta DBAccessor::ReadROIMeta(const std::string& key, const RoiMeta& defaultValue) const {
  return ReadTyped(*this, key, defaultValue);
}

// These four bytes are in the machine's own byte order and bypass the serialisation layer, so pair
// this with WriteInt only. Bytes after the fourth are ignored, and memcpy avoids reading an int32
// from an address that may not be aligned for it.
int DBAccessor::ReadInt(const std::string& name, int defaultValue) const {
  std::string bytes;
  if (!Get(ExperimentKey(name), bytes) || bytes.size() < 4) return defaultValue;
  int32_t value;
  std::memcpy(&value, bytes.data(), 4);
  return value;
}

// Narrowing to int32_t fixes the record at four bytes. On a little-endian machine the value 1 is
// stored as 01 00 00 00.
void DBAccessor::WriteInt(const std::string& name, int value) {
  int32_t stored = value;
  Put(ExperimentKey(name), std::string(reinterpret_cast<const char*>(&stored), 4));
}

std::vector<std::string> DBAccessor::ReadExperimentStringVector(
    const std::string& name, const std::vector<std::string>& defaultValue) const {
  return ReadStringVector(ExperimentKey(name), defaultValue);
}
void DBAccessor::WriteExperimentStringVector(const std::string& name,
                                             const std::vector<std::string>& value) {
  WriteStringVector(ExperimentKey(name), value);
}
void DBAccessor::WriteExperimentString(const std::string& name, const std::string& value) {
  PutSerialised(ExperimentKey(name), value);
}
void DBAccessor::WriteExperimentVec3(const std::string& name, const glm::vec3& value) {
  WriteVec3(ExperimentKey(name), value);
}
void DBAccessor::WriteTransform(const std::string& name, const glm::mat4& value) {
  WriteTyped(*this, ExperimentKey(name), value);
}

// Decodes each value as a serialised text, so it suits only prefixes whose records were written as
// texts, such as the registrations.
bool DBAccessor::ListEntries(const std::string& prefix,
                             std::vector<std::pair<std::string, std::string>>& entries) const {
  return ReadRecords(*this, prefix, entries);
}
bool DBAccessor::WriteOnionSeriesRecord(const char* key,
                                        const OnionTrackingManager::OnionPointSeries& series) {
  QF::FileHandle record = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
  QFSerialisation::WriteOnionPointSeries(record, series);
  // The bytes are copied into a string while `record` still owns them. Unlike the typed writers
  // above, this one passes the result of Put on to the caller.
  return Put(
      key, std::string(reinterpret_cast<const char*>(record.GetPointerConst()), record.GetSize()));
}

bool DBAccessor::ReadOnionSeriesRecords(
    const char* prefix,
    std::vector<std::pair<std::string, OnionTrackingManager::OnionPointSeries>>& out) const {
  return ListSerialised(prefix, out);
}

bool DBAccessor::ReadIntPairRecords(
    const std::string& prefix, std::vector<std::pair<std::string, glm::ivec2>>& entries) const {
  return ReadRecords(*this, prefix, entries);
}
bool DBAccessor::ReadVec3Records(const std::string& prefix,
                                 std::vector<std::pair<std::string, glm::vec3>>& entries) const {
  return ReadRecords(*this, prefix, entries);
}
bool DBAccessor::ReadROIMetaRecords(const std::string& prefix,
                                    std::vector<std::pair<std::string, RoiMeta>>& entries) const {
  return ReadRecords(*this, prefix, entries);
}

void ReadDBString(const DBAccessor& db, std::string& out, const std::string& name,
                  const std::string& defaultValue) {
  out = db.GetSerialised(db.ExperimentKey(name), defaultValue);
}

namespace {

// One batch that first deletes every record under `target` and then stores every record of
// `source` (walked in `from`) under `target` + the rest of its key. Deleting and writing in
// one batch makes the copy atomic: a refused key or a failed write leaves the target as it
// was. REQUIRES: the two prefixes do not overlap, or `from` is another database.
bool ReplacePrefix(leveldb::DB* into, const DBAccessor& intoAccessor, const DBAccessor& from,
                   const std::string& source, const std::string& target, DeletedRange* replaced) {
  // Traced for "a::" to "b::" with a::x, a::y, b::x and b::z stored: the batch deletes b::x and
  // b::z, then puts b::x and b::y, so exactly the copies remain. Operations apply in order; with
  // the puts first, the deletion of b::x would remove its copy. The whole set is held in memory
  // until the write.
  if (!DBAccessor::CheckKey(source) || !DBAccessor::CheckKey(target)) return false;
  leveldb::WriteBatch batch;
  DeletedRange& deleted = *replaced;
  for (DBIterator it = intoAccessor.NewPrefixIterator(target); it.Valid(); it.Next()) {
    batch.Delete(it.KeySlice());
    deleted.Add(it.KeySlice());
  }
  std::string key;
  for (DBIterator it = from.NewPrefixIterator(source); it.Valid(); it.Next()) {
    leveldb::Slice oldKey = it.KeySlice();
    key.assign(target);
    // Skips the source prefix and keeps the rest: for "a::x" and source "a::" it drops 3 bytes and
    // appends "x" to the target.
    key.append(oldKey.data() + source.size(), oldKey.size() - source.size());
    // A longer target can push a key over the limit: "a::" plus 1,020 bytes makes 1,023 and fits,
    // but "long::" plus the same 1,020 makes 1,026. Returning here discards the batch unwritten;
    // `replaced` may be filled by then, so callers use it only after success.
    if (!DBAccessor::CheckKey(key)) return false;
    batch.Put(key, it.ValueSlice());
  }
  return into->Write(leveldb::WriteOptions(), &batch).ok();
}

}  // namespace

bool DBAccessor::CopyExperiment(const std::string& source, const std::string& target) {
  std::string from = BareExperimentName(source), to = BareExperimentName(target);
  if (!CheckExperimentName(from) || !CheckExperimentName(to)) return false;
  leveldb::DB* database = Database();
  if (!database) return false;
  // Equal names would give ReplacePrefix overlapping ranges, which it must not get, and the
  // records are already in place. The test comes after the database check, so a closed accessor
  // still answers false.
  if (from == to) return true;
  DeletedRange replaced;
  if (!ReplacePrefix(database, *this, *this, from + "::", to + "::", &replaced)) return false;
  GiveSpaceBack(replaced);
  return true;
}

bool DBAccessor::CopyAnnotations(const std::string& prefix, const std::string& source,
                                 const std::string& target) {
  // Only bare names pass here: "a::", which CopyExperiment accepts, is refused because of its
  // colons.
  if (!CheckExperimentName(source) || !CheckExperimentName(target)) return false;
  leveldb::DB* database = Database();
  if (!database) return false;
  if (source == target) return true;
  // Names without ':' keep source + "::" and target + "::" apart, so the ranges are disjoint.
  DeletedRange replaced;
  if (!ReplacePrefix(database, *this, *this, source + "::" + prefix, target + "::" + prefix,
                     &replaced))
    return false;
  GiveSpaceBack(replaced);
  return true;
}

bool DBAccessor::CopyRecordsFrom(const std::string& prefix, const std::string& experiment,
                                 const DBAccessor& other) {
  leveldb::DB* database = Database();
  if (!database || !other.Database()) return false;
  // Over one shared database the records are already where they would be copied to.
  if (database == other.Database()) return true;
  // Source and target are the same range, which is allowed because the two databases differ. If
  // the other one holds nothing in this range, the records here are deleted and the result is
  // still true.
  std::string range = experiment + "::" + prefix;
  DeletedRange replaced;
  if (!ReplacePrefix(database, *this, other, range, range, &replaced)) return false;
  GiveSpaceBack(replaced);
  return true;
}

}  // namespace ProjectIO
