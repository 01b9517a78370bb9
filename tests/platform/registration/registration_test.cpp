/*
 * Hands an empty image to five registration operations and expects the same std::runtime_error
 * text from each, with no file written by the refused Write.
 */
#include "platform/registration/registration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace Reg = Platform::Registration;

TEST(Registration, AnEmptyImageIsRefusedByEveryOperation) {
  const Reg::Image empty;
  Reg::Run run;
  const std::string path =
      (std::filesystem::temp_directory_path() / "ov-never-written.mha").string();
  const std::vector<std::function<void()>> operations = {
      [&] { Reg::ShiftSigned(empty); }, [&] { Reg::Cast(empty); },
      [&] { Reg::Rescale(empty, 0.0, 1.0); }, [&] { Reg::Write(empty, path); },
      [&] { Reg::Register(empty, empty, run); }};
  // Another exception type would leave the test body, failing it and skipping the remaining
  // operations.
  for (const auto& operation : operations) {
    try {
      operation();
      ADD_FAILURE() << "an empty image was taken";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "the image is empty");
    }
  }
  // The path is fixed, so a leftover file there would fail this too.
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
