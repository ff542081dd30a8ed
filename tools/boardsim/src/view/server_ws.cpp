#include <boost/beast/websocket.hpp>

#include <nlohmann/json.hpp>

#include <deque>

#include "protocol.h"
#include "server_impl.h"

namespace boardsim::view {

namespace websocket = beast::websocket;

class ViewServer::Impl::WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(Impl &server, tcp::socket socket, ClientId id, bool watch_only)
      : server_(server), counted_(server), ws_(std::move(socket)), id_(id), watch_only_(watch_only) {}

  ~WsSession() {
    if (server_.shutting_down) return;
    if (refusals_ > 1)
      server_.log("view: client " + std::to_string(id_) + ": " + std::to_string(refusals_ - 1) +
                  " more messages refused");
    if (joined_) {
      server_.clients.erase(id_);
      server_.listener.left(id_);
    }
  }

  void start(http::request<http::empty_body> request) {
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kMaxMessageBytes);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) { self->accepted(ec); });
  }

  void send(bool binary, std::string bytes) {
    if (closed_) return;
    queued_bytes_ += bytes.size();
    queue_.emplace_back(binary, std::move(bytes));
    if (queued_bytes_ > kMaxQueuedBytes) {
      server_.log("view: client " + std::to_string(id_) + " reads nothing any more: closed");
      close();
      return;
    }
    if (!writing_) write();
  }

  bool idle() const { return queue_.empty(); }

  // Tells the client, logs the first refusal of this connection and counts
  // the rest.
  void refuse(const std::string &why) {
    if (++refusals_ == 1) server_.log("view: client " + std::to_string(id_) + ": refused " + why);
    send(false, nlohmann::json{{"type", "error"}, {"message", why}}.dump());
  }

 private:
  void accepted(beast::error_code ec) {
    if (ec) return;  // the handshake failed: nothing joined
    joined_ = true;
    last_fill_ = std::chrono::steady_clock::now();
    server_.clients[id_] = weak_from_this();
    server_.listener.joined(id_, watch_only_);
    read();
  }

  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) { self->received(ec); });
  }

  void received(beast::error_code ec) {
    if (ec) {
      closed_ = true;  // nothing more is sent to it
      if (ec == websocket::error::message_too_big)
        refuse("a message over " + std::to_string(kMaxMessageBytes) + " bytes: closed");
      return;
    }
    if (!ws_.got_text()) {
      refuse("a binary message (control messages are JSON text)");
    } else if (!takeToken()) {
      refuse("messages beyond " + std::to_string(kMessagesPerSecond) + " a second");
    } else {
      server_.listener.message(id_, beast::buffers_to_string(buffer_.data()));
    }
    buffer_.consume(buffer_.size());
    if (!closed_) read();
  }

  bool takeToken() {
    const auto now = std::chrono::steady_clock::now();
    tokens_ += std::chrono::duration<double>(now - last_fill_).count() * kMessagesPerSecond;
    tokens_ = std::min(tokens_, static_cast<double>(kBurstMessages));
    last_fill_ = now;
    if (tokens_ < 1) return false;
    tokens_ -= 1;
    return true;
  }

  void write() {
    writing_ = true;
    ws_.binary(queue_.front().first);
    ws_.async_write(asio::buffer(queue_.front().second),
                    [self = shared_from_this()](beast::error_code ec, size_t) { self->written(ec); });
  }

  void written(beast::error_code ec) {
    writing_ = false;
    if (ec) {
      closed_ = true;
      return;
    }
    queued_bytes_ -= queue_.front().second.size();
    queue_.pop_front();
    if (!queue_.empty() && !closed_) write();
  }

  void close() {
    closed_ = true;
    queue_.clear();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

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

void ViewServer::Impl::upgrade(tcp::socket socket, http::request<http::empty_body> request) {
  const bool watch_only = request.target() == "/ws?watch";
  std::make_shared<WsSession>(*this, std::move(socket), next_id++, watch_only)->start(std::move(request));
}

namespace {

template <typename Session>
std::shared_ptr<Session> find(const std::map<ClientId, std::weak_ptr<Session>> &clients, ClientId id) {
  const auto it = clients.find(id);
  return it == clients.end() ? nullptr : it->second.lock();
}

}  // namespace

void ViewServer::sendText(ClientId id, std::string text) {
  if (auto c = find(impl_->clients, id)) c->send(false, std::move(text));
}

void ViewServer::sendBinary(ClientId id, std::string bytes) {
  if (auto c = find(impl_->clients, id)) c->send(true, std::move(bytes));
}

void ViewServer::refuse(ClientId id, const std::string &why) {
  if (auto c = find(impl_->clients, id)) c->refuse(why);
}

bool ViewServer::idle(ClientId id) const {
  const auto c = find(impl_->clients, id);
  return c && c->idle();
}

}  // namespace boardsim::view
