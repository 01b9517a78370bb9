/*
 * Takes one recording at a time from a free file name to a closed MP3 file. StartRecording opens
 * the video module's encoder through Setup, EncodeAudio feeds it while m_state is 1, and
 * StopRecording flushes, drains and closes it. State 1 implies a live m_output, which is why the
 * encoding calls use it without a test of their own.
 */
#include "audio/audiorecorder.h"

#include <boost/filesystem.hpp>
#include <cstdio>

#include "platform/videoencoders.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"
#include "qfframework/qffilesystem/qffilesystem.h"

namespace {

constexpr int kRecorderSampleRate = 12000;
// The highest bit rate of MPEG-2.5 layer III, the MP3 form at 12,000 Hz.
constexpr int64_t kRecorderBitRate = 64000;

// The first of "<stem>.mp3", "<stem>_2.mp3", "<stem>_3.mp3"... that does not exist.
std::string RecorderFreeName(const boost::filesystem::path& folder, const std::string& stem) {
  boost::system::error_code error;
  boost::filesystem::path name = folder / (stem + ".mp3");
  // With "a.mp3" and "a_2.mp3" present, n = 2 tries "a_2", n = 3 tries "a_3", and "a_3.mp3" is
  // returned. The error overload of `exists` answers false on failure, so an unreadable folder
  // ends the loop.
  for (int n = 2; boost::filesystem::exists(name, error); ++n)
    name = folder / (stem + "_" + std::to_string(n) + ".mp3");
  return name.string();
}

// A failed step of the encoder is a broken expectation: the recording goes on.
void ReportStep(const VideoModule::Status& status) {
  // Text in the status means failure. It goes through "%s" so that a percent sign in it is not
  // read as a format.
  OVASSERT(status.text.empty(), "%s", status.text.c_str());
}

}  // namespace

AudioRecorder::~AudioRecorder() {
  // A running recording is finished properly first; Release then finds m_output null and does
  // nothing.
  if (m_state == 1) StopRecording();
  Release();
}

void AudioRecorder::StartRecording() {
  if (m_state == 1) return;
  if (m_recordingFolder.empty())
    m_recordingFolder = QF::FileSystem::GetAbsolutePath(QF::FileSystem::GenDateTimeSecStr(),
                                                        QF::Location::UserMusic)
                            .string();
  boost::system::error_code error;
  boost::filesystem::create_directories(m_recordingFolder, error);
  m_fileName = RecorderFreeName(m_recordingFolder, QF::FileSystem::GenDateTimeSecStr());
  m_samplesEncoded = 0;
  if (!Setup()) {
    Release();
    return;
  }
  m_state = 1;
}

bool AudioRecorder::Setup() {
  const VideoModule::Table* video = Platform::VideoEncoders();
  if (!video) {
    PrintFunc(2, "Could not record %s: %s is not available", m_fileName.c_str(),
              Platform::kVideoModuleFile);
    return false;
  }
  VideoModule::Status status;
  m_output = video->openMp3({m_fileName, kRecorderSampleRate, kRecorderBitRate}, &status);
  ReportStep(status);
  return m_output != nullptr;
}

void AudioRecorder::EncodeAudio(const int16_t* samples, uint64_t byteCount) {
  if (m_state != 1 || !samples) return;
  const VideoModule::Table* video = Platform::VideoEncoders();
  // Bytes to 16-bit samples: 2,708 bytes are 1,354 samples.
  ReportStep(video->encodeMp3(m_output, samples, size_t(byteCount / 2)));
  m_samplesEncoded = video->mp3SamplesEncoded(m_output);
}

void AudioRecorder::StopRecording() {
  if (m_state != 1) return;
  const VideoModule::Table* video = Platform::VideoEncoders();
  ReportStep(video->encodeMp3Rest(m_output));
  ReportStep(video->drainMp3(m_output));
  // The count is read after the drain and before closeMp3, while the output still exists.
  m_samplesEncoded = video->mp3SamplesEncoded(m_output);
  video->closeMp3(m_output, true);
  m_output = nullptr;
  m_state = 0;
}

void AudioRecorder::Release() {
  if (m_output) Platform::VideoEncoders()->closeMp3(m_output, false);
  m_output = nullptr;
}

std::vector<std::string> AudioRecorder::GetRecordingFiles() const {
  std::vector<std::string> names;
  if (!m_recordingFolder.empty()) QF::FileSystem::GetFileList(m_recordingFolder + "/*", names);
  return names;
}
