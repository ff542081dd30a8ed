// The GDB server's packet layer and session on arbitrary client bytes,
// against the fake board: every input ends, nothing overflows, and every
// byte the server sends is a well-formed packet (or an acknowledgement)
// within the packet size it advertises. The same bytes as binary data must
// come back unchanged through escape, frame and reader.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "fake_gdb_target.h"
#include "rsp_packet.h"
#include "rsp_session.h"

using namespace boardsim::gdb;

namespace {

void fail(const char *what) {
  std::fprintf(stderr, "rsp: %s\n", what);
  std::abort();
}

// The input in chunks of 1..64 bytes, so packets split across reads.
class FuzzChannel : public Channel {
 public:
  FuzzChannel(const uint8_t *data, size_t size, uint8_t seed) : data_(data), size_(size), seed_(seed) {}

  long receive(uint8_t *buf, size_t size, int timeout_ms) override {
    if (at_ >= size_) return timeout_ms > 0 ? -1 : 0;  // gone once nothing runs
    seed_ = static_cast<uint8_t>(seed_ * 37 + 11);
    size_t n = 1 + seed_ % 64;
    if (n > size) n = size;
    if (n > size_ - at_) n = size_ - at_;
    std::copy(data_ + at_, data_ + at_ + n, buf);
    at_ += n;
    return static_cast<long>(n);
  }

  bool send(std::string_view bytes) override {
    PacketEvent e;
    for (char c : bytes) {
      if (!reader_.feed(static_cast<uint8_t>(c), &e)) continue;
      if (e.kind != PacketEvent::kPacket && e.kind != PacketEvent::kAck && e.kind != PacketEvent::kNak) {
        fail("the server sent a broken packet");
      }
      if (e.payload.size() > kMaxPayload) fail("a reply over the packet size");
    }
    return true;
  }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
  uint8_t seed_;
  PacketReader reader_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  {
    fake::FakeTarget target(10000);  // every run ends within 10000 instructions of a reset
    FuzzChannel channel(data + 1, size - 1, data[0]);
    SessionOptions options;
    options.poll_interval_us = 0;
    SessionState state;
    RspSession session(target, channel, options, &state);
    session.run();
    if (!target.points.empty()) fail("points left set after the session");
  }
  if (size <= kMaxPayload / 2) {
    const std::string raw(reinterpret_cast<const char *>(data), size);
    const std::string wire = framePacket(escapeBinary(raw));
    PacketReader reader;
    PacketEvent e;
    int events = 0;
    for (char c : wire) events += reader.feed(static_cast<uint8_t>(c), &e);
    if (events != 1 || e.kind != PacketEvent::kPacket) fail("an escaped packet did not read back");
    const auto back = unescapeBinary(e.payload);
    if (!back || *back != raw) fail("escaped data changed");
  }
  return 0;
}
