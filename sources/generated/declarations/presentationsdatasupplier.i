/* `PresentationsDataSupplier`: the catalogue of published presentations. Its calls block
 * until the service answers; a download goes to the host's destination path.
 */

%{
#include "online/datasuppliers/presentationsdatasupplier.h"
%}

// One catalogue entry, handed to the host to free; a new one is all zero and empty.
struct PresentationEntry {
  int32_t id;
  std::string title;
  std::string author;
  std::string creationDateString;
  std::string description;
  std::string dataURL;
  std::string thumbnailURL;
  bool published;
  float dataSizeMB;
};

class PresentationsDataSupplier {
 public:
  PresentationsDataSupplier();
  ~PresentationsDataSupplier();
  bool CreateEntry(std::string const& hyperlink, std::string const& title,
                   std::string const& author, std::string const& description,
                   std::string const& contact, std::string const& thumbnailUrl);
  bool DeleteEntry(int id);
  bool SetPublished(int id, bool published);
  std::string GetThumbnail(std::string const& url);
  int GetDownloadPercentage() const;
  PresentationEntry GetPresentation(int id);
};

%extend PresentationsDataSupplier {
  bool DownloadPresentation(std::string const& url, boost::filesystem::path const& destination) {
    return $self->DownloadPresentation(url, destination.string());
  }
}
