#include "rsp_packet.h"

namespace boardsim::gdb {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class Expand { kOk, kMalformed, kTooLong };

Expand expand(std::string_view data, size_t max_size, std::string *out) {
  out->clear();
  for (size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    if (c != '*') {
      if (out->size() >= max_size) return Expand::kTooLong;
      out->push_back(c);
      continue;
    }
    // The byte repeated is the one before the '*' in the decoded output.
    if (out->empty() || i + 1 >= data.size()) return Expand::kMalformed;
    const unsigned char n = static_cast<unsigned char>(data[++i]);
    if (n < ' ' || n > '~') return Expand::kMalformed;
    const size_t repeats = n - 29u;
    if (out->size() + repeats > max_size) return Expand::kTooLong;
    out->append(repeats, out->back());
  }
  return Expand::kOk;
}

}  // namespace

uint8_t checksum(std::string_view data) {
  uint8_t sum = 0;
  for (char c : data) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  return sum;
}

std::string framePacket(std::string_view data) {
  std::string out;
  out.reserve(data.size() + 4);
  out.push_back('$');
  out.append(data);
  out.push_back('#');
  const uint8_t sum = checksum(data);
  out.push_back(kHexDigits[sum >> 4]);
  out.push_back(kHexDigits[sum & 15]);
  return out;
}

std::string escapeBinary(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    if (c == '$' || c == '#' || c == '}' || c == '*') {
      out.push_back('}');
      out.push_back(static_cast<char>(c ^ 0x20));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string> unescapeBinary(std::string_view escaped) {
  std::string out;
  out.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '}') {
      out.push_back(escaped[i]);
      continue;
    }
    if (++i >= escaped.size()) return std::nullopt;
    out.push_back(static_cast<char>(escaped[i] ^ 0x20));
  }
  return out;
}

std::optional<std::string> expandRunLength(std::string_view data, size_t max_size) {
  std::string out;
  if (expand(data, max_size, &out) != Expand::kOk) return std::nullopt;
  return out;
}

std::string toHex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 15]);
  }
  return out;
}

std::optional<std::string> fromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hexValue(hex[i]);
    const int lo = hexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

std::optional<uint64_t> parseHexNumber(std::string_view hex, uint64_t max) {
  if (hex.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : hex) {
    const int d = hexValue(c);
    if (d < 0 || value > (max >> 4) || (value << 4 | static_cast<uint64_t>(d)) > max) {
      return std::nullopt;
    }
    value = value << 4 | static_cast<uint64_t>(d);
  }
  return value;
}

std::string toHexLittleEndian(uint64_t value, size_t size) {
  std::string out;
  for (size_t i = 0; i < size && i < 8; ++i) {
    const uint8_t b = static_cast<uint8_t>(value >> (8 * i));
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 15]);
  }
  return out;
}

std::optional<uint64_t> fromHexLittleEndian(std::string_view hex, size_t size) {
  if (size == 0 || size > 8 || hex.size() != size * 2) return std::nullopt;
  const std::optional<std::string> bytes = fromHex(hex);
  if (!bytes) return std::nullopt;
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i) {
    value |= static_cast<uint64_t>(static_cast<uint8_t>((*bytes)[i])) << (8 * i);
  }
  return value;
}

bool PacketReader::feed(uint8_t byte, PacketEvent *event) {
  const char c = static_cast<char>(byte);
  switch (state_) {
    case State::kIdle:
      switch (c) {
        case '$':
          state_ = State::kData;
          data_.clear();
          sum_ = 0;
          overflow_ = false;
          return false;
        case '+':
          *event = PacketEvent{PacketEvent::kAck, {}};
          return true;
        case '-':
          *event = PacketEvent{PacketEvent::kNak, {}};
          return true;
        case '\x03':
          *event = PacketEvent{PacketEvent::kInterrupt, {}};
          return true;
        default:
          return false;  // noise between packets
      }
    case State::kData:
      if (c == '#') {
        state_ = State::kSum1;
      } else if (c == '$') {
        data_.clear();  // a new packet starts: the partial one is abandoned
        sum_ = 0;
        overflow_ = false;
      } else {
        sum_ = static_cast<uint8_t>(sum_ + byte);
        if (data_.size() < kMaxPayload) {
          data_.push_back(c);
        } else {
          overflow_ = true;  // keep summing to answer the packet, not to keep it
        }
      }
      return false;
    case State::kSum1:
    case State::kSum2: {
      if (c == '$') {
        state_ = State::kData;
        data_.clear();
        sum_ = 0;
        overflow_ = false;
        return false;
      }
      const int d = hexValue(c);
      if (d < 0) {
        state_ = State::kIdle;
        *event = PacketEvent{PacketEvent::kBadChecksum, {}};
        return true;
      }
      if (state_ == State::kSum1) {
        sum_high_ = d;
        state_ = State::kSum2;
        return false;
      }
      state_ = State::kIdle;
      if ((sum_high_ << 4 | d) != sum_) {
        *event = PacketEvent{PacketEvent::kBadChecksum, {}};
        return true;
      }
      if (overflow_) {
        *event = PacketEvent{PacketEvent::kTooLong, {}};
        data_.clear();
        return true;
      }
      if (data_.find('*') == std::string::npos) {
        *event = PacketEvent{PacketEvent::kPacket, std::move(data_)};
        data_.clear();
        return true;
      }
      std::string expanded;
      switch (expand(data_, kMaxPayload, &expanded)) {
        case Expand::kOk:
          *event = PacketEvent{PacketEvent::kPacket, std::move(expanded)};
          break;
        case Expand::kMalformed:
          *event = PacketEvent{PacketEvent::kMalformed, {}};
          break;
        case Expand::kTooLong:
          *event = PacketEvent{PacketEvent::kTooLong, {}};
          break;
      }
      data_.clear();
      return true;
    }
  }
  return false;
}

}  // namespace boardsim::gdb
