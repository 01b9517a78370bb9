// NNGListener: the local IPC channel through which scripts and other programs drive the
// engine (open or create projects, connect, play presentations, shut down).
//
// So far it is created in Core's order and destroyed first (its thread reads the managers);
// the socket, its listening thread and the commands come with the IPC front end. Until then
// no socket is opened and no thread started.
// Thread safety: the frame thread creates and destroys it.
#pragma once

class Core;

class NNGListener {
 public:
  explicit NNGListener(Core*) {}
  NNGListener(const NNGListener&) = delete;
  NNGListener& operator=(const NNGListener&) = delete;
};
