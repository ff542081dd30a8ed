// The GDB remote serial protocol's framing and encodings, without sockets:
// packets `$payload#cc` with their modulo-256 checksum, the acknowledgement
// bytes, the interrupt byte, `}` escapes (the byte XOR 0x20) for binary data,
// `*` run-length encoding, and hexadecimal numbers and bytes. Pure functions
// and a byte-fed reader, so the parser can be fuzzed and unit-tested.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace boardsim::gdb {

/// The largest payload the server accepts (after run-length expansion) and
/// advertises as PacketSize. Larger packets are read to their end, then
/// answered with an error.
constexpr size_t kMaxPayload = 16384;

/// Modulo-256 sum of the bytes: the packet checksum.
uint8_t checksum(std::string_view data);

/// The packet `$data#cc`. `data` must already be escaped where it is binary
/// (escapeBinary) and may not contain a bare `$` or `#`.
std::string framePacket(std::string_view data);

/// Escapes `$`, `#`, `}` and `*` as `}` followed by the byte XOR 0x20, as
/// binary data (X packets, qXfer replies) needs.
std::string escapeBinary(std::string_view raw);
/// Undoes escapeBinary. nullopt when the data ends in a lone `}`.
std::optional<std::string> unescapeBinary(std::string_view escaped);

/// Expands run-length encoding: `c*n` is c followed by (n - 29) more copies
/// of c; count bytes run from ' ' (3 more) to '~' (97 more). nullopt when a
/// `*` has no byte before it or no count after it, the count byte is outside
/// ' '..'~', or the result would exceed max_size.
std::optional<std::string> expandRunLength(std::string_view data, size_t max_size = kMaxPayload);

/// Lower-case hex of each byte, two digits per byte.
std::string toHex(std::string_view bytes);
/// Bytes from pairs of hex digits (either case). nullopt on an odd count or
/// a character that is not a hex digit.
std::optional<std::string> fromHex(std::string_view hex);
/// A hex number of 1..16 digits that fits `max` (inclusive). nullopt when
/// empty, not hex, or larger.
std::optional<uint64_t> parseHexNumber(std::string_view hex, uint64_t max = UINT64_MAX);
/// A value as little-endian bytes in hex (the target's byte order), `size`
/// bytes (1..8).
std::string toHexLittleEndian(uint64_t value, size_t size);
/// The reverse: exactly size * 2 hex digits. nullopt otherwise.
std::optional<uint64_t> fromHexLittleEndian(std::string_view hex, size_t size);

/// What PacketReader found in the byte stream.
struct PacketEvent {
  enum Kind {
    kPacket,       // a packet with a good checksum; payload holds its data
                   // (run-length expanded, escapes left for the command)
    kBadChecksum,  // a packet whose checksum did not match (or was not hex): NAK it
    kTooLong,      // a packet with a good checksum longer than kMaxPayload, dropped
    kMalformed,    // a good checksum but a run-length encoding that does not decode
    kAck,          // '+'
    kNak,          // '-': the peer wants the last packet again
    kInterrupt,    // 0x03 outside a packet
  };
  Kind kind = kPacket;
  std::string payload;
};

/// Splits a byte stream into events. Bytes outside packets other than
/// '+', '-' and 0x03 are skipped; a '$' inside a packet abandons the
/// partial one and starts anew (a raw '$' never belongs to a payload).
/// Memory is bounded: at most kMaxPayload bytes of a packet are kept.
class PacketReader {
 public:
  /// Feeds one byte; true when it completed an event, stored in *event.
  bool feed(uint8_t byte, PacketEvent *event);
  /// Whether a packet is being read (a '$' seen, its checksum not yet).
  bool inPacket() const { return state_ != State::kIdle; }

 private:
  enum class State { kIdle, kData, kSum1, kSum2 };
  State state_ = State::kIdle;
  std::string data_;
  uint8_t sum_ = 0;
  bool overflow_ = false;
  int sum_high_ = 0;
};

}  // namespace boardsim::gdb
