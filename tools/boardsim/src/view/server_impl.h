// The view server's state, shared by its two units: server.cpp (listening,
// the HTTP requests and the poll) and server_ws.cpp (the pages'
// WebSockets). Apart because each instantiates a large part of Beast: one
// unit took as long to compile as the rest of the simulator.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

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

}  // namespace boardsim::view
