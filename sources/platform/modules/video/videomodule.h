// The video module (libOrvantaVideo.so): the engine's MP3 and MP4 encoders over FFmpeg.
//
// The audio recorder writes its MP3 files and the key-frame video receiver its MP4 files
// through the two outputs below, each behind an opaque handle that the module makes at its
// open and frees at its close. Every step answers a `Status`: done, or how it went wrong with
// the text the engine reports for it (the engine decides how to report it). FFmpeg's own log
// lines reach the engine through the function handed to `setLog`. The frames, packets, sample
// queue and scratch rows of an output are made when it opens and reused for every frame.
// Ownership: the caller owns a handle from its open to its close, and closes it exactly once.
// Thread safety: a handle is used by one thread at a time; different handles and `setLog` may
// be used from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace VideoModule {

// What a step came to.
struct Status {
  enum Kind {
    kDone,
    // The step was skipped, the output goes on; `text` (if any) is a broken expectation.
    kBroken,
    // The encoder refused a frame or a packet, the output goes on; `text` is an error line.
    kRefused,
    // The output is over (it did not open, or a write failed); `text` (if any) is a broken
    // expectation.
    kFailed,
  };
  Kind kind = kDone;
  // One report a line; empty when there is nothing to tell.
  std::string text;
};

// An MP3 file: mono signed 16-bit samples in, one encoder frame at a time through a queue.
struct Mp3Settings {
  std::string path;
  int sampleRate = 12000;
  int64_t bitRate = 64000;  // bit/s
};
struct Mp3Output;

// An MP4 file: an H.264 (or HEVC) video track of RGB pictures and a mono AAC track of signed
// 16-bit samples at `sampleRate`, whose timestamps count samples.
struct Mp4Settings {
  std::string path;
  int width = 0;  // both sides even
  int height = 0;
  int frameRate = 30;
  int64_t bitRate = 0;  // the video's, bit/s
  bool hevc = false;    // HEVC without B-frames (the stereo modes) instead of H.264
  int sampleRate = 12000;
};
// What the opened encoders settled on.
struct Mp4Facts {
  int audioFrameSize = 0;  // samples an audio frame takes
  int64_t videoBitRate = 0;
  int timeBaseNum = 1;  // the video's time base
  int timeBaseDen = 1;
};
struct Mp4Output;

struct Table {
  // FFmpeg's log lines go to `log` from now on (level 0 information, 1 warning, 2 error; what
  // is finer is dropped), without their line ends. Null stops them.
  void (*setLog)(void (*log)(int level, const char* text));

  // Opens the file and writes its header. Null on failure, with `*status` saying why; what was
  // made is freed and the file closed (a file already made stays).
  Mp3Output* (*openMp3)(const Mp3Settings& settings, Status* status);
  // Queues `count` samples and encodes every whole frame queued.
  Status (*encodeMp3)(Mp3Output* output, const int16_t* samples, size_t count);
  // Encodes what is left in the queue as the last frame (short, or padded with silence when
  // the encoder takes whole frames only).
  Status (*encodeMp3Rest)(Mp3Output* output);
  // Drains the encoder into the file.
  Status (*drainMp3)(Mp3Output* output);
  // Samples handed to the encoder so far.
  int64_t (*mp3SamplesEncoded)(const Mp3Output* output);
  // Writes the trailer when `finish`, closes the file and frees `output`.
  void (*closeMp3)(Mp3Output* output, bool finish);

  // Opens the file and writes its header. Null on failure, with `*status` saying why; what was
  // made is freed and the file closed (the caller removes it).
  Mp4Output* (*openMp4)(const Mp4Settings& settings, Status* status);
  Mp4Facts (*mp4Facts)(const Mp4Output* output);
  // Encodes one picture shown at `pts` (in frames).
  // REQUIRES: `width` x `height` RGB rows of 3 bytes a pixel, the bottom row first at `rows`,
  // `stride` bytes apart, the top row ending the buffer.
  Status (*encodeMp4Picture)(Mp4Output* output, const uint8_t* rows, int stride, int64_t pts);
  // Encodes one audio frame.
  // REQUIRES: `samples` holds `Mp4Facts::audioFrameSize` samples.
  Status (*encodeMp4Audio)(Mp4Output* output, const uint8_t* samples);
  // Drains the video or the audio encoder into the file.
  Status (*drainMp4)(Mp4Output* output, bool audio);
  // Writes the trailer, closes the file and frees `output`.
  void (*closeMp4)(Mp4Output* output);
};

}  // namespace VideoModule

// The module's entry: its table, alive for the life of the process.
extern "C" __attribute__((visibility("default"))) const VideoModule::Table* OrvantaVideoModule();
