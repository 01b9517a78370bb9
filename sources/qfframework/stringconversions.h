// Text encodings, the archive code-page map, Base64, printf-style formatting and three
// process queries.
//
// Narrow strings and paths hold UTF-8; wide strings are UTF-32 (`wchar_t` is 32-bit) over
// the whole Unicode range. No conversion depends on the process locale.
//   - UTF-8 decoding accepts a surrogate pair written as two 3-byte sequences and yields
//     its code point. Malformed input (bad bytes, overlong forms, lone surrogates, values
//     beyond U+10FFFF) makes the UTF-8 conversions print a message on stderr and give "".
//   - The "local" encoding is UTF-8 too, so the local conversions only validate.
//   - OemToAnsi/AnsiToOem map the 55 characters that code page 437 and Windows-1252 share.
//   - Base64 uses the RFC 4648 alphabet with "=" padding and no line breaks; decoding stops
//     at the first "=" or other character outside the alphabet and never fails.
// Thread safety: every function is reentrant.
#pragma once

#include <locale.h>

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <string>

// The C locale, made once: for number conversions (strtod_l, strtof_l) that must read and
// write the same under any process locale.
locale_t CLocale();

// Makes paths convert between wide and narrow text as UTF-8, whatever the process locale.
// Loading the engine already does it; a later call only ensures it, so it is safe while
// other threads convert paths.
void BoostInit();

// A narrow string (UTF-8) as a path; empty when the text is not valid UTF-8.
boost::filesystem::path StringToWString(const std::string& text);
// A wide string or path as narrow text; empty when the wide text holds no valid code points.
std::string WStringToString(const std::wstring& text);
std::string WStringToString(const boost::filesystem::path& path);

// UTF-8 <-> UTF-32. Malformed input: a message on stderr and "".
std::wstring UTF8ToWString(const std::string& text);
std::string WStringToUTF8(const std::wstring& text);
std::string WStringToUTF8(const boost::filesystem::path& path);

// UTF-8 <-> UTF-16, for libraries that speak UTF-16. Decoding UTF-16 replaces a lone
// surrogate with U+FFFD; malformed UTF-8 gives "" as above.
std::string UTF16ToUTF8(const std::u16string& text);
std::u16string UTF8ToUTF16(const std::string& text);

// Local (UTF-8) <-> UTF-8: the text itself when valid, "" otherwise.
std::string LocalToUTF8(const std::string& text);
std::string UTF8ToLocal(const std::string& text);

// Code page 437 <-> Windows-1252, byte by byte; bytes outside the shared set stay.
std::string OemToAnsi(const std::string& text);
std::string AnsiToOem(const std::string& text);

// printf-style formatting into a string of whatever length the text needs ("" when the
// format cannot be applied). Numbers follow the process locale, as printf's do.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Base64Encode(const unsigned char* data, unsigned int length);
std::string Base64Decode(const std::string& text);

// The working directory, of any length; "" when it cannot be read.
std::string GetWorkingDirectory();

// The machine's memory status. Page file figures are the commit limit: physical memory plus
// swap. The virtual figures are the process's 2^47-byte user address space and what its
// mappings leave of it; there is no extended virtual memory.
struct MemoryStatus {
  uint64_t memoryLoad = 0;  // percentage of physical memory in use
  uint64_t totalPhysical = 0;
  uint64_t availablePhysical = 0;
  uint64_t totalPageFile = 0;
  uint64_t availablePageFile = 0;
  uint64_t totalVirtual = 0;
  uint64_t availableVirtual = 0;
  uint64_t availableExtendedVirtual = 0;
};
MemoryStatus GetMemoryStatus();

// The private memory the process has committed: its anonymous resident bytes plus swap.
uint64_t GetProcessPrivateBytes();
