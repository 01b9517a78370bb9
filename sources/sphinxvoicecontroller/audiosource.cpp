/*
 * Plays a WAV file's samples at the pace of a clock, so that a reader sees them arrive as if live.
 * Open reads the whole file into memory, checks its chunks and ends in Restart, which zeroes the
 * counters and sets the start time. Read works out from the time since then how many samples are
 * due, and pads with zeros once the file runs out.
 */
#include "sphinxvoicecontroller/audiosource.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace VoiceCmd {

namespace {

// Each byte is widened before its shift: p[3] << 24 on a plain int could overflow. Bytes 80 3E 00
// 00 give 16000.
uint32_t AudioSourceLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t AudioSourceLE16(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}

}  // namespace

WavFileAudioSource::WavFileAudioSource(std::string path, double speed)
    : m_path(std::move(path)), m_speed(speed) {}

bool WavFileAudioSource::Open(int sampleRate) {
  std::ifstream in(m_path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return false;
  bool format = false;
  // Chunks: 4-byte id, 4-byte size, the body padded to an even length; every size is checked
  // against what is left.
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = AudioSourceLE32(bytes.data() + at + 4);
    const size_t body = at + 8;
    // The loop condition keeps body within the file, so this subtraction cannot wrap.
    if (size > bytes.size() - body) return false;
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
      const uint8_t* f = bytes.data() + body;
      format = AudioSourceLE16(f) == 1 && AudioSourceLE16(f + 2) == 1 &&
               int(AudioSourceLE32(f + 4)) == sampleRate && AudioSourceLE16(f + 14) == 16;
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0 && format) {
      // An odd last byte is dropped; a data chunk ahead of the format chunk is skipped.
      m_samples.resize(size / 2);
      std::memcpy(m_samples.data(), bytes.data() + body, m_samples.size() * 2);
      m_rate = sampleRate;
      Restart();
      return true;
    }
    at = body + size + (size & 1);
  }
  return false;
}

void WavFileAudioSource::Restart() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_position = 0;
  m_delivered = 0;
  m_end = 0;
  m_start = std::chrono::steady_clock::now();
}

int WavFileAudioSource::Read(int16_t* samples, int max) {
  std::lock_guard<std::mutex> lock(m_mutex);
  uint64_t due = UINT64_MAX;
  if (m_speed > 0) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    // At speed 1 and 16000 Hz, 0.25 s makes 4000 samples due; with 3000 delivered, 1000 are ready.
    due = uint64_t(seconds * m_speed * m_rate);
  }
  const uint64_t ready = due > m_delivered ? due - m_delivered : 0;
  const int count = int(std::min<uint64_t>(ready, uint64_t(std::max(max, 0))));
  const bool before = m_position < m_samples.size();
  for (int i = 0; i < count; ++i)
    samples[i] = m_position < m_samples.size() ? m_samples[m_position++] : 0;
  m_delivered += uint64_t(count);
  // True only in the call that hands out the last sample, so later silence leaves the end time
  // alone.
  if (before && m_position == m_samples.size())
    m_end = std::chrono::steady_clock::now().time_since_epoch().count();
  return count;
}

}  // namespace VoiceCmd
