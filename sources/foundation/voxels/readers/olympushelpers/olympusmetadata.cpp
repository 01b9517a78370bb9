/*
 * Turns the library's named properties of an area into plain structs, and those structs into the
 * axis positions that select one image. Each read function opens a property by name, pulls its
 * values by key and lets the holder's destructor release it. Lists are read in two levels: first
 * the names or ids, then one parameterised query for each of them. MakeAxisPositions makes no
 * library calls and works only on the regions and axes read before.
 */
#include "foundation/voxels/readers/olympushelpers/olympusmetadata.h"

#include <algorithm>

namespace {

using Platform::Idal;
using Platform::IdalLibrary;
using Platform::IdalTypes::ParameterList;
using Platform::IdalTypes::PropertyValue;

// Lists of values are short (channels, axes, regions); more than this is not a property
// the reader understands.
constexpr int kMaxValues = 4096;

// A property of the area, released when it goes.
class AreaProperty {
 public:
  AreaProperty(OlympusHandle accessor, OlympusHandle area, const std::u16string& name,
               const ParameterList* parameters)
      : m_accessor(accessor) {
    if (Idal::Call([&](IdalLibrary& l) {
          return l.GetAreaProperty(accessor, area, name, parameters, &m_handle);
        }) != 0)
      m_handle = 0;
  }
  ~AreaProperty() {
    if (m_handle)
      Idal::Call([&](IdalLibrary& l) { return l.ReleaseProperty(m_accessor, m_handle); });
  }
  AreaProperty(const AreaProperty&) = delete;
  AreaProperty& operator=(const AreaProperty&) = delete;
  bool Exists() const { return m_handle != 0; }

  // The values of `key`: the count first, then that many. Returns the count query's code.
  int Values(const std::u16string& key, std::vector<PropertyValue>& values) const {
    // Callers reuse one vector for several keys, so it is emptied first; otherwise a missing
    // property would leave the previous key's values in place.
    values.clear();
    if (!m_handle) return -1;
    int count = 0;
    const int code = Idal::Call([&](IdalLibrary& l) {
      return l.GetPropertyValue(m_accessor, m_handle, key, nullptr, 0, &count);
    });
    // An empty or oversized list still hands back the query's code, which ReadOlympusChannelInfo
    // needs to tell code 1 from a plain empty list.
    if (count <= 0 || count > kMaxValues) return code;
    values.resize(size_t(count));
    int filled = 0;
    // If this second call fails, the values end up empty while the returned code is still that of
    // the count query.
    if (Idal::Call([&](IdalLibrary& l) {
          return l.GetPropertyValue(m_accessor, m_handle, key, values.data(), count, &filled);
        }) != 0)
      values.clear();
    else
      values.resize(size_t(std::clamp(filled, 0, count)));
    return code;
  }

 private:
  OlympusHandle m_accessor;
  OlympusHandle m_handle = 0;
};

const ParameterList kNoParameters;

bool HasRoi(const OlympusRoiInfo& rois, std::initializer_list<const char16_t*> types) {
  return std::any_of(rois.types.begin(), rois.types.end(), [&](const std::u16string& t) {
    return std::any_of(types.begin(), types.end(), [&](const char16_t* w) { return t == w; });
  });
}

}  // namespace

glm::ivec2 ReadOlympusImageSize(OlympusHandle accessor, OlympusHandle area) {
  AreaProperty property(accessor, area, u"ImageSize", &kNoParameters);
  std::vector<PropertyValue> values;
  property.Values(u"size", values);
  if (values.empty()) return glm::ivec2(0);
  return glm::max(glm::ivec2(values[0].integers[0], values[0].integers[1]), glm::ivec2(0));
}

OlympusAxisTable ReadOlympusAxes(OlympusHandle accessor, OlympusHandle area) {
  OlympusAxisTable table;
  std::vector<PropertyValue> names, values;
  // The temporary property lives until the end of this statement, so it is released only after the
  // names are copied out.
  AreaProperty(accessor, area, u"Axes", nullptr).Values(u"axisName", names);
  for (const PropertyValue& name : names) {
    const ParameterList parameters{{u"axisName", name.text}};
    AreaProperty info(accessor, area, u"AxisInfo", &parameters);
    // An axis without details gets no table entry, so later lookups treat it as absent rather than
    // as an axis of size 0.
    if (!info.Exists()) continue;
    OlympusAxisInfo axis;
    // The comma runs the query first and then tests its result; a key without values keeps the
    // field's default of 0.
    if (info.Values(u"start", values), !values.empty()) axis.start = values[0].number;
    if (info.Values(u"end", values), !values.empty()) axis.end = values[0].number;
    if (info.Values(u"step", values), !values.empty()) axis.step = values[0].number;
    if (info.Values(u"maxSize", values), !values.empty()) axis.maxSize = values[0].integers[0];
    table[name.text] = axis;
  }
  return table;
}

