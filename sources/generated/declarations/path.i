/* `path`: the engine's file-system path (`boost::filesystem::path`), also spelled `fs::path`
 * in declarations that use the short namespace. Made from narrow text, read back as narrow
 * text (`string`), freed by its owner.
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
};

}  // namespace filesystem
}  // namespace boost

// The short spelling, kept as its own name so that declarations using it say so.
namespace fs {
typedef boost::filesystem::path path;
}
