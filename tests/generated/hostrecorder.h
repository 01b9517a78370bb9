// Test helper: stands in for the managed host's side of the exports. It registers recording
// callbacks for the three host exception tables and the string callback, and keeps every
// call they receive, so tests can check exactly what an export raised and which strings it
// handed over.
//
// The callbacks are process-wide (the exports keep one table), so one recorder at a time.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

extern "C" {
using OvHostExceptionCallback = void (*)(const char* message);
using OvHostArgumentCallback = void (*)(const char* message, const char* paramName);
using OvHostStringCallback = char* (*)(const char* text);
void SWIGRegisterExceptionCallbacks_libOrvanta(
    OvHostExceptionCallback application, OvHostExceptionCallback arithmetic,
    OvHostExceptionCallback divideByZero, OvHostExceptionCallback indexOutOfRange,
    OvHostExceptionCallback invalidCast, OvHostExceptionCallback invalidOperation,
    OvHostExceptionCallback io, OvHostExceptionCallback nullReference,
    OvHostExceptionCallback outOfMemory, OvHostExceptionCallback overflow,
    OvHostExceptionCallback system);
void SWIGRegisterExceptionArgumentCallbacks_libOrvanta(OvHostArgumentCallback argument,
                                                       OvHostArgumentCallback argumentNull,
                                                       OvHostArgumentCallback argumentOutOfRange);
void SWIGRegisterStringCallback_libOrvanta(OvHostStringCallback callback);
// A host callback object and the delegates a host connects to its five operations.
using OvDelegate = void (*)();
using OvTextDelegate = void (*)(const char*);
using OvIntDelegate = void (*)(int);
using OvFloatDelegate = void (*)(float);
void* CSharp_new_CSharpCallback();
void CSharp_delete_CSharpCallback(void* callback);
void CSharp_CSharpCallback_director_connect(void* callback, OvDelegate perform,
                                            OvTextDelegate text, OvIntDelegate number,
                                            OvFloatDelegate fraction, OvDelegate cancel);
}

namespace OvTest {

// One raised host exception. `kind` is "argument", "null", "range" or, for the exception
// table, "exception:<code>"; a null message or parameter name stays empty (nullopt).
struct HostException {
  std::string kind;
  std::optional<std::string> message;
  std::optional<std::string> paramName;
};

class HostRecorder {
 public:
  // Registers the recording callbacks and clears what was recorded.
  HostRecorder() {
    Clear();
    SWIGRegisterExceptionCallbacks_libOrvanta(&Code<0>, &Code<1>, &Code<2>, &Code<3>, &Code<4>,
                                              &Code<5>, &Code<6>, &Code<7>, &Code<8>, &Code<9>,
                                              &Code<10>);
    SWIGRegisterExceptionArgumentCallbacks_libOrvanta(&Argument, &ArgumentNull,
                                                      &ArgumentOutOfRange);
    SWIGRegisterStringCallback_libOrvanta(&String);
  }

  static std::vector<HostException>& Exceptions() {
    static std::vector<HostException> exceptions;
    return exceptions;
  }
  // Every text handed to the string callback, in order.
  static std::deque<std::string>& Strings() {
    static std::deque<std::string> strings;
    return strings;
  }
  static void Clear() {
    Exceptions().clear();
    Strings().clear();
  }
  // The message (without one, the parameter name) of the one exception raised since the
  // last Clear when it is of `kind`; empty when none or several were raised.
  static std::string OnlyRaised(const std::string& kind) {
    const std::vector<HostException>& raised = Exceptions();
    if (raised.size() != 1 || raised[0].kind != kind) return "";
    return raised[0].message ? *raised[0].message : raised[0].paramName.value_or("");
  }
  // The same for the one null exception.
  static std::string RaisedNull() { return OnlyRaised("null"); }

 private:
  static std::optional<std::string> Text(const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
  }
  template <int code>
  static void Code(const char* message) {
    Exceptions().push_back({"exception:" + std::to_string(code), Text(message), std::nullopt});
  }
  static void Argument(const char* message, const char* paramName) {
    Exceptions().push_back({"argument", Text(message), Text(paramName)});
  }
  static void ArgumentNull(const char* message, const char* paramName) {
    Exceptions().push_back({"null", Text(message), Text(paramName)});
  }
  static void ArgumentOutOfRange(const char* message, const char* paramName) {
    Exceptions().push_back({"range", Text(message), Text(paramName)});
  }
  // The host's "string" is the address of our stored copy (a deque never moves elements);
  // a null text stays null.
  static char* String(const char* text) {
    if (!text) return nullptr;
    Strings().emplace_back(text);
    return Strings().back().data();
  }
};

// Exactly one argument-null exception with `message` was raised since the last Clear; clears.
inline void ExpectRaisedNull(const std::string& message) {
  ASSERT_EQ(HostRecorder::Exceptions().size(), 1u);
  EXPECT_EQ(HostRecorder::Exceptions()[0].kind, "null");
  EXPECT_EQ(HostRecorder::Exceptions()[0].message, message);
  HostRecorder::Clear();
}

}  // namespace OvTest
