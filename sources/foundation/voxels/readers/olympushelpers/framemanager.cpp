/*
 * Asks the library for one image on construction, copies rectangles of its samples out on request
 * and hands the image back on destruction. Library work goes through Idal::Call, where 0 means
 * success. A refused image leaves the handle at 0, which makes reads return 0 and the destructor
 * do nothing.
 */
#include "foundation/voxels/readers/olympushelpers/framemanager.h"

#include <algorithm>

#include "printfunc.h"

using Platform::Idal;
using Platform::IdalLibrary;

FrameManager::FrameManager(Handle accessor, Handle area, const std::u16string& imageChannelId,
                           const std::vector<Platform::IdalTypes::AxisPosition>& positions)
    : m_accessor(accessor), m_area(area), m_channelId(imageChannelId), m_positions(positions) {
  if (Idal::Call([&](IdalLibrary& l) {
        return l.GetImage(m_accessor, m_area, m_channelId, m_positions.data(),
                          int(m_positions.size()), &m_hImage);
      }) != 0)
    m_hImage = 0;
}

FrameManager::~FrameManager() {
  if (m_hImage) Idal::Call([&](IdalLibrary& l) { return l.ReleaseImage(m_accessor, m_hImage); });
}

uint64_t FrameManager::GetImageBody(const Platform::IdalTypes::Rect& rect, uint64_t maxBytes,
                                    std::vector<uint8_t>& body) {
  if (!m_hImage) return 0;
  uint64_t size = 0;
  // The null buffer makes this a size query; the second call fills a body of that size.
  int code = Idal::Call([&](IdalLibrary& l) {
    return l.GetImageBody(m_accessor, m_hImage, rect, nullptr, 0, &size);
  });
  if (code != 0) {
    PrintFunc(1, "Error:GetImageBody: error code: %d", code);
    return 0;
  }
  if (size == 0 || size > maxBytes) return 0;
  body.resize(size_t(size));
  uint64_t filled = size;
  code = Idal::Call([&](IdalLibrary& l) {
    return l.GetImageBody(m_accessor, m_hImage, rect, body.data(), size, &filled);
  });
  if (code != 0) {
    PrintFunc(1, "Error:GetImageBody: error code: %d", code);
    return 0;
  }
  // Keeps the reported count within the body's length.
  return std::min(filled, size);
}
