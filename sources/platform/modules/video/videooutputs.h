// The video module's entries, one file per output (mp3output.cpp, mp4output.cpp), gathered
// into the table by videomodule.cpp. Contracts: videomodule.h.
#pragma once

#include <string>
#include <utility>

#include "platform/modules/video/videomodule.h"

namespace VideoModule {

Mp3Output* OpenMp3(const Mp3Settings& settings, Status* status);
Status EncodeMp3(Mp3Output* output, const int16_t* samples, size_t count);
Status EncodeMp3Rest(Mp3Output* output);
Status DrainMp3(Mp3Output* output);
int64_t Mp3SamplesEncoded(const Mp3Output* output);
void CloseMp3(Mp3Output* output, bool finish);

Mp4Output* OpenMp4(const Mp4Settings& settings, Status* status);
Mp4Facts GetMp4Facts(const Mp4Output* output);
Status EncodeMp4Picture(Mp4Output* output, const uint8_t* rows, int stride, int64_t pts);
Status EncodeMp4Audio(Mp4Output* output, const uint8_t* samples);
Status DrainMp4(Mp4Output* output, bool audio);
void CloseMp4(Mp4Output* output);

// A step that failed: `text` reported with `kind`.
inline Status Failure(Status::Kind kind, std::string text = {}) { return Status{kind, std::move(text)}; }

}  // namespace VideoModule
