#include "qfframework/stringconversions.h"

#include <unistd.h>

#include <cerrno>
#include <codecvt>
#include <cstdarg>
#include <cstdio>
#include <locale>
#include <optional>
#include <vector>

#include "platform/memorystatus.h"
#include "qfframework/qfcommon.h"

void BoostInit() {
  // Paths convert between wide and narrow text as UTF-8 whatever the process locale is, so a
  // path built from a wide string names the same file as one built from its UTF-8 form.
  // Imbuing is not safe while other threads convert paths: it happens once.
  static const bool installed = [] {
    boost::filesystem::path::imbue(
        std::locale(std::locale::classic(), new std::codecvt_utf8<wchar_t>));
    return true;
  }();
  (void)installed;
}

namespace {

const bool kPathsAreUtf8 = (BoostInit(), true);

bool IsSurrogate(uint32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

// Decodes one sequence at `i`; advances `i`. Returns nullopt when malformed.
std::optional<uint32_t> DecodeOne(const std::string& s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int extra;
  uint32_t c, minimum;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (i + extra >= s.size()) return std::nullopt;
  for (int k = 1; k <= extra; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < minimum || c > 0x10FFFF) return std::nullopt;
  i += extra + 1;
  return c;
}

// UTF-8 -> code points. A high surrogate written as a 3-byte sequence and followed by a low
// one (as UCS-2 encoders write characters beyond the first plane) joins into one code
// point; a surrogate on its own is malformed.
bool DecodeUtf8(const std::string& s, std::wstring& out, size_t& errorAt) {
  out.clear();
  size_t i = 0;
  while (i < s.size()) {
    const size_t start = i;
    std::optional<uint32_t> c = DecodeOne(s, i);
    if (c && IsSurrogate(*c)) {
      std::optional<uint32_t> low;
      if (*c <= 0xDBFF && i < s.size()) low = DecodeOne(s, i);
      if (!low || *low < 0xDC00 || *low > 0xDFFF)
        c.reset();
      else
        c = 0x10000 + ((*c - 0xD800) << 10) + (*low - 0xDC00);
    }
    if (!c) {
      errorAt = start;
      return false;
    }
    out.push_back(static_cast<wchar_t>(*c));
  }
  return true;
}

bool EncodeUtf8(const std::wstring& w, std::string& out, size_t& errorAt) {
  out.clear();
  out.reserve(w.size());
  for (size_t k = 0; k < w.size(); ++k) {
    const uint32_t c = static_cast<uint32_t>(w[k]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000 && !IsSurrogate(c)) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c >= 0x10000 && c <= 0x10FFFF) {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      errorAt = k;
      return false;
    }
  }
  return true;
}

// The 55 characters code page 437 and Windows-1252 share, as (437, 1252) byte pairs.
constexpr unsigned char kOemAnsiPairs[55][2] = {
    {0x14, 0xB6}, {0x15, 0xA7}, {0x80, 0xC7}, {0x81, 0xFC}, {0x82, 0xE9}, {0x83, 0xE2},
    {0x84, 0xE4}, {0x85, 0xE0}, {0x86, 0xE5}, {0x87, 0xE7}, {0x88, 0xEA}, {0x89, 0xEB},
    {0x8A, 0xE8}, {0x8B, 0xEF}, {0x8C, 0xEE}, {0x8D, 0xEC}, {0x8E, 0xC4}, {0x8F, 0xC5},
    {0x90, 0xC9}, {0x91, 0xE6}, {0x92, 0xC6}, {0x93, 0xF4}, {0x94, 0xF6}, {0x95, 0xF2},
    {0x96, 0xFB}, {0x97, 0xF9}, {0x98, 0xFF}, {0x99, 0xD6}, {0x9A, 0xDC}, {0x9B, 0xA2},
    {0x9C, 0xA3}, {0x9D, 0xA5}, {0xA0, 0xE1}, {0xA1, 0xED}, {0xA2, 0xF3}, {0xA3, 0xFA},
    {0xA4, 0xF1}, {0xA5, 0xD1}, {0xA6, 0xAA}, {0xA7, 0xBA}, {0xA8, 0xBF}, {0xAA, 0xAC},
    {0xAB, 0xBD}, {0xAC, 0xBC}, {0xAD, 0xA1}, {0xAE, 0xAB}, {0xAF, 0xBB}, {0xE1, 0xDF},
    {0xE6, 0xB5}, {0xF1, 0xB1}, {0xF6, 0xF7}, {0xF8, 0xB0}, {0xFA, 0xB7}, {0xFD, 0xB2},
    {0xFF, 0xA0}};

std::string MapBytes(const std::string& text, int from, int to) {
  unsigned char map[256];
  for (int b = 0; b < 256; ++b) map[b] = static_cast<unsigned char>(b);
  for (const auto& pair : kOemAnsiPairs) map[pair[from]] = pair[to];
  std::string out = text;
  for (char& c : out) c = static_cast<char>(map[static_cast<unsigned char>(c)]);
  return out;
}

int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

boost::filesystem::path StringToWString(const std::string& text) {
  std::wstring wide;
  size_t errorAt = 0;
  if (!DecodeUtf8(text, wide, errorAt)) return {};
  return boost::filesystem::path(text);
}

std::string WStringToString(const std::wstring& text) {
  std::string narrow;
  size_t errorAt = 0;
  return EncodeUtf8(text, narrow, errorAt) ? narrow : std::string();
}

std::string WStringToString(const boost::filesystem::path& path) {
  return path.string();
}

std::wstring UTF8ToWString(const std::string& text) {
  std::wstring wide;
  size_t errorAt = 0;
  if (DecodeUtf8(text, wide, errorAt)) return wide;
  std::fprintf(stderr, "UTF8ToWString: invalid UTF-8 sequence at byte %zu\n", errorAt);
  return {};
}

std::string WStringToUTF8(const std::wstring& text) {
  std::string narrow;
  size_t errorAt = 0;
  if (EncodeUtf8(text, narrow, errorAt)) return narrow;
  std::fprintf(stderr, "WStringToUTF8: character %zu is not a Unicode code point\n", errorAt);
  return {};
}

std::string WStringToUTF8(const boost::filesystem::path& path) {
  return path.string();
}

std::string UTF16ToUTF8(const std::u16string& text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      wide.push_back(wchar_t(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00)));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      wide.push_back(wchar_t(0xFFFD));
    } else {
      wide.push_back(wchar_t(unit));
    }
  }
  return WStringToUTF8(wide);
}

