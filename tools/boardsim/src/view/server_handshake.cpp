#include "protocol.h"
#include "server_impl.h"

namespace boardsim::view {

ViewServer::Impl::WsSession::WsSession(Impl &server, tcp::socket socket, ClientId id, bool watch_only)
    : server_(server), counted_(server), ws_(std::move(socket)), id_(id), watch_only_(watch_only) {}

void ViewServer::Impl::WsSession::start(http::request<http::empty_body> request) {
  beast::get_lowest_layer(ws_).expires_never();
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(kMaxMessageBytes);
  ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) { self->accepted(ec); });
}

void ViewServer::Impl::upgrade(tcp::socket socket, http::request<http::empty_body> request) {
  const bool watch_only = request.target() == "/ws?watch";
  std::make_shared<WsSession>(*this, std::move(socket), next_id++, watch_only)->start(std::move(request));
}

}  // namespace boardsim::view
