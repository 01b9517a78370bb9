/*
 * Imports a comma-separated text file as a data set of the current experiment. The first data line
 * fixes the number and types of the columns, later lines only add values to them, and the set is
 * stored under the file's stem, followed by the count of accepted rows.
 */
#include "foundation/multivariatedata/mvdloader.h"

#include <cctype>
#include <regex>

#include "foundation/multivariatedata/mvddataset.h"
#include "printfunc.h"
#include "projectfileio/dbaccessor.h"
#include "qfframework/qfassert.h"
#include "qfframework/qffilesystem/qffilesystem.h"

namespace MVD::Loader {

namespace {

// Also removes the carriage return that Windows line ends leave after splitting at '\n'. The cast
// matters because std::isspace is undefined for negative char values.
std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// Every piece between separators, empty pieces kept.
std::vector<std::string> Split(const std::string& text, char separator) {
  // "a,,b" gives three pieces and an empty text gives one empty piece, so the result is never
  // empty. Quotes have no special meaning.
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return pieces;
    start = at + 1;
  }
}

}  // namespace

bool IngestFromCSV(ProjectIO::DBAccessor& db, const boost::filesystem::path& file, bool header) {
  QF::FileHandle in =
      QF::FileSystem::OpenFile(file, QF::IFile::FILE_READ, QF::Location::WorkingDir);
  if (!in.Valid()) {
    PrintFunc(1, "Path provided to MVD::Loader::IngestFromCSV could not be used to open file.");
    PrintFuncNoLevel("File:%s\nline:%d\n", "sources/foundation/multivariatedata/mvdloader", 14);
    return false;
  }
  std::vector<std::string> lines = Split(in.ReadToString(), '\n');
  std::vector<std::string> names;
  // The header is taken before blank lines are dropped, so the file's very first line is used even
  // when it is blank.
  if (header && !lines.empty()) {
    for (const std::string& piece : Split(lines.front(), ',')) names.push_back(Trim(piece));
    lines.erase(lines.begin());
  }
  // Lines with nothing but white space are no rows (a final line break among them).
  std::vector<std::string> data;
  for (std::string& line : lines) {
    std::string trimmed = Trim(line);
    if (!trimmed.empty()) data.push_back(std::move(trimmed));
  }

  std::vector<std::shared_ptr<Column>> columns;
  int32_t rows = 0;
  if (!data.empty()) {
    const std::vector<std::string> first = Split(data.front(), ',');
    // Refused before anything is written. A file without data lines skips this test and stores a
    // set with no columns and a count of 0.
    if (first.size() < 3) {
      NotificationMessage("CSV must contain at least 3 columns, delimited by commas.");
      return false;
    }
    // Every part is optional, so an empty cell or "5." still makes a number column;
    // FloatColumn::AddValue applies its stricter pattern to each value later.
    static const std::regex number("^[-+]?[0-9]*\\.?[0-9]*([eE][-+]?[0-9]*)?$");
    for (size_t j = 0; j < first.size(); ++j) {
      std::shared_ptr<Column> column;
      if (std::regex_match(Trim(first[j]), number))
        column = std::make_shared<FloatColumn>();
      else
        column = std::make_shared<TextColumn>();
      if (j < names.size()) column->SetName(names[j]);
      columns.push_back(std::move(column));
    }
    for (size_t i = 0; i < data.size(); ++i) {
      const std::vector<std::string> pieces = Split(data[i], ',');
      // Too many pieces: the line is skipped, its position used up.
      if (pieces.size() > columns.size()) continue;
      // With three data lines of which the second is skipped, the keys are "0" and "2" and the row
      // count is 2.
      const std::string key = std::to_string(i);
      for (size_t j = 0; j < pieces.size(); ++j) columns[j]->AddValue(key, Trim(pieces[j]));
      ++rows;
    }
  }
  const DataSet dataSet(file.stem().string(), columns);
  WriteDataSet(db, db.ExperimentKey("multivariateData::" + dataSet.GetName()), dataSet);
  // The count is stored as the four raw bytes of the int32, not as decimal text.
  db.Put(db.ExperimentKey("mvdCount"), std::string(reinterpret_cast<const char*>(&rows), 4));
  return true;
}

}  // namespace MVD::Loader