OlympusChannelInfo ReadOlympusChannelInfo(OlympusHandle accessor, OlympusHandle area) {
  OlympusChannelInfo info;
  std::vector<PropertyValue> values;
  AreaProperty(accessor, area, u"EnabledChannelIdList", &kNoParameters).Values(u"id", values);
  for (const PropertyValue& v : values) info.enabledIds.push_back(v.text);
  for (const std::u16string& id : info.enabledIds) {
    const ParameterList parameters{{u"channelId", id}};
    AreaProperty list(accessor, area, u"ImageChannelIdList", &parameters);
    std::vector<std::u16string> ids;
    // Code 1 on the count query: the channel is its own only image channel.
    if (list.Values(u"id", values) == 1) {
      // Here the enabled channel's own id serves as the image channel id.
      ids.push_back(id);
    } else {
      for (const PropertyValue& v : values) ids.push_back(v.text);
    }
    // Added even when the list is empty, so that index i here and in enabledIds means the same
    // channel.
    info.imageChannelIds.push_back(ids);
  }
  for (const std::vector<std::u16string>& ids : info.imageChannelIds) {
    for (const std::u16string& id : ids) {
      const ParameterList parameters{{u"channelId", id}};
      AreaProperty channel(accessor, area, u"ChannelInfo", &parameters);
      if (!channel.Exists()) continue;
      if (channel.Values(u"name", values), !values.empty()) info.names.push_back(values[0].text);
      channel.Values(u"depth", values);
      // An unknown depth is stored as 0.
      info.depths.push_back(values.empty() ? 0 : values[0].integers[0]);
    }
  }
  return info;
}

OlympusRoiInfo ReadImagingRois(OlympusHandle accessor, OlympusHandle area) {
  OlympusRoiInfo rois;
  std::vector<PropertyValue> ids, types;
  AreaProperty(accessor, area, u"ImagingROIList", &kNoParameters).Values(u"id", ids);
  for (const PropertyValue& id : ids) {
    const ParameterList parameters{{u"roiId", id.text}};
    AreaProperty(accessor, area, u"ImagingROIInfo", &parameters).Values(u"type", types);
    if (!types.empty()) rois.types.push_back(types[0].text);
  }
  return rois;
}

std::vector<Platform::IdalTypes::AxisPosition> MakeAxisPositions(const OlympusRoiInfo& rois,
                                                                 const OlympusAxisTable& axes,
                                                                 int lambda, int z, int frame) {
  using Position = Platform::IdalTypes::AxisPosition;
  // The first number of a position picks the axis (0 time, 1 Z, 2 lambda), the second the index
  // along it.
  const Position time{0, frame}, zPosition{1, z}, lambdaPosition{2, lambda};
  // These three test only that the axis is listed, even with maxSize 0; the general rule further
  // down also wants maxSize above 0.
  const bool hasZ = axes.count(u"ZSTACK") != 0;
  const bool hasTime = axes.count(u"TIMELAPSE") != 0;
  const bool hasLambda = axes.count(u"LAMBDA") != 0;
  // The order of these tests matters when an area has regions of several types: a point region
  // wins over a mapping region, and that over a line region.
  if (HasRoi(rois, {u"PointROI", u"MultiPointROI"})) return {time};
  if (HasRoi(rois, {u"MappingROI"}))
    return hasZ ? std::vector<Position>{zPosition, time} : std::vector<Position>{time};
  if (HasRoi(rois, {u"LineROI", u"FreeLineROI"}) && !hasLambda) {
    if (hasZ && hasTime) return {zPosition, time};
    if (hasZ) return {zPosition};
    if (hasTime) return {time};
    // Neither axis: the general rule below.
  }
  const auto counts = [&](const char16_t* name) {
    const auto found = axes.find(name);
    return found != axes.end() && found->second.maxSize > 0;
  };
  std::vector<Position> positions;
  if (counts(u"LAMBDA")) positions.push_back(lambdaPosition);
  if (counts(u"ZSTACK")) positions.push_back(zPosition);
  // With LAMBDA of maxSize 3, ZSTACK of maxSize 0 and no TIMELAPSE, only the lambda position
  // results. With no axes at all, time alone is given, so the list is never empty.
  if (counts(u"TIMELAPSE") || positions.empty()) positions.push_back(time);
  return positions;
}
