/* `QF::ZipWriter`: writes an archive entry by entry; the central directory and end records
 * are written when the host deletes the writer, so an archive is complete only then.
 *
 * `AddFile` by `char const*` stands between the text and the path forms only to keep their
 * numbers (`__SWIG_0`/`1` text, `__SWIG_4`/`5` path): SWIG drops it for the text form the
 * host cannot tell it from.
 */

%{
#include "qfframework/qffilesystem/qfzipwriter.h"
%}

%warnfilter(516) QF::ZipWriter::AddFile;

namespace QF {

class ZipWriter {
 public:
  ZipWriter(QF::FileHandle const& file, char const* key = "");
  ~ZipWriter();
  bool AddDirectory(std::string const& name, bool scrambleName = false);
  bool AddFile(std::string const& name, QF::FileHandle file, int compressionMethod,
               bool scramble = false);
  bool AddFile(char const* name, QF::FileHandle file, int compressionMethod,
               bool scramble = false);
  bool AddFile(boost::filesystem::path const& name, QF::FileHandle file, int compressionMethod,
               bool scramble = false);
};

}  // namespace QF
