#include "sphinxvoicecontroller/audiosource.h"

#include <sphinxbase/ad.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace VoiceCmd {

bool SphinxAudioSource::Open(int32_t samplesPerSecond) {
  Close();
  m_device = ad_open_sps(samplesPerSecond);
  if (!m_device) return false;
  if (ad_start_rec(m_device) < 0) {
    Close();
    return false;
  }
  return true;
}

int32_t SphinxAudioSource::Read(int16_t* out, int32_t max) {
  return m_device ? ad_read(m_device, out, max) : -1;
}

void SphinxAudioSource::Close() {
  if (!m_device) return;
  ad_close(m_device);
  m_device = nullptr;
}

namespace {

uint32_t AudioSourceLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t AudioSourceLE16(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}

}  // namespace

bool WavFileAudioSource::ReadWav(const std::string& path, int32_t rate, std::vector<int16_t>& out) {
  out.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return false;
  bool formatOk = false;
  // Chunks: a four-byte id, a 32-bit size, the body padded to an even length.
  for (uint64_t at = 12; at + 8 <= bytes.size();) {
    const uint8_t* chunk = bytes.data() + at;
    const uint64_t size = AudioSourceLE32(chunk + 4);
    if (size > bytes.size() - at - 8) return false;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) return false;
      formatOk = AudioSourceLE16(chunk + 8) == 1 && AudioSourceLE16(chunk + 10) == 1 &&
                 int32_t(AudioSourceLE32(chunk + 12)) == rate && AudioSourceLE16(chunk + 22) == 16;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!formatOk) return false;
      out.resize(size / 2);
      std::memcpy(out.data(), chunk + 8, out.size() * 2);
      return true;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

bool WavFileAudioSource::Open(int32_t samplesPerSecond) {
  if (!ReadWav(m_path, samplesPerSecond, m_samples)) return false;
  m_rate = samplesPerSecond;
  m_delivered = 0;
  m_start = std::chrono::steady_clock::now();
  m_lastSampleTime = {};
  m_open = true;
  return true;
}

int32_t WavFileAudioSource::Read(int16_t* out, int32_t max) {
  if (!m_open) return -1;
  const auto now = std::chrono::steady_clock::now();
  const uint64_t arrived =
      uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now - m_start).count()) *
      uint64_t(m_rate) / 1000000u;
  const int32_t count =
      int32_t(std::min<uint64_t>(arrived - m_delivered, uint64_t(std::max(max, 0))));
  for (int32_t i = 0; i < count; ++i) {
    const uint64_t at = m_delivered + uint64_t(i);
    out[i] = at < m_samples.size() ? m_samples[at] : int16_t(0);
  }
  const bool hadLast = m_delivered >= m_samples.size();
  m_delivered += uint64_t(count);
  if (!hadLast && m_delivered >= m_samples.size()) m_lastSampleTime = now;
  return count;
}

}  // namespace VoiceCmd
