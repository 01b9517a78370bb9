/*
 * Turns a '|'-separated filter into label and pattern pairs, hands them to the platform's file
 * chooser and keeps the chosen path only if the chooser succeeds and the path is short enough.
 * Show clears the earlier result first and sets the accepted flag last, so each early return
 * leaves an empty path and a false flag. ShowProjectFileDialog wraps one such dialog and touches
 * the caller's path only after acceptance.
 */
#include "filedialog.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "platform/filechooser.h"
#include "printfunc.h"

namespace {

// Splits "text|patterns|text|patterns|" into pairs. An empty entry ends the list, as the
// double zero of the original buffer did; a text without patterns is dropped.
std::vector<std::pair<std::string, std::string>> ParseFilter(const std::string& filter) {
  std::vector<std::string> entries;
  size_t start = 0;
  while (start < filter.size()) {
    const size_t end = filter.find('|', start);
    const std::string entry =
        filter.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (entry.empty()) break;
    entries.push_back(entry);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  // Entries pair up as (0,1), (2,3): "Project file (*.json)|*.json|" gives two entries and one
  // pair; three entries would still give one pair.
  for (size_t i = 0; i + 1 < entries.size(); i += 2) pairs.emplace_back(entries[i], entries[i + 1]);
  return pairs;
}

}  // namespace

void FileDialog::Show(const std::string& filter, bool save) {
  m_path.clear();
  m_accepted = false;
  if (filter.size() >= kMaxBytes) {
    PRINTFUNC_LOCATED(1, "File dialog refused: its filter is %zu bytes (at most %zu)",
                      filter.size(), kMaxBytes - 1);
    return;
  }
  Platform::FileChooserRequest request;
  request.title = save ? "Save dialog" : "Open dialog";
  request.filters = ParseFilter(filter);
  request.save = save;
  std::string chosen;
  if (!Platform::RunFileChooser(request, chosen)) return;
  if (chosen.size() >= kMaxBytes) {
    PRINTFUNC_LOCATED(1, "File dialog refused: the chosen path is %zu bytes (at most %zu)",
                      chosen.size(), kMaxBytes - 1);
    return;
  }
  m_path = std::move(chosen);
  m_accepted = true;
}

bool ShowProjectFileDialog(std::string& path) {
  FileDialog dialog;
  dialog.Show("Project file (*.json)|*.json|", false);
  if (!dialog.WasAccepted()) return false;
  path = dialog.GetPath();
  std::printf("Opening file: %s\n", path.c_str());
  std::fflush(stdout);
  return true;
}
