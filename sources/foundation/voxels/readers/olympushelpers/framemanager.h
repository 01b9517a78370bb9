// FrameManager: one image of an Olympus area, chosen by image channel and axis positions,
// held for as long as the manager lives.
// Ownership: releases the library's image when it goes.
// Thread safety: one thread at a time; the library calls run under the library's mutex.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/olympus/idal.h"

class FrameManager {
 public:
  using Handle = Platform::IdalTypes::Handle;
  // Asks the library for the image; `HasImage` tells whether it gave one.
  FrameManager(Handle accessor, Handle area, const std::u16string& imageChannelId,
               const std::vector<Platform::IdalTypes::AxisPosition>& positions);
  ~FrameManager();
  FrameManager(const FrameManager&) = delete;
  FrameManager& operator=(const FrameManager&) = delete;

  bool HasImage() const { return m_hImage != 0; }
  // The samples of `rect` into `body` (its memory reused from call to call); the byte count
  // the library gave, or 0 when it gave nothing or reported an error (logged). A body larger
  // than `maxBytes` is not fetched.
  uint64_t GetImageBody(const Platform::IdalTypes::Rect& rect, uint64_t maxBytes,
                        std::vector<uint8_t>& body);

 private:
  Handle m_accessor;
  Handle m_area;
  std::u16string m_channelId;
  std::vector<Platform::IdalTypes::AxisPosition> m_positions;
  Handle m_hImage = 0;
};
