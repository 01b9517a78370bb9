#include "qfframework/wildcmp.h"

#include <locale>
#include <stdexcept>

bool WildCmp(const char* text, const char* pattern) {
  // When a later part of the pattern fails, only the most recent star needs to take one
  // more character: any earlier star's extra characters can be taken by the later star
  // instead, so retrying earlier stars never finds a match the last one missed.
  const char* starPattern = nullptr;  // the pattern just after the last star seen
  const char* starText = nullptr;     // where that star's run currently ends
  for (;;) {
    if (*pattern == '*') {
      starPattern = ++pattern;
      starText = text;
      continue;
    }
    if (*text == '\0') {
      // Only stars may be left in the pattern for a match.
      while (*pattern == '*') ++pattern;
      return *pattern == '\0';
    }
    if (*pattern != '\0' && (*pattern == '?' || *pattern == *text)) {
      ++pattern;
      ++text;
      continue;
    }
    if (!starPattern) return false;
    // Let the last star take one more character and retry the rest after it.
    pattern = starPattern;
    text = ++starText;
  }
}

namespace {

// A digit of the user's default locale; the classic locale when the environment names none
// that exists.
bool IsLocaleDigit(char c) {
  static const std::locale userLocale = [] {
    try {
      return std::locale("");
    } catch (const std::runtime_error&) {
      return std::locale::classic();
    }
  }();
  return std::isdigit(c, userLocale);
}

// The recursive walk of the capturing forms (and of `WildDigit`): `digits` selects the
// digit-only star without "?". `star` counts down to the star whose run is recorded; null
// `begin`/`end` record nothing.
bool Walk(const char* text, const char* pattern, bool digits, int star, const char** begin,
          const char** end) {
  for (;;) {
    if (*pattern == '\0') return *text == '\0';
    if (*pattern == '*') {
      // The star first matches nothing (the rest of the pattern with the next star number),
      // then takes one more character and is tried again at the same number.
      for (;;) {
        if (star == 0 && end) {
          if (!*begin) *begin = text;
          *end = text;
        }
        if (Walk(text, pattern + 1, digits, star - 1, begin, end)) return true;
        if (*text == '\0' || (digits && !IsLocaleDigit(*text))) return false;
        ++text;
      }
    }
    if (*text == '\0') return false;
    if (!(*pattern == *text || (!digits && *pattern == '?'))) return false;
    ++pattern;
    ++text;
  }
}

bool Capture(char* text, const char* pattern, bool digits, int n, char*& begin, char*& end) {
  const char* first = begin;
  const char* last = end;
  const bool matched = Walk(text, pattern, digits, n, &first, &last);
  // Each pointer is either the caller's own or a position in `text`, which is writable.
  begin = const_cast<char*>(first);
  end = const_cast<char*>(last);
  return matched;
}

}  // namespace

bool WildCmp(char* text, const char* pattern, int n, char*& begin, char*& end) {
  return Capture(text, pattern, false, n, begin, end);
}

bool WildDigit(const char* text, const char* pattern) {
  return Walk(text, pattern, true, -1, nullptr, nullptr);
}

bool WildDigit(char* text, const char* pattern, int n, char*& begin, char*& end) {
  return Capture(text, pattern, true, n, begin, end);
}
