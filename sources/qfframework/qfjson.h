// JSON text read into a `Json::Value` without JsonCpp's exceptions.
//
// JsonCpp's reader throws `Json::RuntimeError` when a document nests deeper than its stack
// limit and could throw on anything its authors add; text from files, replies, settings and
// peers must never end the process that way. `ParseJson` is the one way the engine reads
// JSON text: it catches every exception, refuses nesting deeper than `kMaxJsonDepth` (no
// document the engine reads comes near it, and every recursive walk over the value, its
// copy and its destruction included, stays shallow), and on any failure leaves `out` null
// with a one-line reason.
// Comments are allowed and dropped; everything else is JsonCpp's default reading (a root of
// any type, text after the value ignored).
// Thread safety: any thread; nothing is shared.
#pragma once

#include <string>

#include <json/value.h>

namespace QF {

constexpr int kMaxJsonDepth = 256;

// True with the document in `out`; false (`out` null, `reason` set when given, without a
// trailing line feed) for text that is not JSON or nests deeper than `kMaxJsonDepth`.
bool ParseJson(const char* begin, const char* end, Json::Value& out, std::string* reason = nullptr);
bool ParseJson(const std::string& text, Json::Value& out, std::string* reason = nullptr);

}  // namespace QF
