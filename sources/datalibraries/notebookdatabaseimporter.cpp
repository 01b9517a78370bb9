/*
 * Moves the cards of an old notebook SQLite database into the card database, all from within the
 * constructor. Attachments and sliders are read into maps first, because each card row then looks
 * up both by its attachment id. Each card is assembled with its poses, shader settings and
 * pictures and handed to CardManager. The old database and its media folder are deleted only if
 * the tables were read to their end and no save failed; otherwise they stay and a later start
 * tries again.
 */
#include "datalibraries/notebookdatabaseimporter.h"

#include <charconv>
#include <exception>
#include <map>
#include <memory>

#include <json/value.h>
#include <json/writer.h>
#include <sqlite3.h>
#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "datalibraries/libraryfiles.h"
#include "presentations/cardmanager.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/stringconversions.h"

namespace {

// One volume attachment: a project as an old card saw it.
struct Attachment {
  std::string projectName;
  // Holds the name produced by RendererName, not the code stored in the table.
  std::string renderer;
  std::string scenePose;
  // Comma-separated; ShaderSettings leaves out the first piece.
  std::string options;
  int currentFrame = 0;
};

// A NULL column gives an empty string. The text is fetched before its length, so that
// sqlite3_column_bytes counts the bytes of the UTF-8 form just returned.
std::string Text(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     size_t(sqlite3_column_bytes(statement, column)));
}

// Runs "SELECT * FROM `table`;" and hands every row to `row`. True when the statement ran
// to its end; a missing table or a failed step gives false.
template <typename Row>
bool ReadTable(sqlite3* database, const char* table, Row&& row) {
  // SQL cannot bind a table name as a parameter, so it is put into the text. The row callbacks
  // address columns by number, which ties them to the column order of the tables.
  const std::string query = std::string("SELECT * FROM `") + table + "`;";
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(database, query.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    PrintFunc(1, "Notebook table %s not read: %s", table, sqlite3_errmsg(database));
    // The message is printed before this call. The statement is null after a failed prepare, and
    // finalizing null is a no-op.
    sqlite3_finalize(statement);
    return false;
  }
  int status = SQLITE_ROW;
  while ((status = sqlite3_step(statement)) == SQLITE_ROW) row(statement);
  // The loop ends on the first status that is not a row: SQLITE_DONE is the normal end, and
  // anything else means rows may be missing.
  if (status != SQLITE_DONE)
    PrintFunc(1, "Notebook table %s not read to its end: %s", table, sqlite3_errmsg(database));
  sqlite3_finalize(statement);
  return status == SQLITE_DONE;
}

// "%f" in the C locale, whatever the process's locale says.
std::string Fixed(float value) {
  // The largest float has 39 digits before the point; with sign, point and six decimals that is 47
  // characters, so the buffer cannot run out. 0.5 becomes "0.500000".
  char text[64];
  const auto result =
      std::to_chars(text, text + sizeof text, double(value), std::chars_format::fixed, 6);
  return std::string(text, result.ptr);
}

// Write callback for stb_image_write: `context` is the std::string that collects the PNG, and
// appending lets the data arrive in several pieces.
void AppendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

// The Base64 PNG of the picture at a quarter of its width and height; empty when the bytes
// do not decode or the picture is too small to shrink.
std::string Thumbnail(const std::string& bytes) {
  int width = 0, height = 0, channels = 0;
  // Four channels are requested whatever the picture has, so the sizes and strides below can count
  // on 4 bytes per pixel.
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()),
                            &width, &height, &channels, 4),
      stbi_image_free);
  // Integer division: 1920 x 1080 gives 480 x 270, while a picture 3 pixels high gives 0 and is
  // turned away below.
  const int w = width / 4, h = height / 4;
  if (!pixels || w <= 0 || h <= 0) return {};
  std::vector<unsigned char> small(size_t(w) * size_t(h) * 4);
  if (!stbir_resize_uint8(pixels.get(), width, height, 0, small.data(), w, h, 0, 4)) return {};
  std::string png;
  if (!stbi_write_png_to_func(AppendBytes, &png, w, h, 4, small.data(), w * 4)) return {};
  return Base64Encode(reinterpret_cast<const unsigned char*>(png.data()), unsigned(png.size()));
}

