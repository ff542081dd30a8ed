// The view's control messages (boardsim --view): any bytes a page could
// send are refused with a printable message or give a command that keeps
// every limit the parser promises (a key of the board, a pin that exists,
// a port 1..6 with 1..256 bytes, at most 32 pins each once, speeds and
// times in range).
#include <cmath>
#include <cstdint>
#include <set>
#include <string>

#include "protocol.h"
#include "sim_fuzz_checks.h"

using namespace boardsim;
using view::Command;

namespace {

bool validPin(const Pin &p) { return p.port < kPortCount && p.index < 16; }

void checkCommand(const Command &c) {
  switch (c.kind) {
    case Command::Run:
      if (c.until_ms && !(*c.until_ms >= 0 && *c.until_ms <= 1e12)) fuzzFail("run: time out of range", "");
      break;
    case Command::Speed:
      if (!(c.factor == 0 || (c.factor >= 1e-6 && c.factor <= 1e6))) fuzzFail("speed out of range", "");
      break;
    case Command::Key:
      if (!c.key || !findKey(c.key->name)) fuzzFail("not a key of the board", "");
      break;
    case Command::Force:
      if (!validPin(c.pin) || c.level > Command::Released) fuzzFail("bad forced pin", c.pin.name());
      break;
    case Command::Serial:
      if (c.port < 1 || c.port > kUartCount || c.bytes.empty() || c.bytes.size() > view::kMaxSerialBytes)
        fuzzFail("serial bytes out of range", std::to_string(c.port));
      break;
    case Command::Trace: {
      std::set<Pin> seen;
      if (c.pins.size() > view::kMaxTracedPins) fuzzFail("too many traced pins", "");
      for (const Pin &p : c.pins)
        if (!validPin(p) || !seen.insert(p).second) fuzzFail("traced pin twice or bad", p.name());
      break;
    }
    case Command::Touch: fuzzFail("a touch accepted without a touch controller", ""); break;
    default: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  Command c;
  std::string error;
  if (!view::parseCommand(text, &c, &error)) {
    checkMessage(error, "");
    return 0;
  }
  if (text.size() > view::kMaxMessageBytes) fuzzFail("accepted over the size limit", "");
  checkCommand(c);
  return 0;
}
