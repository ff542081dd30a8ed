#include "../../../common/input_file.h"
#include "assets.h"
#include "server_impl.h"

namespace boardsim::view {
namespace {

constexpr size_t kHeaderLimit = 8192;
constexpr auto kHttpIdle = std::chrono::seconds(30);
// Handlers run per poll at most: a client that floods cannot hold the run.
constexpr int kHandlersPerPoll = 256;

// Text from a client inside a log line: printable ASCII only, cut short.
std::string shown(beast::string_view s) { return tools::printable(std::string(s), 60); }

bool loopbackName(beast::string_view host) {
  return host == "localhost" || host.starts_with("127.") || host == "[::1]";
}

}  // namespace

class ViewServer::Impl::HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(Impl &server, tcp::socket socket) : server_(server), counted_(server), stream_(std::move(socket)) {}

  void start() { readRequest(); }

 private:
  void readRequest() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(0);
    stream_.expires_after(kHttpIdle);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->received(ec); });
  }

  void received(beast::error_code ec) {
    if (ec == http::error::header_limit || ec == http::error::body_limit || ec == http::error::unexpected_body) {
      server_.log("view: refused an HTTP request: " + ec.message());
      respond(http::status::bad_request, false, "bad request\n");
      return;
    }
    if (ec) return;  // closed, timed out or not HTTP: nothing to answer
    http::request<http::empty_body> request = parser_->release();
    if (websocket::is_upgrade(request)) {
      if (request.target() != "/ws" && request.target() != "/ws?watch") {
        respond(http::status::not_found, false, "no WebSocket here\n");
      } else if (!server_.sameOrigin(request)) {
        server_.log("view: refused a WebSocket from another origin (" + shown(request[http::field::origin]) + " for " +
                    shown(request[http::field::host]) + ")");
        respond(http::status::forbidden, false, "another origin\n");
      } else {
        server_.upgrade(stream_.release_socket(), std::move(request));
      }
      return;
    }
    const bool head = request.method() == http::verb::head;
    if (request.method() != http::verb::get && !head) {
      respond(http::status::method_not_allowed, request.keep_alive(), "only GET and HEAD\n");
      return;
    }
    // The target as sent, query string and all: no decoding, no path
    // arithmetic, only the names of the built-in files match.
    std::string_view target(request.target().data(), request.target().size());
    if (target == "/") target = "/index.html";
    const Asset *asset = findAsset(target);
    if (!asset) {
      respond(http::status::not_found, request.keep_alive(), "not found\n");
      return;
    }
    auto res = std::make_shared<http::response<http::string_body>>(http::status::ok, request.version());
    res->set(http::field::content_type, std::string(asset->content_type));
    res->set(http::field::cache_control, "no-store");
    res->set("X-Content-Type-Options", "nosniff");
    res->keep_alive(request.keep_alive());
    if (!head) res->body().assign(asset->body.data(), asset->body.size());
    res->prepare_payload();
    if (head) res->content_length(asset->body.size());
    send(res);
  }

  void respond(http::status status, bool keep_alive, const char *text) {
    auto res = std::make_shared<http::response<http::string_body>>(status, 11);
    res->set(http::field::content_type, "text/plain; charset=utf-8");
    res->keep_alive(keep_alive);
    res->body() = text;
    res->prepare_payload();
    send(res);
  }

  void send(std::shared_ptr<http::response<http::string_body>> res) {
    const bool keep = res->keep_alive();
    http::async_write(stream_, *res, [self = shared_from_this(), res, keep](beast::error_code ec, size_t) {
      if (ec) return;
      if (keep) {
        self->readRequest();
        return;
      }
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    });
  }

  Impl &server_;
  Counted counted_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
};

void ViewServer::Impl::accept() {
  acceptor->async_accept(ioc, [this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (ec != asio::error::operation_aborted) accept();
      return;
    }
    if (connections >= kMaxConnections) {
      if (!refused_a_connection) log("view: refused connections beyond " + std::to_string(kMaxConnections));
      refused_a_connection = true;
      beast::error_code ignored;
      socket.close(ignored);
    } else {
      std::make_shared<HttpSession>(*this, std::move(socket))->start();
    }
    accept();
  });
}

// A page of ours opens its WebSocket from our own origin; a page of another
// site open in the same browser could otherwise drive the board. On the
// loopback address the host must be a loopback name too, so a name of
// another site rebound to 127.0.0.1 is refused as well.
bool ViewServer::Impl::sameOrigin(const http::request<http::empty_body> &request) const {
  const beast::string_view host = request[http::field::host];
  const beast::string_view origin = request[http::field::origin];
  if (host.empty() || origin != "http://" + std::string(host)) return false;
  if (!loopbackName(options.host)) return true;
  const size_t colon = host.rfind(':');
  return loopbackName(colon == beast::string_view::npos || host.back() == ']' ? host : host.substr(0, colon));
}

ViewServer::ViewServer(ServerListener &listener, ServerOptions options)
    : impl_(std::make_unique<Impl>(listener, std::move(options))) {}

ViewServer::~ViewServer() {
  Impl &s = *impl_;
  s.shutting_down = true;
  if (s.acceptor) {
    beast::error_code ignored;
    s.acceptor->close(ignored);
  }
}

bool ViewServer::listen(std::string *error) {
  Impl &s = *impl_;
  const std::string where = s.options.host + ":" + std::to_string(s.options.port);
  beast::error_code ec;
  const auto address = asio::ip::make_address(s.options.host, ec);
  if (ec) {
    *error = "cannot listen on " + where + ": not an IP address";
    return false;
  }
  tcp::acceptor acceptor(s.ioc);
  const tcp::endpoint endpoint(address, s.options.port);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = "cannot listen on " + where + ": " + ec.message();
    return false;
  }
  s.port = acceptor.local_endpoint().port();
  s.acceptor.emplace(std::move(acceptor));
  s.accept();
  return true;
}

uint16_t ViewServer::port() const { return impl_->port; }

void ViewServer::poll(std::chrono::microseconds wait) {
  Impl &s = *impl_;
  if (s.ioc.stopped()) s.ioc.restart();
  int handled = 0;
  if (wait.count() > 0) handled = static_cast<int>(s.ioc.run_one_for(wait));
  while (handled < kHandlersPerPoll && s.ioc.poll_one()) ++handled;
}

}  // namespace boardsim::view
