// What the Olympus reader reads of one area of an Olympus file through the image access
// library (platform/olympus/idal.h): the image size, the axes, the channels, the imaging
// regions of interest, and from them the selector of one image.
//
// Every function reads afresh and releases the properties it asked for; a property the
// library does not give leaves the defaults (zeros, empty lists).
// Thread safety: the library calls run under the library's own mutex; the functions keep no
// state.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/olympus/idal.h"

struct OlympusAxisInfo {
  double start = 0.0;
  double end = 0.0;
  double step = 0.0;
  // The number of positions on the axis.
  int maxSize = 0;
};
// By axis name ("ZSTACK", "TIMELAPSE", "LAMBDA", ...).
using OlympusAxisTable = std::map<std::u16string, OlympusAxisInfo>;

struct OlympusChannelInfo {
  // The enabled channels, in the library's order: the file's channels.
  std::vector<std::u16string> enabledIds;
  // Per enabled channel, the image channels that hold its data.
  std::vector<std::vector<std::u16string>> imageChannelIds;
  // Per image channel met, its name (when it has one) and its bytes per sample.
  std::vector<std::u16string> names;
  std::vector<int> depths;
};

struct OlympusRoiInfo {
  std::vector<std::u16string> types;
};

using OlympusHandle = Platform::IdalTypes::Handle;

// (width, height); (0, 0) when the area has no size.
glm::ivec2 ReadOlympusImageSize(OlympusHandle accessor, OlympusHandle area);
OlympusAxisTable ReadOlympusAxes(OlympusHandle accessor, OlympusHandle area);
OlympusChannelInfo ReadOlympusChannelInfo(OlympusHandle accessor, OlympusHandle area);
OlympusRoiInfo ReadImagingRois(OlympusHandle accessor, OlympusHandle area);

// The image selector for lambda index `lambda`, Z index `z` and frame `frame`: the region
// types decide first (point regions: time only; mapping regions: Z when the area has a Z
// stack, then time; line regions without a lambda axis: whichever of Z and time the area
// has), otherwise lambda, Z and time each when their axis has positions, and time alone when
// none has.
std::vector<Platform::IdalTypes::AxisPosition> MakeAxisPositions(const OlympusRoiInfo& rois,
                                                                 const OlympusAxisTable& axes,
                                                                 int lambda, int z, int frame);
