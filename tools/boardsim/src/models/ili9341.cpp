// ILI9341-compatible display controller: command decoding, the address
// pointer, the frame memory and the visible picture (see ili9341.h).
#include "ili9341.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "png_rgb.h"

namespace boardsim {
namespace {

// Command codes.
constexpr uint8_t kNop = 0x00, kSoftwareReset = 0x01, kReadDisplayId = 0x04, kReadPowerMode = 0x0A,
                  kReadMadctl = 0x0B, kReadPixelFormat = 0x0C, kSleepIn = 0x10, kSleepOut = 0x11,
                  kNormalMode = 0x13, kInversionOff = 0x20, kInversionOn = 0x21, kDisplayOff = 0x28,
                  kDisplayOn = 0x29, kColumnSet = 0x2A, kPageSet = 0x2B, kMemoryWrite = 0x2C,
                  kMemoryRead = 0x2E, kMemoryAccess = 0x36, kPixelFormat = 0x3A, kWriteContinue = 0x3C,
                  kReadContinue = 0x3E, kReadId4 = 0xD3, kReadId1 = 0xDA, kReadId2 = 0xDB, kReadId3 = 0xDC;

// The unprogrammed identification bytes (see the header).
constexpr uint8_t kId1 = 0x00, kId2 = 0x80, kId3 = 0x00;
constexpr uint8_t kDbi16 = 0x05;

std::string hex2(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", v & 0xFFu);
  return text;
}

uint8_t widen5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
uint8_t widen6(unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

uint64_t splitmix(uint64_t &state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

Ili9341::Ili9341(Warn warn, uint64_t seed)
    : warn_(std::move(warn)), memory_(static_cast<size_t>(kColumns) * kPages) {
  uint64_t state = seed;
  for (size_t i = 0; i < memory_.size(); i += 4) {
    const uint64_t r = splitmix(state);
    for (size_t k = 0; k < 4 && i + k < memory_.size(); ++k) memory_[i + k] = static_cast<uint16_t>(r >> (16 * k));
  }
  toDefaults();
}

void Ili9341::toDefaults() {
  regs_ = Registers{};
  phase_ = Phase::Idle;
  command_ = kNop;
  param_count_ = 0;
  reply_length_ = reply_pos_ = 0;
  read_dummy_ = false;
  component_ = 3;
  // The continue commands after a reset start at the default window's origin.
  write_ = Transfer{};
  read_ = Transfer{};
}

void Ili9341::reset() { toDefaults(); }

void Ili9341::warnOnce(std::set<uint32_t> &seen, uint32_t key, const std::string &text) {
  if (!seen.insert(key).second) return;
  if (warn_) warn_("display controller: " + text);
}

// ---------------------------------------------------------------- commands

void Ili9341::command(uint16_t value) {
  ++counters_.commands;
  const uint8_t code = static_cast<uint8_t>(value);
  command_ = code;
  phase_ = Phase::Idle;
  param_count_ = 0;
  auto reply = [this](std::initializer_list<uint8_t> bytes) {
    reply_length_ = 0;
    reply_[reply_length_++] = 0;  // the dummy word
    for (uint8_t b : bytes) reply_[reply_length_++] = b;
    reply_pos_ = 0;
    phase_ = Phase::Reply;
  };
  switch (code) {
    case kNop:
      break;
    case kSoftwareReset:
      toDefaults();
      command_ = code;
      break;
    case kReadDisplayId:
      reply({kId1, kId2, kId3});
      break;
    case kReadPowerMode: {
      const bool awake = !regs_.sleeping;
      reply({static_cast<uint8_t>((awake ? 0x80 : 0) | (awake ? 0x10 : 0) | (regs_.normal_mode ? 0x08 : 0) |
                                  (regs_.display_on ? 0x04 : 0))});
      break;
    }
    case kReadMadctl:
      reply({regs_.madctl});
      break;
    case kReadPixelFormat:
      reply({regs_.pixel_format});
      break;
    case kReadId1:
      reply({kId1});
      break;
    case kReadId2:
      reply({kId2});
      break;
    case kReadId3:
      reply({kId3});
      break;
    case kReadId4:
      reply({0x00, 0x93, 0x41});
      break;
    case kSleepIn:
      regs_.sleeping = true;
      break;
    case kSleepOut:
      regs_.sleeping = false;
      break;
    case kNormalMode:
      regs_.normal_mode = true;
      break;
    case kInversionOff:
      regs_.inverted = false;
      break;
    case kInversionOn:
      regs_.inverted = true;
      break;
    case kDisplayOff:
      regs_.display_on = false;
      break;
    case kDisplayOn:
      regs_.display_on = true;
      break;
    case kColumnSet:
    case kPageSet:
    case kMemoryAccess:
    case kPixelFormat:
      phase_ = Phase::Params;
      break;
    case kMemoryWrite:
    case kWriteContinue:
      if ((regs_.pixel_format & 0x07) != kDbi16) {
        warnOnce(warned_format_, regs_.pixel_format,
                 "pixel format " + hex2(regs_.pixel_format) +
                     " is not 16 bits per pixel; each data word is taken as one RGB565 pixel");
      }
      startTransfer(write_, code == kMemoryWrite);
      phase_ = Phase::MemoryWrite;
      break;
    case kMemoryRead:
    case kReadContinue:
      // A pixel read in part counts as read: go on after it.
      if (code == kReadContinue && component_ != 3) step(read_);
      startTransfer(read_, code == kMemoryRead);
      read_dummy_ = true;
      component_ = 3;
      phase_ = Phase::MemoryRead;
      break;
    default:
      warnOnce(warned_unknown_, code, "command " + hex2(code) + " is not modelled; accepted and ignored");
      break;
  }
}

void Ili9341::startTransfer(Transfer &t, bool restart) {
  t.sc = regs_.sc;
  t.ec = regs_.ec;
  t.sp = regs_.sp;
  t.ep = regs_.ep;
  t.valid = t.sc <= t.ec && t.sp <= t.ep;
  if (!t.valid) {
    warnOnce(warned_misc_, 1,
             "memory transfer with an empty window (start column or page after its end): data ignored");
    return;
  }
  const bool inside = t.column >= t.sc && t.column <= t.ec && t.page >= t.sp && t.page <= t.ep;
  if (restart || !inside) {
    t.column = t.sc;
    t.page = t.sp;
  }
}

void Ili9341::step(Transfer &t) {
  if (t.column < t.ec) {
    ++t.column;
    return;
  }
  t.column = t.sc;
  t.page = t.page < t.ep ? static_cast<uint16_t>(t.page + 1) : t.sp;
}

int Ili9341::address(const Transfer &t) const {
  const bool mv = regs_.madctl & kMV;
  int column = mv ? t.page : t.column;
  int page = mv ? t.column : t.page;
  if (column >= kColumns || page >= kPages) return -1;
  if (regs_.madctl & kMX) column = kColumns - 1 - column;
  if (regs_.madctl & kMY) page = kPages - 1 - page;
  return page * kColumns + column;
}

void Ili9341::applyParams() {
  const auto word = [this](int i) { return static_cast<uint16_t>(params_[i] << 8 | params_[i + 1]); };
  switch (command_) {
    case kColumnSet:
      if (param_count_ == 4) {
        regs_.sc = word(0);
        regs_.ec = word(2);
      }
      break;
    case kPageSet:
      if (param_count_ == 4) {
        regs_.sp = word(0);
        regs_.ep = word(2);
      }
      break;
    case kMemoryAccess:
      if (param_count_ == 1) regs_.madctl = static_cast<uint8_t>(params_[0] & 0xFC);
      break;
    case kPixelFormat:
      if (param_count_ == 1) regs_.pixel_format = static_cast<uint8_t>(params_[0] & 0x77);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- data

void Ili9341::writeData(uint16_t value) {
  ++counters_.data_writes;
  switch (phase_) {
    case Phase::Params:
      if (param_count_ < static_cast<int>(params_.size())) {
        params_[param_count_++] = static_cast<uint8_t>(value);
        applyParams();
      }
      break;
    case Phase::MemoryWrite:
      storePixel(value);
      break;
    default: {
      // An unmodelled command was warned about already; its data is ignored quietly.
      if (warned_unknown_.count(command_) == 0) {
        warnOnce(warned_no_data_, command_,
                 "data written after command " + hex2(command_) + ", which takes none: ignored");
      }
      break;
    }
  }
}

void Ili9341::storePixel(uint16_t value) {
  if (!write_.valid) return;
  const int at = address(write_);
  if (at < 0) {
    warnOnce(warned_misc_, 2, "memory write beyond the frame memory (window past column 239 or page 319): "
                              "those pixels are dropped");
  } else {
    if (regs_.madctl & kBGR) {
      value = static_cast<uint16_t>((value & 0x07E0) | (value >> 11) | ((value & 0x1F) << 11));
    }
    memory_[static_cast<size_t>(at)] = value;
    ++counters_.pixels;
  }
  step(write_);
}

uint16_t Ili9341::readData() {
  ++counters_.data_reads;
  switch (phase_) {
    case Phase::Reply:
      if (reply_pos_ < reply_length_) return reply_[reply_pos_++];
      return 0;
    case Phase::MemoryRead: {
      if (read_dummy_) {
        read_dummy_ = false;
        return 0;
      }
      if (!read_.valid) return 0;
      const uint8_t first = nextComponent();
      const uint8_t second = nextComponent();
      return static_cast<uint16_t>(first << 10 | second << 2);
    }
    default: {
      if (warned_unknown_.count(command_) == 0) {
        warnOnce(warned_no_reply_, command_,
                 "data read after command " + hex2(command_) + ", which returns none: reads 0");
      }
      return 0;
    }
  }
}

uint8_t Ili9341::nextComponent() {
  if (component_ == 3) {
    const int at = address(read_);
    const uint16_t v = at < 0 ? 0 : memory_[static_cast<size_t>(at)];
    const unsigned r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
    components_ = {static_cast<uint8_t>(r << 1 | r >> 4), static_cast<uint8_t>(g),
                   static_cast<uint8_t>(b << 1 | b >> 4)};
    component_ = 0;
  }
  const uint8_t c = components_[static_cast<size_t>(component_++)];
  if (component_ == 3) step(read_);
  return c;
}

uint16_t Ili9341::readCommand() {
  warnOnce(warned_misc_, 3, "read with register select low, which the interface does not define: reads 0");
  return 0;
}

// ---------------------------------------------------------------- picture

std::vector<uint8_t> Ili9341::visiblePicture() const {
  std::vector<uint8_t> rgb(memory_.size() * 3, 0);
  if (!showing()) return rgb;
  const uint8_t flip = regs_.inverted ? 0xFF : 0x00;
  for (size_t i = 0; i < memory_.size(); ++i) {
    const uint16_t v = memory_[i];
    rgb[3 * i] = static_cast<uint8_t>(widen5(v >> 11) ^ flip);
    rgb[3 * i + 1] = static_cast<uint8_t>(widen6((v >> 5) & 0x3F) ^ flip);
    rgb[3 * i + 2] = static_cast<uint8_t>(widen5(v & 0x1F) ^ flip);
  }
  return rgb;
}

std::string writeVisiblePng(const Ili9341 &panel, const std::string &path) {
  const std::vector<uint8_t> rgb = panel.visiblePicture();
  return tools::writePngRgb(path, Ili9341::kColumns, Ili9341::kPages, rgb.data());
}

}  // namespace boardsim
