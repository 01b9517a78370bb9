/*
 * Ties the shared publishing client to the projects back end's setting, path words and texts, and
 * turns a look-up's reply object into a plain ViewProject.
 */
#include "online/datasuppliers/viewdatasupplier.h"

namespace {
constexpr PublishingSupplier::Words kProjectWords{"projectsBaseUrl",
                                                  "project/",
                                                  "publishProject",
                                                  "unpublishProject",
                                                  "Your project has been submitted for review.",
                                                  "Projects"};
}  // namespace

ViewDataSupplier::ViewDataSupplier() : m_client(kProjectWords) {}

ViewProject ViewDataSupplier::GetViewProject(int id) {
  ViewProject project;
  Online::ReplyReader reader("Projects");
  const Json::Value reply = m_client.GetEntry(id, reader);
  // A null reply stands for a failed look-up as well as for an entry that is not active, so in
  // both cases the caller gets id 0 and published false.
  if (reply.isNull()) return project;
  project.id = reader.Int(reply, "id");
  project.projectName = reader.Text(reply, "title");
  project.dataURL = reader.Text(reply, "hyperlink");
  project.thumbnailURL = reader.Text(reply, "thumbnailUrl");
  project.citation = reader.Text(reply, "description");
  // The size travels as text, so it is parsed here rather than read as a JSON number.
  project.dataSizeMB = float(Online::NumberFromText(reader.Text(reply, "dataSize")));
  project.published = true;  // only an active entry gets here
  return project;
}
