// ViewDataSupplier: the client of the projects publishing back end (the setting
// "projectsBaseUrl"). It submits, deletes, looks up and (un)publishes projects, fetches
// thumbnails and downloads a project's data; see online/datasuppliers/publishingsupplier.h
// for what every operation sends and returns.
// Thread safety: as PublishingSupplier.
#pragma once

#include <cstdint>
#include <string>

#include "online/datasuppliers/publishingsupplier.h"

// One published project; a plain value. The default is what a look-up that finds nothing
// usable answers. `thumbnailData` is the host's to fill.
struct ViewProject {
  int32_t id = 0;
  std::string projectName;
  std::string dataURL;
  std::string thumbnailURL;
  std::string thumbnailData;
  std::string citation;
  float dataSizeMB = 0.0f;
  bool published = false;
};

class ViewDataSupplier {
 public:
  ViewDataSupplier();
  ViewDataSupplier(const ViewDataSupplier&) = delete;
  ViewDataSupplier& operator=(const ViewDataSupplier&) = delete;

  bool CreateEntry(const std::string& hyperlink, const std::string& title,
                   const std::string& author, const std::string& description,
                   const std::string& contact, const std::string& thumbnailUrl) {
    return m_client.CreateEntry(hyperlink, title, author, description, contact, thumbnailUrl);
  }
  bool DeleteEntry(int id) { return m_client.DeleteEntry(id); }
  ViewProject GetViewProject(int id);
  bool SetPublished(int id, bool published) { return m_client.SetPublished(id, published); }
  std::string GetThumbnail(const std::string& url) { return m_client.GetThumbnail(url); }
  bool DownloadProject(const std::string& url, const std::string& target) {
    return m_client.Download(url, target);
  }
  int32_t GetDownloadPercentage() const { return m_client.GetDownloadPercentage(); }
  // The token sent as "Bearer <token>" with deletions and (un)publishing; kept in memory.
  void SetBearerToken(const std::string& token) { m_client.SetBearerToken(token); }

 private:
  PublishingSupplier m_client;
};
