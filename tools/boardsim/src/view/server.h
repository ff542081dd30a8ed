// The view's HTTP and WebSocket server (Boost.Beast on one Asio context,
// driven by the run loop's calls to poll: no thread of its own, so the
// board and the server never need a lock).
//
// HTTP: GET and HEAD of the page's own files (assets.h) by exact path;
// everything else is 404 (another method 405), so no path from a request
// reaches the file system. "/ws" (or "/ws?watch", a page that only
// watches) upgrades to the WebSocket from the page's own origin: one per page,
// text messages are control messages (protocol.h) handed to the listener
// one by one, binary messages from a page are refused.
//
// Limits, each refusal logged once per connection (the count of the rest
// when it closes): a request header of at most 8 KiB and no body; a
// WebSocket message of at most kMaxMessageBytes (a longer one closes the
// connection with status 1009); a page may send kBurstMessages at once and
// kMessagesPerSecond after that, the rest are dropped unread by the
// listener; at most kMaxConnections connections at once. Output to a page
// is queued; a page whose queue holds more than kMaxQueuedBytes (it stopped
// reading) is closed. Nothing a page does blocks the caller of poll.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace boardsim::view {

/// A WebSocket client, numbered from 1 in the order they connect.
using ClientId = uint64_t;

class ServerListener {
 public:
  virtual ~ServerListener() = default;
  /// A page's WebSocket is open; `watch_only` when it asked only to watch
  /// ("/ws?watch").
  virtual void joined(ClientId id, bool watch_only) = 0;
  /// It closed (or failed); nothing more is sent to it.
  virtual void left(ClientId id) = 0;
  /// One text message, within the size and rate limits.
  virtual void message(ClientId id, const std::string &text) = 0;
};

struct ServerOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 8407;
  /// One line per event worth telling the user, without a newline.
  std::function<void(const std::string &)> log;
};

constexpr size_t kMaxConnections = 64;
constexpr size_t kBurstMessages = 200;
constexpr size_t kMessagesPerSecond = 200;
constexpr size_t kMaxQueuedBytes = size_t{16} << 20;

class ViewServer {
 public:
  ViewServer(ServerListener &listener, ServerOptions options);
  ~ViewServer();
  ViewServer(const ViewServer &) = delete;
  ViewServer &operator=(const ViewServer &) = delete;

  /// Binds and listens. False with *error ("cannot listen on
  /// 127.0.0.1:8407: Address already in use").
  bool listen(std::string *error);
  /// The port listened on (the one picked for port 0).
  uint16_t port() const;

  /// Handles what the network has for the server: waits at most `wait` for
  /// the first event, then handles at most a bounded number of ready ones,
  /// so a flooding client cannot hold the caller.
  void poll(std::chrono::microseconds wait);

  /// Queues a message for a client (ignored for one that has left).
  void sendText(ClientId id, std::string text);
  void sendBinary(ClientId id, std::string bytes);
  /// Whether everything queued for the client has been written: the run
  /// loop sends a client its next frame only then, so a slow page skips
  /// frames instead of piling them up.
  bool idle(ClientId id) const;
  /// A message the listener cannot take: told to the client as an "error"
  /// message with `why`; logged for its first refusal only (the count of
  /// the rest when it closes).
  void refuse(ClientId id, const std::string &why);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace boardsim::view
