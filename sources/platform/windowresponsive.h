// Keeping the window responsive during a long draw on the frame thread.
//
// A draw that waits for data (the forced full-resolution draw) calls this between its passes.
// On this platform it does nothing: the window system keeps a busy window alive on its own,
// and pumping the window's events here would run input callbacks in the middle of a draw.
// Thread safety: any thread.
#pragma once

namespace Platform {

inline void KeepWindowResponsive() {}

}  // namespace Platform
