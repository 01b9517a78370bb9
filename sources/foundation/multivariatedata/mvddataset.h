// Multivariate data sets: tables of named columns of numbers or text, one value per row key,
// kept in the project database of a volume project under its current experiment.
//
// Columns are shared objects: a data set and its copies hold the same columns, so values added
// through one appear in all. A row key is a whole number in decimal; the value maps order
// keys byte-wise ("10" before "2").
//
// Stored layout of a data set (little-endian, int32 counts and lengths, float32): column count
// N, the set's name, N type codes (0 float, 1 int, 2 text), then per column its name, its
// values in key order, its maximum, its minimum and its categories (text, number) in text
// order. Reading gives value i the key of row i and keeps the stored extremes.
// The database accessor sits below this folder, so the storage functions live here rather
// than on the accessor.
// Thread safety: none; data sets are built and read on one thread at a time.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace ProjectIO {
class DBAccessor;
}

namespace MVD {

// What a plot shows: nothing, the imported table, the masks' statistics, the annotated masks.
enum DataSource : int32_t { None = 0, SavedData = 1, MaskStatistics = 2, AnnotatedMasks = 3 };

enum ColumnType : int32_t { Float = 0, Int = 1, Text = 2 };

class Column {
 public:
  virtual ~Column() = default;
  virtual std::string GetName() const { return m_name; }
  virtual void SetName(const std::string& name) { m_name = name; }
  virtual ColumnType GetType() const = 0;
  // The value under `key` as an int; throws std::out_of_range ("Value not found") for a key
  // the column does not hold.
  virtual int32_t GetValue(const std::string& key) const = 0;
  // Converts and stores `text` under `key`, replacing an earlier value.
  virtual void AddValue(const std::string& key, const std::string& text) = 0;
  // 0 while the column holds no value.
  virtual float GetMax() const;
  virtual float GetMin() const;
  virtual std::map<std::string, int32_t>& GetCategories() { return m_categories; }
  virtual void Clear();
  // How many rows the column holds.
  virtual size_t GetRowCount() const = 0;
  // Row keys in key order.
  virtual std::vector<std::string> GetKeys() const = 0;

  // Until the first value: the lowest and the highest finite float.
  float m_max = std::numeric_limits<float>::lowest();
  float m_min = std::numeric_limits<float>::max();
  std::map<std::string, int32_t> m_categories;

 protected:
  virtual bool HasNoValues() const = 0;
  std::string m_name;
};

template <typename T>
class TypedColumn : public Column {
 public:
  size_t GetRowCount() const override { return m_values.size(); }
  std::vector<std::string> GetKeys() const override;
  void Clear() override {
    Column::Clear();
    m_values.clear();
  }
  std::map<std::string, T> m_values;

 protected:
  bool HasNoValues() const override { return m_values.empty(); }
  const T& Find(const std::string& key) const;
};

// Numbers; a text that is no decimal number (an exponent allowed), or lies beyond the range
// of float, stores the lowest float.
class FloatColumn : public TypedColumn<float> {
 public:
  ColumnType GetType() const override { return Float; }
  int32_t GetValue(const std::string& key) const override;
  void AddValue(const std::string& key, const std::string& text) override;
};

// Integers; a text that is no plain integer, or lies beyond the range of int, stores the
// lowest int.
class IntColumn : public TypedColumn<int32_t> {
 public:
  ColumnType GetType() const override { return Int; }
  int32_t GetValue(const std::string& key) const override;
  void AddValue(const std::string& key, const std::string& text) override;
};

// Texts; each distinct text is a category numbered by its repeats beyond the first, and the
// extremes span 0 to the category count less one.
class TextColumn : public TypedColumn<std::string> {
 public:
  ColumnType GetType() const override { return Text; }
  int32_t GetValue(const std::string& key) const override;
  void AddValue(const std::string& key, const std::string& text) override;
};

class DataSet {
 public:
  // The empty data set.
  DataSet() = default;
  DataSet(const std::string& name, const std::vector<std::shared_ptr<Column>>& columns);

  const std::string& GetName() const { return m_name; }
  const std::vector<std::shared_ptr<Column>>& GetColumns() const { return m_columns; }
  const std::vector<int32_t>& GetColumnTypes() const { return m_columnTypes; }
  // Column i receives values[i] under `key` (values past the columns are ignored); marks the
  // set changed.
  void AddRow(const std::string& key, const std::vector<std::string>& values);
  bool IsChanged() const { return m_changed; }
  void SetChanged(bool changed) { m_changed = changed; }

 private:
  std::vector<std::shared_ptr<Column>> m_columns;
  std::vector<int32_t> m_columnTypes;
  std::string m_name;
  bool m_changed = false;
};

// The stored layout above. `Parse` throws the serialisation error for bytes that end early.
std::string Serialise(const DataSet& dataSet);
DataSet Parse(const std::string& bytes);

// The data set under the full `key`, or `defaultValue` when the key is absent. Throws as
// `Parse` does.
DataSet ReadDataSet(const ProjectIO::DBAccessor& db, const std::string& key,
                    const DataSet& defaultValue);
// Four int32 under the full `key`, or `defaultValue` when the key is absent; a value shorter
// than 16 bytes throws "IO Error. Failed on ReadInt in QFSerialisation line 191".
glm::ivec4 ReadIVec4(const ProjectIO::DBAccessor& db, const std::string& key,
                     const glm::ivec4& defaultValue);
// Stores the data set under the full `key`; false when the database refused it.
bool WriteDataSet(ProjectIO::DBAccessor& db, const std::string& key, const DataSet& dataSet);

namespace Loader {
// The data set stored as "multivariateData::" + name under the current experiment; the empty
// data set when there is none (callers take a set without columns for no data).
DataSet LoadDataSet(const ProjectIO::DBAccessor& db, const std::string& name);
}  // namespace Loader

}  // namespace MVD
