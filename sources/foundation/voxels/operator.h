// Reader filters: lazy volume sources that read the same box from the sources they wrap and
// transform each block with the matching Raster operation (combine, extract, invert,
// convert, linear transform). Filters nest, since each wraps any IReader.
//
// `Operator` forwards size, frame count, data type, channel count, arbitrary-read support
// and the display hints to its first source; everything else keeps the interface's
// defaults (voxel size (1, 1, 1), one resolution layer, generic channel names, its own
// channel list that reads ignore). The filters check nothing themselves: the Raster
// operations report mismatched blocks.
// Ownership: a filter keeps its sources alive; copies share them.
// Thread safety: as the wrapped sources.
#pragma once

#include "foundation/voxels/readers/ireader.h"

class Operator : public IReader {
 public:
  explicit Operator(IReaderPtr source) : m_source(std::move(source)) {}
  // A copy starts with an empty channel list; assignment copies it.
  Operator(const Operator& other) : IReader(), m_source(other.m_source) {}
  Operator& operator=(const Operator& other) = default;
  ~Operator() override = default;

  using IReader::ReadBlock;
  glm::ivec3 GetSize() const override { return m_source->GetSize(); }
  int GetFrameCount() const override { return m_source->GetFrameCount(); }
  ProjectIO::DataType GetDataType() const override { return m_source->GetDataType(); }
  ProjectIO::Channels GetChannelsCount() const override { return m_source->GetChannelsCount(); }
  bool HasSupportOfArbitraryReads() const override { return m_source->HasSupportOfArbitraryReads(); }
  std::string GetWindowString() const override { return m_source->GetWindowString(); }
  std::string GetContrastString() const override { return m_source->GetContrastString(); }
  OpticalModel GetDefaultOpticalModel() const override { return m_source->GetDefaultOpticalModel(); }

 protected:
  IReaderPtr m_source;
};

class ChannelCombiner2 : public Operator {
 public:
  ChannelCombiner2(IReaderPtr a, IReaderPtr b) : Operator(std::move(a)), m_b(std::move(b)) {}
  ~ChannelCombiner2() override = default;
  using Operator::ReadBlock;
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;
  ProjectIO::Channels GetChannelsCount() const override;

 private:
  IReaderPtr m_b;
};

class ChannelCombiner3 : public Operator {
 public:
  ChannelCombiner3(IReaderPtr a, IReaderPtr b, IReaderPtr c)
      : Operator(std::move(a)), m_b(std::move(b)), m_c(std::move(c)) {}
  ~ChannelCombiner3() override = default;
  using Operator::ReadBlock;
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;
  ProjectIO::Channels GetChannelsCount() const override;

 private:
  IReaderPtr m_b, m_c;
};

class ChannelCombiner4 : public Operator {
 public:
  ChannelCombiner4(IReaderPtr a, IReaderPtr b, IReaderPtr c, IReaderPtr d)
      : Operator(std::move(a)), m_b(std::move(b)), m_c(std::move(c)), m_d(std::move(d)) {}
  ~ChannelCombiner4() override = default;
  using Operator::ReadBlock;
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;
  ProjectIO::Channels GetChannelsCount() const override;

 private:
  IReaderPtr m_b, m_c, m_d;
};

class ChannelExtracter : public Operator {
 public:
  ChannelExtracter(IReaderPtr source, int channel) : Operator(std::move(source)), m_channel(channel) {}
  ~ChannelExtracter() override = default;
  using Operator::ReadBlock;
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;
  ProjectIO::Channels GetChannelsCount() const override { return ProjectIO::SingleChannel; }

 private:
  int m_channel;
};

class ColorInverse : public Operator {
 public:
  explicit ColorInverse(IReaderPtr source) : Operator(std::move(source)) {}
  ~ColorInverse() override = default;
  using Operator::ReadBlock;
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;
};

class ConverterTo16Bit : public Operator {
 public:
  explicit ConverterTo16Bit(IReaderPtr source) : Operator(std::move(source)) {}
  ~ConverterTo16Bit() override = default;
  using Operator::ReadBlock;
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;
  ProjectIO::DataType GetDataType() const override { return ProjectIO::UINT16; }
};

class ConverterToFloat : public Operator {
 public:
  explicit ConverterToFloat(IReaderPtr source) : Operator(std::move(source)) {}
  ~ConverterToFloat() override = default;
  using Operator::ReadBlock;
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;
  ProjectIO::DataType GetDataType() const override { return ProjectIO::FLOAT; }
};

class ConvertorTo8Bit : public Operator {
 public:
  explicit ConvertorTo8Bit(IReaderPtr source) : Operator(std::move(source)) {}
  ~ConvertorTo8Bit() override = default;
  using Operator::ReadBlock;
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;
  ProjectIO::DataType GetDataType() const override { return ProjectIO::UINT8; }
};

class LinearTransform : public Operator {
 public:
  LinearTransform(IReaderPtr source, float a, float b) : Operator(std::move(source)), m_a(a), m_b(b) {}
  ~LinearTransform() override = default;
  using Operator::ReadBlock;
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;

 private:
  float m_a, m_b;
};

// Each wraps the arguments' underlying sources (DataProvider::GetReader) in a new filter;
// an argument without a source gives a provider without one (neutral answers).
DataProvider Combine2(DataProvider a, DataProvider b);
DataProvider Combine3(DataProvider a, DataProvider b, DataProvider c);
DataProvider Combine4(DataProvider a, DataProvider b, DataProvider c, DataProvider d);
DataProvider ExtractChannel(DataProvider source, int channel);
DataProvider Invert(DataProvider source);
DataProvider ConvertTo8Bit(DataProvider source);
DataProvider ConvertTo16Bit(DataProvider source);
DataProvider ConvertToFloat(DataProvider source);
DataProvider ApplyTransform(DataProvider source, float a, float b);
