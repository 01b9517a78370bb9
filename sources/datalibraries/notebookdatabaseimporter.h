// NotebookDatabaseImporter: the one-time import of the older notebook database.
//
// An older version kept the user's cards in "localdb.sqlite" with their pictures in the
// folder "media", both in the local application-data folder. Building an importer converts
// every card of that database into today's cards (the card database, through a CardManager
// of its own) with its title, description, poses, render settings (rebuilt as the renderer's
// JSON from the attachment and its sliders), the picture and a thumbnail of a quarter of its
// width and height. Cards whose picture is missing, or whose picture name is not one file
// name, are skipped.
//
// The old files are deleted only when the whole import succeeded: the database opened read
// only, its three tables were read to the end and every card not skipped was saved.
// Otherwise they stay for the next start, with the warning "Notebook import incomplete;
// localdb.sqlite kept for the next start". Without "localdb.sqlite" nothing happens.
// Thread safety: the frame thread, once, inside Core's construction.
#pragma once

#include <string>
#include <vector>

class NotebookDatabaseImporter {
 public:
  NotebookDatabaseImporter();
  NotebookDatabaseImporter(const NotebookDatabaseImporter&) = delete;
  NotebookDatabaseImporter& operator=(const NotebookDatabaseImporter&) = delete;

  // One render slider of an attachment.
  struct Slider {
    std::string name;
    float value = 0.0f;
  };
  // The renderer name of an old renderer code ("m", "s", "c"; anything else: the first).
  static std::string RendererName(const std::string& code);
  // The render settings JSON of a card (compact, one line): the renderer, its enabled
  // options (the comma-separated list without its first piece) and its sliders.
  static std::string ShaderSettings(const std::string& renderer, const std::string& options,
                                    const std::vector<Slider>& sliders);
};
