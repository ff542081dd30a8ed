// Where the GDB server listens, as the command line gives it. Apart from
// the server so the command line's parser needs no sockets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace boardsim::gdb {

struct ListenAddress {
  std::string host = "127.0.0.1";
  uint16_t port = 3333;
};

/// Parses "[ADDR:]PORT": ADDR a dotted IPv4 address or "localhost"
/// (127.0.0.1 when left out), PORT 0..65535 (0: any free port, for tests).
/// False with *error (one line) otherwise; *out is left as it was.
bool parseListenAddress(std::string_view text, ListenAddress *out, std::string *error);

}  // namespace boardsim::gdb
