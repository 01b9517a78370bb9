/*
 * Converts table cells from text, tracks the extremes and categories of their columns, and turns a
 * whole data set into bytes and back for the project database. AddValue converts a text by column
 * type, stores it under its row key and updates the extremes. Serialise and Parse bypass AddValue
 * and move values, extremes and categories directly, so both have to keep the same field order.
 * ReadDataSet and WriteDataSet connect them to the accessor.
 */
#include "foundation/multivariatedata/mvddataset.h"

#include <cmath>
#include <regex>
#include <stdexcept>

#include "projectfileio/dbaccessor.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfserialisation.h"

namespace MVD {

namespace {

constexpr float kLowest = std::numeric_limits<float>::lowest();

// The cache is per thread, so it needs no lock, and is keyed by the pointer, not the characters:
// pass string literals, whose addresses and contents stay fixed.
bool FullMatch(const std::string& text, const char* pattern) {
  static thread_local std::map<const char*, std::regex> compiled;
  auto found = compiled.find(pattern);
  if (found == compiled.end()) found = compiled.emplace(pattern, std::regex(pattern)).first;
  return std::regex_match(text, found->second);
}

// Both tests run because the extremes start inverted, so a first value of 5 has to set maximum and
// minimum alike. The comparison is in float, which rounds large ints: 16777217 counts as 16777216.
template <typename T>
void Widen(Column& column, T value) {
  const float v = float(value);
  if (v > column.m_max) column.m_max = v;
  if (v < column.m_min) column.m_min = v;
}

}  // namespace

float Column::GetMax() const {
  return HasNoValues() ? 0.0f : m_max;
}
float Column::GetMin() const {
  return HasNoValues() ? 0.0f : m_min;
}

// Resets only what the base class holds; TypedColumn::Clear calls this and then drops the values.
// The extremes go back to their inverted start so that the next value sets both.
void Column::Clear() {
  m_categories.clear();
  m_max = kLowest;
  m_min = std::numeric_limits<float>::max();
}

template <typename T>
std::vector<std::string> TypedColumn<T>::GetKeys() const {
  std::vector<std::string> keys;
  keys.reserve(m_values.size());
  for (const auto& [key, value] : m_values) keys.push_back(key);
  return keys;
}

template <typename T>
const T& TypedColumn<T>::Find(const std::string& key) const {
  const auto found = m_values.find(key);
  if (found == m_values.end()) throw std::out_of_range("Value not found");
  return found->second;
}

// GetKeys and Find are defined in this source, so other sources can link to them only for the
// value types instantiated here; a further type needs its own line.
template class TypedColumn<float>;
template class TypedColumn<int32_t>;
template class TypedColumn<std::string>;

int32_t FloatColumn::GetValue(const std::string& key) const {
  const float v = Find(key);
  // Outside the int range (the refused-text marker among them) reads as the lowest int.
  if (!(v > -2147483648.0f && v < 2147483648.0f)) return std::numeric_limits<int32_t>::min();
  // The conversion cuts towards zero: 3.9 gives 3 and -3.9 gives -3.
  return int32_t(v);
}

void FloatColumn::AddValue(const std::string& key, const std::string& text) {
  // A plain decimal number, with or without an exponent; what is no number, or lies beyond
  // the range of float, stores the refused-text marker.
  float v = kLowest;
  // The pattern comes first because std::stof alone would accept "12abc" or "inf". ".5" and "1e3"
  // pass; "5." does not, as the text before any exponent has to end in a digit.
  if (!text.empty() && FullMatch(text, "^[-+]?[0-9]*\\.?[0-9]+([eE][-+]?[0-9]+)?$")) {
    try {
      v = std::stof(text);
    } catch (const std::out_of_range&) {
      v = kLowest;
    }
  }
  m_values[key] = v;
  // The marker stays out of the extremes; otherwise one refused cell would pull the minimum down
  // to the lowest float.
  if (v != kLowest) Widen(*this, v);
}

int32_t IntColumn::GetValue(const std::string& key) const {
  return Find(key);
}

void IntColumn::AddValue(const std::string& key, const std::string& text) {
  int32_t v = std::numeric_limits<int32_t>::min();
  if (!text.empty() && FullMatch(text, "^[-+]?[0-9]+$")) {
    try {
      v = std::stoi(text);
    } catch (const std::out_of_range&) {
      v = std::numeric_limits<int32_t>::min();
    }
  }
  m_values[key] = v;
  if (v != std::numeric_limits<int32_t>::min()) Widen(*this, v);
}

int32_t TextColumn::GetValue(const std::string& key) const {
  return std::stoi(Find(key));
}

void TextColumn::AddValue(const std::string& key, const std::string& text) {
  m_values[key] = text;
  // The texts a, b, a leave the categories a = 1 and b = 0, and the two distinct texts make the
  // maximum 1.
  const auto [entry, added] = m_categories.emplace(text, 0);
  if (!added) ++entry->second;
  m_min = 0.0f;
  m_max = float(m_categories.size()) - 1.0f;
}

DataSet::DataSet(const std::string& name, const std::vector<std::shared_ptr<Column>>& columns)
    : m_columns(columns), m_name(name) {
  m_columnTypes.reserve(columns.size());
  for (const auto& column : columns) m_columnTypes.push_back(column->GetType());
}

// A row shorter than the table leaves the remaining columns without an entry for this key, so Find
// throws there and row counts can differ between columns.
void DataSet::AddRow(const std::string& key, const std::vector<std::string>& values) {
  for (size_t i = 0; i < values.size() && i < m_columns.size(); ++i)
    m_columns[i]->AddValue(key, values[i]);
  m_changed = true;
}

// ---- Storage ------------------------------------------------------------------------------------

namespace {

// The cast is unchecked: T has to be the value type of the column's real class, which Serialise
// selects by the type code.
template <typename T>
std::vector<T> ValuesInKeyOrder(const Column& column) {
  std::vector<T> values;
  for (const auto& [key, value] : static_cast<const TypedColumn<T>&>(column).m_values)
    values.push_back(value);
  return values;
}

// Fills the map directly, leaving the extremes and categories for Parse to read next. Row keys are
// not stored; the position becomes the key, so the third value lands under "2".
template <typename T>
void ReadColumnValues(QF::FileHandle& in, Column& column) {
  std::vector<T> values;
  QFSerialisation::Read(in, values);
  auto& target = static_cast<TypedColumn<T>&>(column).m_values;
  for (size_t i = 0; i < values.size(); ++i) target[std::to_string(i)] = std::move(values[i]);
}

}  // namespace

std::string Serialise(const DataSet& dataSet) {
  auto* memory = new QF::MemoryFileAppenable();
  QF::FileHandle out(memory, {});
  const auto& columns = dataSet.GetColumns();
  QFSerialisation::Write(out, int32_t(columns.size()));
  QFSerialisation::Write(out, dataSet.GetName());
  QFSerialisation::Write(out, dataSet.GetColumnTypes());
  for (size_t i = 0; i < columns.size(); ++i) {
    const Column& column = *columns[i];
    QFSerialisation::Write(out, column.GetName());
    switch (dataSet.GetColumnTypes()[i]) {
      case Float:
        QFSerialisation::Write(out, ValuesInKeyOrder<float>(column));
        break;
      case Int:
        QFSerialisation::Write(out, ValuesInKeyOrder<int32_t>(column));
        break;
      default:
        QFSerialisation::Write(out, ValuesInKeyOrder<std::string>(column));
        break;
    }
    QFSerialisation::Write(out, column.m_max);
    QFSerialisation::Write(out, column.m_min);
    QFSerialisation::Write(out, column.m_categories);
  }
  return std::string(reinterpret_cast<const char*>(memory->GetPointerConst()), memory->GetSize());
}

DataSet Parse(const std::string& bytes) {
  QF::FileHandle in(new QF::MemoryFileNoCopy(static_cast<const void*>(bytes.data()), bytes.size()),
                    {});
  int32_t count = 0;
  std::string name;
  std::vector<int32_t> types;
  QFSerialisation::Read(in, count);
  QFSerialisation::Read(in, name);
  QFSerialisation::Read(in, types);
  // The blocks follow the type list; a count that disagrees with it is read by the list.
  std::vector<std::shared_ptr<Column>> columns;
  // A code other than Float or Int makes a text column, matching the default branch in Serialise,
  // so both sides agree on the value layout.
  for (int32_t type : types) {
    std::shared_ptr<Column> column;
    if (type == Float)
      column = std::make_shared<FloatColumn>();
    else if (type == Int)
      column = std::make_shared<IntColumn>();
    else
      column = std::make_shared<TextColumn>();
    std::string columnName;
    QFSerialisation::Read(in, columnName);
    column->SetName(columnName);
    if (type == Float)
      ReadColumnValues<float>(in, *column);
    else if (type == Int)
      ReadColumnValues<int32_t>(in, *column);
    else
      ReadColumnValues<std::string>(in, *column);
    QFSerialisation::Read(in, column->m_max);
    QFSerialisation::Read(in, column->m_min);
    QFSerialisation::Read(in, column->m_categories);
    columns.push_back(std::move(column));
  }
  DataSet dataSet(name, columns);
  return dataSet;
}

DataSet ReadDataSet(const ProjectIO::DBAccessor& db, const std::string& key,
                    const DataSet& defaultValue) {
  std::string bytes;
  // The returned copy shares its column objects with the default, so rows added to one appear in
  // the other.
  if (!db.Get(key, bytes)) return defaultValue;
  return Parse(bytes);
}

glm::ivec4 ReadIVec4(const ProjectIO::DBAccessor& db, const std::string& key,
                     const glm::ivec4& defaultValue) {
  std::string bytes;
  if (!db.Get(key, bytes)) return defaultValue;
  QF::FileHandle in(new QF::MemoryFileNoCopy(static_cast<const void*>(bytes.data()), bytes.size()),
                    {});
  glm::ivec4 value = defaultValue;
  QFSerialisation::Read(in, value);
  return value;
}

bool WriteDataSet(ProjectIO::DBAccessor& db, const std::string& key, const DataSet& dataSet) {
  return db.Put(key, Serialise(dataSet));
}

namespace Loader {
DataSet LoadDataSet(const ProjectIO::DBAccessor& db, const std::string& name) {
  return ReadDataSet(db, db.ExperimentKey("multivariateData::" + name), DataSet());
}
}  // namespace Loader

}  // namespace MVD
