// The merged output stream of `boardsim --pins`: held serial bytes, written
// in time order around the pin lines.
#include "boardsim/merged_output.h"

#include <limits>

namespace boardsim {

MergedOutput::MergedOutput(std::FILE *out, Format format) : out_(out), format_(format) {}

void MergedOutput::serialByte(int port, uint64_t time_ps, uint8_t byte) {
  if (port < 1 || port > kUartCount) return;
  held_[port].push_back(Held{time_ps, byte});
}

void MergedOutput::pinLine(uint64_t time_ps, const std::string &text) {
  writeUntil(time_ps, false);
  if (open_port_) cut();
  writeStamp(time_ps, ' ');
  std::fputs(text.c_str(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void MergedOutput::advanceTo(uint64_t time_ps) { writeUntil(time_ps, false); }

void MergedOutput::finish() {
  writeUntil(std::numeric_limits<uint64_t>::max(), true);
  if (cr_pending_) std::fputc('\r', out_);
  cr_pending_ = false;
  std::fflush(out_);
}

void MergedOutput::writeUntil(uint64_t time_ps, bool inclusive) {
  for (;;) {
    // The earliest held byte of all ports, the lowest port at equal times.
    int next = 0;
    for (int p = 1; p <= kUartCount; ++p)
      if (!held_[p].empty() && (!next || held_[p].front().time_ps < held_[next].front().time_ps)) next = p;
    if (!next) return;
    const Held h = held_[next].front();
    if (inclusive ? h.time_ps > time_ps : h.time_ps >= time_ps) return;
    held_[next].pop_front();
    writeByte(next, h.time_ps, h.byte);
  }
}

void MergedOutput::writeByte(int port, uint64_t time_ps, uint8_t byte) {
  if (open_port_ && open_port_ != port) cut();
  if (!open_port_) {
    if (continues_[port]) {
      writeStamp(time_ps, kContinuationMark);
    } else if (format_.timestamps) {
      writeStamp(time_ps, ' ');
    }
    continues_[port] = false;
    open_port_ = port;
  }
  if (cr_pending_) std::fputc('\r', out_);
  cr_pending_ = byte == '\r';
  if (!cr_pending_) std::fputc(byte, out_);
  if (byte == '\n') {
    open_port_ = 0;
    std::fflush(out_);
  } else if (format_.flush_each_byte) {
    std::fflush(out_);
  }
}

void MergedOutput::writeStamp(uint64_t time_ps, char after) {
  std::fprintf(out_, "[%10.3f]%c", static_cast<double>(time_ps) / 1e9, after);
}

void MergedOutput::cut() {
  std::fputs(kCutMark, out_);
  if (cr_pending_) std::fputc('\r', out_);
  cr_pending_ = false;
  std::fputc('\n', out_);
  std::fflush(out_);
  continues_[open_port_] = true;
  open_port_ = 0;
}

}  // namespace boardsim
