/* The reader filters: sources that read the same block from the sources they wrap and
 * transform it, and the functions that put one in front of a provider's source. A filter
 * holds its own reference to its sources; the host treats it as a filter, not as a source
 * (no upcast). A filter function given a provider without a source answers one without a
 * source.
 */

%{
#include "foundation/voxels/operator.h"
%}

class ChannelCombiner2 {
 public:
  ChannelCombiner2(IReaderPtr a, IReaderPtr b);
  virtual ~ChannelCombiner2();
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  ProjectIO::Channels GetChannelsCount() const;
};

class ChannelCombiner3 {
 public:
  ChannelCombiner3(IReaderPtr a, IReaderPtr b, IReaderPtr c);
  virtual ~ChannelCombiner3();
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  ProjectIO::Channels GetChannelsCount() const;
};

class ChannelCombiner4 {
 public:
  ChannelCombiner4(IReaderPtr a, IReaderPtr b, IReaderPtr c, IReaderPtr d);
  virtual ~ChannelCombiner4();
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  ProjectIO::Channels GetChannelsCount() const;
};

class ChannelExtracter {
 public:
  ChannelExtracter(IReaderPtr source, int channel);
  virtual ~ChannelExtracter();
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  ProjectIO::Channels GetChannelsCount() const;
};

class ColorInverse {
 public:
  ColorInverse(IReaderPtr source);
  virtual ~ColorInverse();
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
};

class ConverterTo16Bit {
 public:
  ConverterTo16Bit(IReaderPtr source);
  virtual ~ConverterTo16Bit();
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  ProjectIO::DataType GetDataType() const;
};

class ConverterToFloat {
 public:
  ConverterToFloat(IReaderPtr source);
  virtual ~ConverterToFloat();
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  ProjectIO::DataType GetDataType() const;
};

class ConvertorTo8Bit {
 public:
  ConvertorTo8Bit(IReaderPtr source);
  virtual ~ConvertorTo8Bit();
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  ProjectIO::DataType GetDataType() const;
};

class LinearTransform {
 public:
  LinearTransform(IReaderPtr source, float scale, float offset);
  virtual ~LinearTransform();
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
};

DataProvider Combine2(DataProvider a, DataProvider b);
DataProvider Combine3(DataProvider a, DataProvider b, DataProvider c);
DataProvider Combine4(DataProvider a, DataProvider b, DataProvider c, DataProvider d);
DataProvider ExtractChannel(DataProvider source, int channel);
DataProvider ConvertTo8Bit(DataProvider source);
DataProvider ConvertTo16Bit(DataProvider source);
DataProvider ConvertToFloat(DataProvider source);
DataProvider Invert(DataProvider source);
DataProvider ApplyTransform(DataProvider source, float scale, float offset);
