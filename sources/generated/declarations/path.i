/* `path`: the engine's file-system path (`boost::filesystem::path`), also spelled `fs::path`
 * in declarations that use the short namespace. Made from narrow text, read back as narrow
 * text (`string`), freed by its owner.
 *
 * Paths are also taken apart and tested (Boost's own operations, the deprecated names
 * included). `append`, `normalize` and `remove_leaf` change the path itself and answer a
 * second, borrowed handle on it.
 */

%{
#include <boost/filesystem/path.hpp>
namespace fs = boost::filesystem;
%}

namespace boost {
namespace filesystem {

class path {
 public:
  path(std::string const& text);
  std::string string() const;
  boost::filesystem::path& append(std::string const& text);
  boost::filesystem::path root_path() const;
  boost::filesystem::path root_name() const;
  boost::filesystem::path root_directory() const;
  boost::filesystem::path relative_path() const;
  boost::filesystem::path parent_path() const;
  boost::filesystem::path filename() const;
  boost::filesystem::path stem() const;
  boost::filesystem::path extension() const;
  bool empty() const;
  bool filename_is_dot() const;
  bool filename_is_dot_dot() const;
  bool has_root_path() const;
  bool has_root_name() const;
  bool has_root_directory() const;
  bool has_relative_path() const;
  bool has_parent_path() const;
  bool has_filename() const;
  bool has_stem() const;
  bool has_extension() const;
  bool is_relative() const;
  bool is_absolute() const;
  boost::filesystem::path& normalize();
  boost::filesystem::path& remove_leaf();
  boost::filesystem::path leaf() const;
  boost::filesystem::path branch_path() const;
  boost::filesystem::path generic() const;
  bool has_leaf() const;
  bool has_branch_path() const;
  bool is_complete() const;
};

}  // namespace filesystem
}  // namespace boost

// The short spelling, kept as its own name so that declarations using it say so.
namespace fs {
typedef boost::filesystem::path path;
}

#ifdef SWIGCSHARP
// Whether something exists at the path; a status that cannot be read is the path library's
// error.
%{
#include <boost/filesystem/operations.hpp>
%}
bool exists(fs::path const& p);
#endif
