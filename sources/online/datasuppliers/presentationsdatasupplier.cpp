/*
 * Gives the shared publishing client the settings and paths for presentations, and copies one
 * fetched JSON entry into a PresentationEntry.
 */
#include "online/datasuppliers/presentationsdatasupplier.h"

namespace {
constexpr PublishingSupplier::Words kPresentationWords{
    "presentationsBaseUrl",
    "presentation/",
    "publishPresentation",
    "unpublishPresentation",
    "Your presentation has been submitted for review.",
    "Presentations"};
}  // namespace

PresentationsDataSupplier::PresentationsDataSupplier() : m_client(kPresentationWords) {}

PresentationEntry PresentationsDataSupplier::GetPresentation(int id) {
  PresentationEntry entry;
  Online::ReplyReader reader("Presentations");
  const Json::Value reply = m_client.GetEntry(id, reader);
  // Null covers an unusable base address, a status other than 200, an unreadable body and an
  // inactive entry; the caller gets a default entry for each.
  if (reply.isNull()) return entry;
  entry.id = reader.Int(reply, "id");
  entry.title = reader.Text(reply, "title");
  entry.author = reader.Text(reply, "author");
  entry.creationDateString = reader.Text(reply, "date_submitted");
  entry.description = reader.Text(reply, "description");
  entry.dataURL = reader.Text(reply, "hyperlink");
  entry.thumbnailURL = reader.Text(reply, "thumbnailUrl");
  entry.published = true;  // only an active entry gets here
  // CreateEntry submits this field as text in millions of bytes: "2.500000" becomes 2.5.
  entry.dataSizeMB = float(Online::NumberFromText(reader.Text(reply, "dataSize")));
  return entry;
}
