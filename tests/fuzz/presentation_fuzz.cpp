// Presentation files and the records they share with cards and narrations. The first byte
// chooses: a presentation file (the rest taken apart by SplitInput: the host's key, then
// the file; enciphered files are read with that key), a narration file (".ovn"), a card
// record as the card database and card files store it, or a card's JSON form as the host
// hands it over. Whatever reads is written again and read back, which must give the same
// bytes. Damaged records throw the serialisation error and a card's JSON members of the
// wrong type raise JsonCpp's error, both by contract (caught here); anything else is a fault.
#include <json/value.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "datalibraries/presentationcipher.h"
#include "datalibraries/presentationfile.h"
#include "fuzzsupport.h"
#include "narration/narrationfile.h"
#include "presentations/cardrecord.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfjson.h"

namespace {

QF::FileHandle View(const std::string& bytes) {
  return QF::FileHandle(new QF::MemoryFile(bytes.data(), bytes.size()), "");
}

template <typename T>
std::string Encode(const T& value) {
  auto* memory = new QF::MemoryFileAppenable();
  QF::FileHandle file(memory, "");
  QFSerialisation::Write(file, value);
  return std::string(reinterpret_cast<const char*>(memory->GetPointerConst()), memory->GetSize());
}

// What was read, written again, reads back to a record that is written the same.
template <typename T>
void RoundTrip(const T& value) {
  const std::string once = Encode(value);
  T again;
  QFSerialisation::Read(View(once), again);
  if (Encode(again) != once) __builtin_trap();
}

void Presentation(const std::string& key, const std::string& bytes) {
  PresentationFile model;
  try {
    if (!ReadPresentationDeciphered(View(bytes), key, model)) return;
  } catch (const std::runtime_error&) {
    return;
  }
  for (const PresentationFile::Narration& narration : model.narrations) {
    try {
      narration.GetRaster();
    } catch (const std::runtime_error&) {
    }
  }
  model.header.SetEncrypted(false);
  RoundTrip(model);
}

void Narration(const std::string& bytes) {
  NarrationFile record;
  try {
    QFSerialisation::Read(View(bytes), record);
    ReadPreviewRaster(record.preview);
  } catch (const std::runtime_error&) {
    return;
  }
  RoundTrip(record);
}

void CardBytes(const std::string& bytes) {
  CardRecord card;
  try {
    QFSerialisation::Read(View(bytes), card);
  } catch (const std::runtime_error&) {
    return;
  }
  RoundTrip(card);
  card.ToJson();
}

void CardJson(const std::string& text) {
  Json::Value value;
  if (!QF::ParseJson(text, value)) return;
  CardRecord card;
  try {
    card.FromJson(value);
  } catch (const Json::Exception&) {
    return;
  }
  RoundTrip(card);
  CardRecord fromJson;
  fromJson.FromJson(card.ToJson());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    OvFuzz::FuzzSetUp();
    // A card's JSON form is echoed on standard output.
    return std::freopen("/dev/null", "w", stdout) != nullptr;
  }();
  (void)quiet;
  if (size < 1) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      const OvFuzz::Split parts = OvFuzz::SplitInput(data + 1, size - 1);
      Presentation(parts.first, parts.second);
      break;
    }
    case 1:
      Narration(rest);
      break;
    case 2:
      CardBytes(rest);
      break;
    default:
      CardJson(rest);
      break;
  }
  return 0;
}
