// AudioRecorder: encodes microphone blocks into MP3 files under the user's music folder.
//
// One recorder per `Core`. `StartRecording` opens "<folder>/<local date and time>.mp3"; the
// folder is chosen on the first start of the run (the music folder's product folder, named
// after that start's date and time) and kept, so all recordings of a run share it. A name
// that exists already gets "_2", "_3", ... (two starts within one second would otherwise
// overwrite each other). Encoding: MP3 through FFmpeg's libmp3lame, 12,000 Hz, mono,
// signed 16-bit, 64 kb/s (at 12,000 Hz MP3 is MPEG-2.5, whose highest bit rate is 64 kb/s),
// time base 1/12,000 with the sample count as presentation time. Blocks of any length go
// through a sample queue that feeds the encoder whole frames; only the last frame, at stop,
// is short (or padded when the encoder needs whole frames), and the encoder is drained before
// the trailer, so no sample is lost.
// States: 0 idle, 1 recording. State 1 only after every setup step succeeded: a failed step
// raises its assertion (see the .cpp), frees what was made and leaves the recorder idle.
// The encoder is the video module's (platform/videoencoders.h); without the module a start
// logs an error and leaves the recorder idle. FFmpeg's own log lines go to the engine log.
// Ownership: owns the output file and the encoder. Thread safety: the frame thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace VideoModule {
struct Mp3Output;
}

class AudioRecorder {
 public:
  AudioRecorder() = default;
  ~AudioRecorder();
  AudioRecorder(const AudioRecorder&) = delete;
  AudioRecorder& operator=(const AudioRecorder&) = delete;

  // Opens a new file and enters state 1; nothing while recording.
  void StartRecording();
  // Encodes `byteCount` bytes of samples (a whole number of samples); nothing when idle.
  void EncodeAudio(const int16_t* samples, uint64_t byteCount);
  // Encodes what is queued, drains the encoder, finishes the file; state 0. Nothing when idle.
  void StopRecording();
  // The file names in the recording folder; empty before the first recording.
  std::vector<std::string> GetRecordingFiles() const;
  // Both flags at once: raised when the voice-recorder tool stopped a recording.
  std::pair<bool, bool> GetAreMenusDirty() const { return m_menusDirty; }
  void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_menusDirty = dirty; }
  int GetState() const { return m_state; }
  // The folder of this run's recordings; empty until the first start chooses it.
  const std::string& GetRecordingFolder() const { return m_recordingFolder; }
  void SetRecordingFolder(std::string folder) { m_recordingFolder = std::move(folder); }
  // The file being written, or the last one written.
  const std::string& GetCurrentFile() const { return m_fileName; }
  int64_t GetSamplesEncoded() const { return m_samplesEncoded; }

 private:
  bool Setup();
  void Release();

  VideoModule::Mp3Output* m_output = nullptr;  // the video module's encoder and file
  int64_t m_samplesEncoded = 0;
  int m_state = 0;
  std::string m_recordingFolder;
  std::string m_fileName;
  std::pair<bool, bool> m_menusDirty{false, false};
};
