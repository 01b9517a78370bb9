// AudioRecorder: records the microphone's blocks into MP3 files in the user's music folder.
//
// State 0 idle, 1 recording. `StartRecording` chooses, on its first call, this run's
// recording folder ("<music>/Orvanta/<date and time>") and opens "<date and time>.mp3" in it
// ("_2", "_3", ... added when a file of that name exists); `EncodeAudio` takes the capture's
// blocks (16-bit mono samples at 12,000 Hz, any length); `StopRecording` pads the last frame,
// drains the encoder and writes the trailer. The encoder (libmp3lame through FFmpeg, 192 kb/s,
// time base 1/12,000, presentation time = samples so far) takes whole frames from a sample
// FIFO, so blocks that are not a multiple of its frame size lose nothing.
// A setup step that fails raises its assertion, frees what was made and leaves the recorder
// idle with no file open.
// Ownership: owns the FFmpeg contexts of the file being written. Thread safety: the frame
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVPacket;
struct AVAudioFifo;

class AudioRecorder {
 public:
  static constexpr int32_t kSampleRate = 12000;
  static constexpr int64_t kBitRate = 192000;

  AudioRecorder() = default;
  ~AudioRecorder();
  AudioRecorder(const AudioRecorder&) = delete;
  AudioRecorder& operator=(const AudioRecorder&) = delete;

  // Opens a new file and enters state 1; on a failed step (logged as an assertion) stays 0.
  // REQUIRES: state 0.
  void StartRecording();
  // Encodes `bytes` bytes of samples (an odd last byte is ignored). Nothing outside state 1.
  void EncodeAudio(const int16_t* samples, uint64_t bytes);
  // Finishes the file and returns to state 0; nothing outside state 1.
  void StopRecording();
  // The names in this run's recording folder; empty before the first recording.
  std::vector<std::string> GetRecordingFiles() const;

  int GetState() const { return m_state; }
  const std::string& GetRecordingFolder() const { return m_recordingFolder; }
  // The file being written, or the last one written.
  const std::string& GetFileName() const { return m_fileName; }
  int64_t GetSamplesEncoded() const { return m_samplesEncoded; }
  std::pair<bool, bool> GetAreMenusDirty() const { return m_menusDirty; }
  void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_menusDirty = dirty; }

 private:
  // Encodes one frame of `count` samples from the FIFO (null: drains the encoder). False on
  // a failed step (reported).
  bool EncodeFrame(int count);
  bool WritePackets();
  void Release();

  AVFormatContext* m_avFormatContext = nullptr;
  AVStream* m_audio_avstream = nullptr;
  AVCodecContext* m_codecContext = nullptr;
  AVFrame* m_audioFrame = nullptr;
  AVPacket* m_packet = nullptr;
  AVAudioFifo* m_fifo = nullptr;
  bool m_fileOpen = false;
  int64_t m_samplesEncoded = 0;
  int64_t m_lastWrittenTime = -1;
  int m_state = 0;
  std::string m_recordingFolder;
  std::string m_fileName;
  std::pair<bool, bool> m_menusDirty{false, false};
};
