#include "listen_address.h"

#include <arpa/inet.h>

namespace boardsim::gdb {

bool parseListenAddress(std::string_view text, ListenAddress *out, std::string *error) {
  ListenAddress a;
  std::string_view port = text;
  const size_t colon = text.rfind(':');
  if (colon != std::string_view::npos) {
    const std::string host(text.substr(0, colon));
    port = text.substr(colon + 1);
    in_addr ip{};
    if (host == "localhost") {
      a.host = "127.0.0.1";
    } else if (!host.empty() && ::inet_pton(AF_INET, host.c_str(), &ip) == 1) {
      a.host = host;
    } else {
      *error = "'" + host + "' is not an IPv4 address (or localhost)";
      return false;
    }
  }
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos ||
      std::stoul(std::string(port)) > 65535) {
    *error = "'" + std::string(port) + "' is not a port number (0 to 65535)";
    return false;
  }
  a.port = static_cast<uint16_t>(std::stoul(std::string(port)));
  *out = a;
  return true;
}

}  // namespace boardsim::gdb