std::u16string UTF8ToUTF16(const std::string& text) {
  std::u16string out;
  for (const wchar_t c : UTF8ToWString(text)) {
    const uint32_t point = uint32_t(c);
    if (point >= 0x10000) {
      out.push_back(char16_t(0xD800 + ((point - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + ((point - 0x10000) & 0x3FF)));
    } else {
      out.push_back(char16_t(point));
    }
  }
  return out;
}

std::string LocalToUTF8(const std::string& text) {
  // Through code points, so UCS-2 style surrogate pairs come out in their 4-byte form.
  std::wstring wide;
  std::string utf8;
  size_t errorAt = 0;
  if (!DecodeUtf8(text, wide, errorAt) || !EncodeUtf8(wide, utf8, errorAt)) return {};
  return utf8;
}

std::string UTF8ToLocal(const std::string& text) {
  return WStringToString(UTF8ToWString(text));
}

std::string OemToAnsi(const std::string& text) {
  return MapBytes(text, 0, 1);
}
std::string AnsiToOem(const std::string& text) {
  return MapBytes(text, 1, 0);
}

std::string FormatText(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string text;
  if (n >= 0 && size_t(n) < sizeof small) {
    text.assign(small, size_t(n));
  } else if (n > 0) {
    text.resize(size_t(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(size_t(n));
  }
  va_end(again);
  return text;
}

std::string Base64Encode(const unsigned char* data, unsigned int length) {
  std::string out;
  out.reserve((static_cast<size_t>(length) + 2) / 3 * 4);
  unsigned int i = 0;
  for (; i + 3 <= length; i += 3) {
    const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
    out.push_back(kBase64Alphabet[(v >> 18) & 63]);
    out.push_back(kBase64Alphabet[(v >> 12) & 63]);
    out.push_back(kBase64Alphabet[(v >> 6) & 63]);
    out.push_back(kBase64Alphabet[v & 63]);
  }
  const unsigned int rest = length - i;
  if (rest > 0) {
    uint32_t v = uint32_t(data[i]) << 16;
    if (rest == 2) v |= uint32_t(data[i + 1]) << 8;
    out.push_back(kBase64Alphabet[(v >> 18) & 63]);
    out.push_back(kBase64Alphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string Base64Decode(const std::string& text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t group = 0;
  int count = 0;
  for (unsigned char c : text) {
    const int v = Base64Value(c);
    if (v < 0) break;  // "=", white space or any other character ends the data
    group = (group << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<char>(group >> 16));
      out.push_back(static_cast<char>(group >> 8));
      out.push_back(static_cast<char>(group));
      group = 0;
      count = 0;
    }
  }
  // A final group of k characters gives k - 1 bytes.
  if (count >= 2) {
    group <<= 6 * (4 - count);
    out.push_back(static_cast<char>(group >> 16));
    if (count == 3) out.push_back(static_cast<char>(group >> 8));
  }
  return out;
}

locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

std::string GetWorkingDirectory() {
  std::vector<char> buffer(256);
  while (true) {
    if (::getcwd(buffer.data(), buffer.size())) return buffer.data();
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

MemoryStatus GetMemoryStatus() {
  const Platform::SystemMemoryStatus s = Platform::GetSystemMemoryStatus();
  MemoryStatus m;
  m.totalPhysical = s.totalPhysical;
  m.availablePhysical = s.availablePhysical;
  if (s.totalPhysical > 0 && s.availablePhysical <= s.totalPhysical)
    m.memoryLoad = (s.totalPhysical - s.availablePhysical) * 100 / s.totalPhysical;
  m.totalPageFile = s.totalPhysical + s.totalSwap;
  m.availablePageFile = s.availablePhysical + s.availableSwap;
  m.totalVirtual = s.totalVirtual;
  m.availableVirtual = s.availableVirtual;
  m.availableExtendedVirtual = 0;
  return m;
}

uint64_t GetProcessPrivateBytes() {
  return Platform::GetProcessMemoryStatus().privateBytes;
}
