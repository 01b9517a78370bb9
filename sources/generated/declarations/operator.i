/* The reader filters: sources that read the same block from the sources they wrap and
 * transform it, and the functions that put one in front of a provider's source. A filter
 * holds its own reference to its sources; the host treats it as a filter, not as a source
 * (no upcast). A filter function given a provider without a source answers one without a
 * source.
 */

%{
#include "foundation/voxels/operator.h"
%}

#ifdef SWIGPYTHON
// For Python a filter is also a source: the interface's answers that every filter forwards
// to its first source. The filters below derive from it there.
%nodefaultctor Operator;
class Operator : public IReader {
 public:
  virtual ~Operator();
  glm::ivec3 GetSize() const;
  int GetFrameCount() const;
  ProjectIO::DataType GetDataType() const;
  ProjectIO::Channels GetChannelsCount() const;
  bool HasSupportOfArbitraryReads() const;
  std::string GetWindowString() const;
  std::string GetContrastString() const;
  IReader::OpticalModel GetDefaultOpticalModel() const;
};
#define OV_FILTER_BASE : public Operator
#else
#define OV_FILTER_BASE
#endif

class LinearTransform OV_FILTER_BASE {
 public:
  LinearTransform(IReaderPtr source, float scale, float offset);
  virtual ~LinearTransform();
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
};

class ConvertorTo8Bit OV_FILTER_BASE {
 public:
  ConvertorTo8Bit(IReaderPtr source);
  virtual ~ConvertorTo8Bit();
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  ProjectIO::DataType GetDataType() const;
};

class ConverterTo16Bit OV_FILTER_BASE {
 public:
  ConverterTo16Bit(IReaderPtr source);
  virtual ~ConverterTo16Bit();
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  ProjectIO::DataType GetDataType() const;
};

class ConverterToFloat OV_FILTER_BASE {
 public:
  ConverterToFloat(IReaderPtr source);
  virtual ~ConverterToFloat();
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  ProjectIO::DataType GetDataType() const;
};

class ChannelCombiner2 OV_FILTER_BASE {
 public:
  ChannelCombiner2(IReaderPtr a, IReaderPtr b);
  virtual ~ChannelCombiner2();
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  ProjectIO::Channels GetChannelsCount() const;
};

class ChannelCombiner3 OV_FILTER_BASE {
 public:
  ChannelCombiner3(IReaderPtr a, IReaderPtr b, IReaderPtr c);
  virtual ~ChannelCombiner3();
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  ProjectIO::Channels GetChannelsCount() const;
};

class ChannelCombiner4 OV_FILTER_BASE {
 public:
  ChannelCombiner4(IReaderPtr a, IReaderPtr b, IReaderPtr c, IReaderPtr d);
  virtual ~ChannelCombiner4();
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  ProjectIO::Channels GetChannelsCount() const;
};

class ChannelExtracter OV_FILTER_BASE {
 public:
  ChannelExtracter(IReaderPtr source, int channel);
  virtual ~ChannelExtracter();
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  ProjectIO::Channels GetChannelsCount() const;
};

class ColorInverse OV_FILTER_BASE {
 public:
  ColorInverse(IReaderPtr source);
  virtual ~ColorInverse();
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
};

DataProvider ConvertTo8Bit(DataProvider source);
DataProvider ConvertTo16Bit(DataProvider source);
DataProvider ConvertToFloat(DataProvider source);
DataProvider Invert(DataProvider source);
DataProvider ApplyTransform(DataProvider source, float scale, float offset);
DataProvider Combine2(DataProvider a, DataProvider b);
DataProvider Combine3(DataProvider a, DataProvider b, DataProvider c);
DataProvider Combine4(DataProvider a, DataProvider b, DataProvider c, DataProvider d);
DataProvider ExtractChannel(DataProvider source, int channel);
