#include <nlohmann/json.hpp>

#include "protocol.h"
#include "server_impl.h"

namespace boardsim::view {

ViewServer::Impl::WsSession::~WsSession() {
  if (server_.shutting_down) return;
  if (refusals_ > 1)
    server_.log("view: client " + std::to_string(id_) + ": " + std::to_string(refusals_ - 1) +
                " more messages refused");
  if (joined_) {
    server_.clients.erase(id_);
    server_.listener.left(id_);
  }
}

void ViewServer::Impl::WsSession::send(bool binary, std::string bytes) {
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

void ViewServer::Impl::WsSession::refuse(const std::string &why) {
  if (++refusals_ == 1) server_.log("view: client " + std::to_string(id_) + ": refused " + why);
  send(false, nlohmann::json{{"type", "error"}, {"message", why}}.dump());
}

void ViewServer::Impl::WsSession::accepted(beast::error_code ec) {
  if (ec) return;  // the handshake failed: nothing joined
  joined_ = true;
  last_fill_ = std::chrono::steady_clock::now();
  server_.clients[id_] = weak_from_this();
  server_.listener.joined(id_, watch_only_);
  read();
}

void ViewServer::Impl::WsSession::read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) { self->received(ec); });
}

void ViewServer::Impl::WsSession::received(beast::error_code ec) {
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

bool ViewServer::Impl::WsSession::takeToken() {
  const auto now = std::chrono::steady_clock::now();
  tokens_ += std::chrono::duration<double>(now - last_fill_).count() * kMessagesPerSecond;
  tokens_ = std::min(tokens_, static_cast<double>(kBurstMessages));
  last_fill_ = now;
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

void ViewServer::Impl::WsSession::write() {
  writing_ = true;
  ws_.binary(queue_.front().first);
  ws_.async_write(asio::buffer(queue_.front().second),
                  [self = shared_from_this()](beast::error_code ec, size_t) { self->written(ec); });
}

void ViewServer::Impl::WsSession::written(beast::error_code ec) {
  writing_ = false;
  if (ec) {
    closed_ = true;
    return;
  }
  queued_bytes_ -= queue_.front().second.size();
  queue_.pop_front();
  if (!queue_.empty() && !closed_) write();
}

void ViewServer::Impl::WsSession::close() {
  closed_ = true;
  queue_.clear();
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().close(ignored);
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
