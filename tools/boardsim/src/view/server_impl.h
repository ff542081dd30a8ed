// The view server's state, shared by its units: server.cpp (listening, the
// HTTP requests and the poll), server_handshake.cpp (a WebSocket's opening)
// and server_ws.cpp (its messages). Apart because each instantiates a large
// part of Beast: as one unit it took as long to compile as the rest of the
// simulator.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "server.h"

namespace boardsim::view {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct ViewServer::Impl {
  Impl(ServerListener &l, ServerOptions o) : listener(l), options(std::move(o)) {}

  void log(const std::string &line) const {
    if (options.log) options.log(line);
  }

  void accept();
  void upgrade(tcp::socket socket, http::request<http::empty_body> request);
  bool sameOrigin(const http::request<http::empty_body> &request) const;

  class WsSession;
  class HttpSession;

  // A connection's share of kMaxConnections, for as long as it lives.
  struct Counted {
    explicit Counted(Impl &i) : impl(i) { ++impl.connections; }
    ~Counted() { --impl.connections; }
    Counted(const Counted &) = delete;
    Counted &operator=(const Counted &) = delete;
    Impl &impl;
  };

  ServerListener &listener;
  ServerOptions options;
  size_t connections = 0;
  bool refused_a_connection = false;
  bool shutting_down = false;
  ClientId next_id = 1;
  // Sessions live as long as their pending operations hold them.
  std::map<ClientId, std::weak_ptr<WsSession>> clients;
  uint16_t port = 0;
  // Last: destroyed first, with the handlers that hold the sessions.
  asio::io_context ioc{1};
  std::optional<tcp::acceptor> acceptor;
};

namespace websocket = beast::websocket;

// One page's WebSocket. Its handshake is compiled in server_handshake.cpp,
// the rest in server_ws.cpp: each half instantiates a large part of Beast.
class ViewServer::Impl::WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(Impl &server, tcp::socket socket, ClientId id, bool watch_only);
  ~WsSession();

  // Answers the upgrade request; the session joins once the handshake is done.
  void start(http::request<http::empty_body> request);
  void send(bool binary, std::string bytes);
  bool idle() const { return queue_.empty(); }
  // Tells the client, logs the first refusal of this connection and counts
  // the rest.
  void refuse(const std::string &why);

 private:
  void accepted(beast::error_code ec);
  void read();
  void received(beast::error_code ec);
  bool takeToken();
  void write();
  void written(beast::error_code ec);
  void close();

  Impl &server_;
  Counted counted_;
  websocket::stream<beast::tcp_stream> ws_;
  ClientId id_;
  bool watch_only_;
  beast::flat_buffer buffer_;
  std::deque<std::pair<bool, std::string>> queue_;
  size_t queued_bytes_ = 0;
  bool writing_ = false;
  bool closed_ = false;
  bool joined_ = false;
  size_t refusals_ = 0;
  double tokens_ = kBurstMessages;
  std::chrono::steady_clock::time_point last_fill_;
};

}  // namespace boardsim::view
