// The registration's image library (libOrvantaRegistration.so, platform/enginemodule.h).
//
// ITK reads, filters and writes the images of platform/registration/registration.h in this
// module, so that only a program that registers images loads ITK. The engine keeps the rest:
// the error messages, the files' temporary names, the elastix program.
//
// Images are `Voxels` owned by the module: every entry that answers one hands its ownership
// to the caller, who gives it back with `release`. An entry never throws: a failure answers
// null (or false) with the library's description of it in `*error`.
// ITK's warnings and errors go to the function given to `setLog` (level 0 information, 1
// warning, 2 error), nowhere while none is set.
// Thread safety: every entry may be called from any thread; distinct images may be
// processed at once. `setLog` is called before any other entry.
#pragma once

#include <string>
#include <vector>

namespace Platform::RegistrationModule {

inline constexpr const char* kFileName = "libOrvantaRegistration.so";
inline constexpr const char* kEntryName = "OvRegistrationModuleTable";

// The pixel type of the files an image was read from, as Registration::Image::PixelType.
enum class PixelType { UInt8, Int8, UInt16, Int16, UInt32, Int32, Float32, Float64, Other };

// A 3-D image of 32-bit floats, or of 16-bit unsigned integers after `cast`.
struct Voxels;

struct Table {
  void (*setLog)(void (*log)(int level, const char* text));
  void (*release)(Voxels* image);

  // The files, in this order, as one image of floats, and the pixel type they held.
  // REQUIRES: `files` is not empty.
  Voxels* (*readSeries)(const std::vector<std::string>& files, PixelType* read, std::string* error);
  // One file as an image of floats.
  Voxels* (*read)(const std::string& path, std::string* error);
  // Writes the file `path` in the format of its extension.
  bool (*write)(const Voxels* image, const std::string& path, std::string* error);

  bool (*isUInt16)(const Voxels* image);
  void (*size)(const Voxels* image, int size[3]);

  // New images: 32768 added to every float; stored as 16-bit unsigned integers (truncated
  // toward zero; a copy when already so); mapped linearly from their minimum and maximum
  // onto `minimum` ... `maximum`, of the same storage type.
  Voxels* (*shiftSigned)(const Voxels* image, std::string* error);
  Voxels* (*cast)(const Voxels* image, std::string* error);
  Voxels* (*rescale)(const Voxels* image, double minimum, double maximum, std::string* error);
};

}  // namespace Platform::RegistrationModule

extern "C" __attribute__((visibility("default"))) const Platform::RegistrationModule::Table*
OvRegistrationModuleTable();
