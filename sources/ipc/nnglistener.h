// NNGListener: the local IPC channel through which scripts and other programs drive the
// running engine (projects, shader settings, lists, presentations, rooms, log-in, messages,
// confetti, shutting down).
//
// A pair socket listens on the user's own address (`IPC::GetAddress`). A request is a
// little-endian 32-bit command type, the command's text and one NUL; every reply is a text and
// one NUL, and a reply of a single tab ends the command. Requests are served strictly one
// after another on the listening thread: the next is received only after the previous one's
// closing reply. Every reply goes to the connection that asked, and to no other: a reply is
// sent only while that connection is the socket's one peer (the pair socket would hand a
// reply sent while it has none to whoever connects next), and the replies of a connection
// that went are dropped. A peer that reads none of its replies for kUnreadReplies (the
// transport's buffer of them is full) is closed, so that it cannot hold the place while it
// keeps asking, and its process is turned away for kBarredFor. A connection from another user is
// closed before anything is read. The pair socket holds one peer at a time; a peer that has been
// idle (no request running, none for kIdlePeer) gives its place to the next one that connects from
// another process, so that peers that connect and say nothing (or scripts that keep their
// connections between requests) cannot keep others out for good. A process whose peer gave its
// place up that way takes no one else's for kDisplacedFor (it gets the place when it is free, as
// anyone does): idle peers that dial again at once cannot pass the place around among themselves. A
// type without a command, or a request shorter than a type and a terminator, gets only the closing
// reply. Open, listen and option failures are logged and leave the engine without the channel.
// While no peer is connected the listening endpoint is made anew every few seconds: Debian's
// nng 1.5 stops accepting for good once a connection closes in the middle of its handshake.
// Thread safety: created and destroyed on the frame thread; the listening thread is its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nng/nng.h>

#include "ipc/ipccommand.h"

class Core;

class NNGListener {
 public:
  // How long a connected peer must have been idle before a newcomer takes its place, and how
  // long its process then takes no other peer's place.
  static constexpr std::chrono::milliseconds kIdlePeer{500};
  static constexpr std::chrono::seconds kDisplacedFor{30};
  // How long a reply may wait for a peer that does not read before that peer is closed, and
  // how long its process is then turned away.
  static constexpr std::chrono::milliseconds kUnreadReplies{1000};
  static constexpr std::chrono::seconds kBarredFor{10};

  explicit NNGListener(Core* core);
  // Stops the listening thread (an idle one within one receive timeout; a running command's
  // waits end at once) and closes the socket.
  ~NNGListener();
  NNGListener(const NNGListener&) = delete;
  NNGListener& operator=(const NNGListener&) = delete;

  // The command of `type` (0 to 12), or none.
  static std::shared_ptr<IPCCommand> CreateCommand(int32_t type, Core* core);
  // Whether the socket listens (the channel is up).
  bool IsListening() const { return m_thread.joinable(); }
  // Whether a peer is connected (the pair socket refuses a second one meanwhile).
  bool HasPeer() {
    std::lock_guard<std::mutex> lock(m_pipesMutex);
    return !m_pipes.empty();
  }
  // Whether a request is being served (received and not yet closed).
  bool IsServing() {
    std::lock_guard<std::mutex> lock(m_pipesMutex);
    return m_serving;
  }

 private:
  void ListenLoop();
  // Sends `size` bytes as one message to the connection `pipe`: false, with nothing sent,
  // once that connection is gone, or when it read nothing for kUnreadReplies (it is then
  // closed).
  bool SendTo(uint32_t pipe, const void* data, size_t size);
  // Closes the listening endpoint and listens again at the same address (no peer connected).
  void Relisten();
  static void OnPipeEvent(nng_pipe pipe, nng_pipe_ev event, void* self);

  Core* m_core;
  nng_socket m_socket = NNG_SOCKET_INITIALIZER;
  nng_listener m_listener = NNG_LISTENER_INITIALIZER;
  std::string m_address;
  // A newcomer's turn: the idle peer it replaces, if any, is closed.
  void MakeRoomFor(nng_pipe pipe);
  // A request is being served (true) or was answered (false).
  void SetServing(bool serving);

  // The connected peers' pipes and their processes (nng's callback threads add and remove
  // them), when the peer last attached or was answered, whether a request is being served,
  // and the processes whose peers gave their places up lately (at most kDisplacedKept).
  static constexpr size_t kDisplacedKept = 64;
  std::mutex m_pipesMutex;
  std::map<uint32_t, uint64_t> m_pipes;
  // Connections past their admission and not yet added (or gone): one of them may be the
  // socket's peer already. Entries older than a second are not believed.
  std::map<uint32_t, std::chrono::steady_clock::time_point> m_arriving;
  std::chrono::steady_clock::time_point m_peerActive;
  bool m_serving = false;
  std::map<uint64_t, std::chrono::steady_clock::time_point> m_displaced;
  // Processes whose connection was closed for not reading, and since when (at most
  // kDisplacedKept).
  std::map<uint64_t, std::chrono::steady_clock::time_point> m_barred;
  std::thread m_thread;
  std::shared_ptr<IPC::Channel> m_channel = std::make_shared<IPC::Channel>();
};
