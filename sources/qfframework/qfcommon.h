// Constant tables shared across the engine, and the integer power.
//
// Every table is built once when the library loads and never changes afterwards; any
// thread may read them. One definition of each serves every module.
#pragma once

#include <array>
#include <glm/glm.hpp>
#include <map>
#include <string>
#include <vector>

// The seven annotation colours: names, and RGBA with each 8-bit value divided by 255.
extern const std::vector<std::string> kColorNames;  // "Red" ... "Violet"
extern const std::vector<glm::vec4> kColors;

// The label palette: colour i is (kPaletteRed[i % 24], kPaletteGreen[i % 24],
// kPaletteBlue[i % 24]), each 0-255.
extern const std::vector<int> kPaletteRed;
extern const std::vector<int> kPaletteGreen;
extern const std::vector<int> kPaletteBlue;

// The controller pointer tilt: -30 degrees about x. The fourth column of the mat4 is all
// zero, so a pose times kPointerTilt carries no translation.
extern const glm::mat4 kPointerTilt;
extern const glm::mat3 kPointerTilt3;

// +90 degrees about x: y goes to z, z to -y.
extern const glm::mat4 kYUpToZUp;

// Onion tracking series: colour ids to names (0-8, "Eraser" and "Unknown" included) and
// ids 0-6 to RGB.
extern const std::map<int, std::string> kTrackingColorNames;
extern const std::map<int, glm::ivec3> kTrackingColors;
// Point traces: colour names to ids.
extern const std::map<std::string, int> kTraceColorIds;

// DICOM value representations; a code's position is its DICOM_eType value, the last entry
// (27) standing for implicit encoding.
inline constexpr std::array<const char*, 28> kDICOMVRCodes = {
    "AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO", "LT", "OB", "OW",
    "OF", "PN", "SH", "SL", "SQ", "SS", "ST", "TM", "UI", "UL", "US", "UT", "UN", "Implicit"};

// Service defaults. The protein structure's file name is appended to the download base.
inline constexpr char kProteinDownloadBase[] = "https://files.rcsb.org/download/";
// The remote volume service's base address and access token live in the string settings
// named here, shipped (DefaultVarConfig.xml) with these defaults for open data. The token is
// a credential: sent as "Authorization: Token <token>", never logged.
inline constexpr char kRemoteVolumeServiceBaseSetting[] = "bossdbBaseUrl";
inline constexpr char kRemoteVolumeServiceBase[] = "https://api.bossdb.io/v1";
inline constexpr char kRemoteVolumeTokenSetting[] = "bossdbToken";
inline constexpr char kRemoteVolumeTokenDefault[] = "public";

// RFC 4648 Base64 alphabet.
inline constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The product's folder name under the system folders.
extern const std::wstring kProductName;

// base^exp by binary exponentiation; products wrap modulo 2^32. A negative exponent is
// reported and gives 0.
int ipow(int base, int exp);
