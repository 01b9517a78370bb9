// AudioRecorder: records narration audio into a file.
//
// So far it is created in Core's order; recording comes with the audio code.
// Thread safety: the frame thread.
#pragma once


class AudioRecorder {
 public:
  AudioRecorder() = default;
  AudioRecorder(const AudioRecorder&) = delete;
  AudioRecorder& operator=(const AudioRecorder&) = delete;
};