const char kAttachments[] = "PavletNotebookBackend_volumeattachment";
const char kSliders[] = "PavletNotebookBackend_slidertable";
const char kCards[] = "PavletNotebookBackend_card";

}  // namespace

// Any code other than "s" and "c", an empty one included, falls back to the multipurpose shader.
std::string NotebookDatabaseImporter::RendererName(const std::string& code) {
  if (code == "s") return "Surface";
  if (code == "c") return "Cinematic";
  return "MultipurposeShader";
}

std::string NotebookDatabaseImporter::ShaderSettings(const std::string& renderer,
                                                     const std::string& options,
                                                     const std::vector<Slider>& sliders) {
  std::vector<std::string> pieces;
  if (!options.empty())
    boost::split(pieces, options, boost::is_any_of(","), boost::token_compress_on);
  Json::Value enabled(Json::arrayValue);
  // Starts at 1, so the first piece is not an option: "a,b,c" enables b and c. Runs of commas
  // count as one separator.
  for (size_t i = 1; i < pieces.size(); ++i) enabled.append(pieces[i]);

  Json::Value values(Json::objectValue);
  // Points into `sliders`, which outlives these pointers. The three intensity sliders are held
  // back to be joined into one value, and a repeated name keeps its last slider.
  const Slider* rgb[3] = {nullptr, nullptr, nullptr};
  for (const Slider& slider : sliders) {
    if (slider.name == "intensityR") {
      rgb[0] = &slider;
    } else if (slider.name == "intensityG") {
      rgb[1] = &slider;
    } else if (slider.name == "intensityB") {
      rgb[2] = &slider;
    } else {
      values["u_" + slider.name] = double(slider.value);
    }
  }
  // Red, green and blue are joined by spaces in that order whatever the row order, for example
  // "1.000000 0.500000 0.250000". A missing channel adds nothing, and the key is written even when
  // all three are missing.
  std::string intensity;
  if (rgb[0]) intensity += Fixed(rgb[0]->value) + " ";
  if (rgb[1]) intensity += Fixed(rgb[1]->value) + " ";
  if (rgb[2]) intensity += Fixed(rgb[2]->value);
  values["u_intensity_rgb"] = intensity;

  Json::Value settings(Json::objectValue);
  settings["ActiveRenderer"] = renderer;
  settings["Renders"][renderer]["EnabledOptions"] = enabled;
  settings["Renders"][renderer]["Sliders"] = values;
  Json::StreamWriterBuilder builder;
  // An empty indentation makes the writer put the JSON on one line.
  builder["indentation"] = "";
  return Json::writeString(builder, settings);
}

