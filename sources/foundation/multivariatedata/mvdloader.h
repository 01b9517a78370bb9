// MVD::Loader::IngestFromCSV: turns a comma-separated file into a multivariate data set and
// stores it, with its row count, in a project database under the current experiment
// ("multivariateData::" + the file's stem, and "mvdCount" as 4 bytes).
//
// The format is plain: no quoting, no comments, the comma the only separator; lines end at
// line feeds, and pieces and lines are trimmed of white space (so CR LF files read like LF
// ones). The first data line types the columns: a piece that looks like a number (an
// exponent allowed) makes a float column, anything else a text column; it needs at least 3
// pieces. A line with more pieces than columns is skipped, a shorter one fills the leading
// columns; lines empty after trimming are left out. Rows are keyed by their position among
// the data lines.
// Thread safety: the calling thread; nothing is kept afterwards.
#pragma once

#include <boost/filesystem/path.hpp>

namespace ProjectIO {
class DBAccessor;
}

namespace MVD::Loader {

// True when a data set was stored (an empty one for a file without data lines). False, with
// nothing stored, when the file cannot be opened (a warning) or its first data line has
// fewer than 3 pieces (the notification "CSV must contain at least 3 columns, delimited by
// commas.").
bool IngestFromCSV(ProjectIO::DBAccessor& db, const boost::filesystem::path& file, bool header);

}  // namespace MVD::Loader
