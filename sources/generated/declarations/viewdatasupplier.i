/* `ViewDataSupplier`: the catalogue of published projects, and one published project
 * (`ViewProject`) as the catalogue and lists carry it. Its calls block until the service
 * answers; a download goes to the host's destination path.
 */

%{
#include "online/datasuppliers/viewdatasupplier.h"
%}

struct ViewProject {
  ViewProject();
  int id;
  std::string projectName;
  std::string dataURL;
  std::string thumbnailURL;
  std::string thumbnailData;
  std::string citation;
  float dataSizeMB;
  bool published;
};

class ViewDataSupplier {
 public:
  ViewDataSupplier();
  ~ViewDataSupplier();
  bool CreateEntry(std::string const& hyperlink, std::string const& title,
                   std::string const& author, std::string const& description,
                   std::string const& contact, std::string const& thumbnailUrl);
  bool DeleteEntry(int id);
  bool SetPublished(int id, bool published);
  std::string GetThumbnail(std::string const& url);
  int GetDownloadPercentage() const;
  ViewProject GetViewProject(int id);
};

%extend ViewDataSupplier {
  bool DownloadProject(std::string const& url, boost::filesystem::path const& destination) {
    return $self->DownloadProject(url, destination.string());
  }
}