NotebookDatabaseImporter::NotebookDatabaseImporter() {
  const boost::filesystem::path path =
      QF::FileSystem::GetAbsolutePath("localdb.sqlite", QF::Location::LocalAppData);
  // The path is already absolute, hence the working-directory location. After a completed import
  // the file is gone and later starts return here.
  if (!QF::FileSystem::IsFile(path, QF::Location::WorkingDir)) return;

  CardManager cards;
  sqlite3* raw = nullptr;
  const bool opened =
      sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  // sqlite3_open_v2 can hand back a handle even when it fails, and that handle must be closed too,
  // so it is owned from here whatever the result.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> database(raw, sqlite3_close);
  // Without a card database nothing could be kept: the old cards stay for a later start.
  bool complete = opened && cards.HasDatabase();
  if (!opened) PrintFunc(1, "Notebook database %s did not open", path.c_str());

  std::map<int64_t, Attachment> attachments;
  std::map<int64_t, std::vector<Slider>> sliders;
  if (opened) {
    const bool attachmentsRead = ReadTable(database.get(), kAttachments, [&](sqlite3_stmt* row) {
      Attachment& a = attachments[sqlite3_column_int64(row, 0)];
      a.projectName = Text(row, 1);
      a.renderer = RendererName(Text(row, 2));
      a.scenePose = Text(row, 3);
      a.options = Text(row, 4);
      a.currentFrame = sqlite3_column_int(row, 5);
    });
    const bool slidersRead = ReadTable(database.get(), kSliders, [&](sqlite3_stmt* row) {
      // Sliders are grouped by column 3, the same attachment id that keys the map above and that a
      // card carries in column 12.
      sliders[sqlite3_column_int64(row, 3)].push_back(
          {Text(row, 1), float(sqlite3_column_double(row, 2))});
    });
    const bool cardsRead = ReadTable(database.get(), kCards, [&](sqlite3_stmt* row) {
      const int64_t id = sqlite3_column_int64(row, 12);
      // A card whose attachment is unknown is still imported, with empty fields and frame 0.
      // Testing with count first keeps operator[] from adding entries to the map.
      const Attachment attachment = attachments.count(id) ? attachments[id] : Attachment();
      const std::vector<Slider> own = sliders.count(id) ? sliders[id] : std::vector<Slider>();
      CardRecord card;
      // A pose whose members are of the wrong type leaves that pose at its default.
      try {
        card.PoseFromJson(Json::Value(Text(row, 7)));
      } catch (const std::exception& error) {
        PrintFunc(1, "Notebook card %s: pose not read: %s", Text(row, 10).c_str(), error.what());
      }
      // Has its own try block, so a bad card pose does not cost the scene pose, or the other way
      // round.
      try {
        card.ScenePoseFromJson(Json::Value(attachment.scenePose));
      } catch (const std::exception& error) {
        PrintFunc(1, "Notebook card %s: scene pose not read: %s", Text(row, 10).c_str(),
                  error.what());
      }
      card.m_projectName = attachment.projectName;
      card.m_title = Text(row, 1);
      card.m_description = Text(row, 3);
      card.m_imageFilename = Text(row, 2);
      card.m_currentFrame = attachment.currentFrame;
      card.m_hasPose = true;
      card.m_shaderSettings = ShaderSettings(attachment.renderer, attachment.options, own);
      // A picture name from the old database must not reach outside "media".
      if (!DataLibraries::CheckName(card.m_imageFilename)) return;
      // A return inside this lambda ends only the current row. A card skipped for its picture
      // leaves `complete` as it is and does not hold back the clean-up.
      QF::FileHandle picture =
          QF::FileSystem::OpenFile(boost::filesystem::path("media") / card.m_imageFilename,
                                   QF::IFile::FILE_READ, QF::Location::LocalAppData);
      if (!picture.Valid()) return;  // a card without its picture is dropped
      const std::string bytes = picture.ReadToString();
      card.m_imageDataFull = Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                                          unsigned(bytes.size()));
      card.m_imageDataThumbnail = Thumbnail(bytes);
      // One failed save keeps the old database, but the remaining rows are still tried.
      if (!cards.SaveCardToDB(card.m_projectName, Text(row, 10), card)) complete = false;
    });
    complete = complete && attachmentsRead && slidersRead && cardsRead;
  }
  // Closes the database before its file is deleted, since Windows refuses to delete a file that is
  // open. ReadTable has finalized its statements by now, which sqlite3_close needs in order to
  // succeed.
  database.reset();
  if (!complete) {
    PrintFunc(1, "Notebook import incomplete; localdb.sqlite kept for the next start");
    return;
  }
  try {
    // The database goes first: if that throws, the pictures are still there for another import. If
    // only the second call fails, the media folder stays behind and the next start finds no
    // database to import.
    QF::FileSystem::Delete("localdb.sqlite", QF::Location::LocalAppData);
    QF::FileSystem::Delete("media", QF::Location::LocalAppData);
  } catch (const std::exception& error) {
    PrintFunc(1, "Removing the imported notebook database failed: %s", error.what());
  }
}
