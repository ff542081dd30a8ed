// Figures of the serial path, measured on the simulated board with the real
// images (the simulator counts one cycle per instruction):
//  - instructions of the USART handler per byte it sends from the ring,
//  - instructions of the USART handler per byte it receives, into a ring
//    with room and into a full one (where it counts the dropped byte),
//  - thread-mode instructions of println(x, 16) of one digit,
//  - how busy a 4 KB burst keeps the line at 256000 baud,
//  - how close delayMicroseconds(n) comes to n after calibration, with
//    interrupts masked, against one pass of its polling loop.
// Each is printed as "figure: NAME = VALUE UNIT (budget OP LIMIT)" for
// bench/run.sh, followed by whether it holds. Not a test: nothing fails.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include "boardsim/board.h"
#include "chip_regs.h"

using namespace boardsim;

namespace {

std::string g_dir = TAMSEL_FIRMWARE_DIR;
int g_problems = 0;

std::unique_ptr<Board> load(const std::string &image) {
  BoardOptions o;
  o.warnings_to_stderr = false;
  auto b = std::make_unique<Board>(o);
  std::string error;
  if (!b->loadElf(g_dir + "/" + image, &error)) {
    std::fprintf(stderr, "serial_figures: %s\n", error.c_str());
    ++g_problems;
    return nullptr;
  }
  return b;
}

// The probe image, in main, on the 168 MHz clock with USART1 at 256000.
std::unique_ptr<Board> probe() {
  auto b = load("tests/board/images/serial_probe/serial_probe.elf");
  if (!b) return nullptr;
  b->runUntilSymbol("main", 2'000'000);
  if (!b->call("probe_clock", {8}, 10'000'000) || !b->call("probe_init", {1, 256000}, 1'000'000)) {
    std::fprintf(stderr, "serial_figures: probe set-up failed\n");
    ++g_problems;
    return nullptr;
  }
  return b;
}

void figure(const std::string &name, double value, const char *unit, const char *op, double limit) {
  const bool holds = std::string(op) == "<=" ? value <= limit : value >= limit;
  std::printf("figure: %s = %.6g %s (budget %s %g)\n", name.c_str(), value, unit, op, limit);
  std::printf("        %s\n", holds ? "holds" : "OVER budget");
}

void handlerPerByte() {
  auto b = probe();
  if (!b) return;
  constexpr uint32_t kBytes = 200;
  const int span = b->watchSpan("USART1_IRQHandler").value_or(-1);
  b->call("probe_burst", {1, kBytes}, 100'000'000);
  // Up to the start of the next-to-last frame every entry has moved a byte
  // from the ring; the entry after the last one only ends the burst.
  b->runUntilUartBytes(1, kBytes - 1, 100'000'000);
  b->runCycles(500);
  const SpanStats s = b->spanStats(span).value_or(SpanStats{});
  figure("USART handler instructions per byte sent (max, " + std::to_string(s.calls) + " entries)",
         static_cast<double>(s.max), "instr", "<=", 32);
  std::printf("        mean %.1f, min %llu\n", s.calls ? double(s.total) / s.calls : 0.0,
              static_cast<unsigned long long>(s.min));
  b->runUntilUartBytes(1, kBytes, 10'000'000);
  b->runCycles(20'000);
  const SpanStats all = b->spanStats(span).value_or(SpanStats{});
  std::printf("        the entry that ends the burst: %llu instructions\n", static_cast<unsigned long long>(all.last));
}

// 200 bytes back to back on RX at 256000 baud, nothing read: the first 64
// go into the ring, each of the other 136 replaces the oldest byte. Each
// handler entry takes one byte; the budget is the handler of the revision
// before the drop count (36 instructions with room, 33 on a full ring) plus 4.
void handlerPerByteReceived() {
  auto b = probe();
  if (!b) return;
  constexpr uint32_t kBytes = 200, kRing = 64;
  constexpr double kFrameMs = 10.0 / 256000 * 1000;
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < kBytes; ++i) bytes.push_back(static_cast<uint8_t>('a' + i % 26));
  const int all = b->watchSpan("USART1_IRQHandler").value_or(-1);
  const double t0 = b->ms();
  b->scheduleRx({1, t0, bytes});
  b->runUntilMs(t0 + (kRing + 0.5) * kFrameMs);
  const SpanStats room = b->spanStats(all).value_or(SpanStats{});
  const int full = b->watchSpan("USART1_IRQHandler").value_or(-1);
  b->runUntilMs(t0 + (kBytes + 1) * kFrameMs);
  const SpanStats f = b->spanStats(full).value_or(SpanStats{});
  const SpanStats s = b->spanStats(all).value_or(SpanStats{});
  if (room.calls != kRing || s.calls != kBytes) {
    std::fprintf(stderr, "serial_figures: %llu and %llu receive entries, expected %u and %u\n",
                 static_cast<unsigned long long>(room.calls), static_cast<unsigned long long>(s.calls), kRing, kBytes);
    ++g_problems;
    return;
  }
  figure("USART handler instructions per byte received (max, " + std::to_string(s.calls) + " entries)",
         static_cast<double>(s.max), "instr", "<=", 36 + 4);
  std::printf("        into a ring with room: max %llu (%llu entries); into a full ring: max %llu (%llu entries)\n",
              static_cast<unsigned long long>(room.max), static_cast<unsigned long long>(room.calls),
              static_cast<unsigned long long>(f.max), static_cast<unsigned long long>(f.calls));
}

// Address of the first function symbol whose name starts with `prefix`:
// link-time optimisation names its specialised copies with suffixes.
std::optional<uint32_t> functionStartingWith(const std::string &path, const std::string &prefix) {
  std::optional<uint32_t> found;
  if (elf_version(EV_CURRENT) == EV_NONE) return found;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return found;
  Elf *e = elf_begin(fd, ELF_C_READ, nullptr);
  for (Elf_Scn *scn = nullptr; e != nullptr && (scn = elf_nextscn(e, scn)) != nullptr && !found;) {
    GElf_Shdr sh;
    if (gelf_getshdr(scn, &sh) == nullptr || sh.sh_type != SHT_SYMTAB) continue;
    Elf_Data *data = elf_getdata(scn, nullptr);
    for (size_t i = 0; data != nullptr && i < sh.sh_size / sh.sh_entsize; ++i) {
      GElf_Sym sym;
      if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr || GELF_ST_TYPE(sym.st_info) != STT_FUNC) continue;
      const char *name = elf_strptr(e, sh.sh_link, sym.st_name);
      if (name != nullptr && std::string(name).rfind(prefix, 0) == 0) {
        found = static_cast<uint32_t>(sym.st_value) & ~1u;
        break;
      }
    }
  }
  if (e != nullptr) elf_end(e);
  close(fd);
  return found;
}

// Pellory's own println(int, int): every call of a pass, 1.1 s.
void pelloryPrintln() {
  const std::string path = g_dir + "/pellory.elf";
  const auto entry = functionStartingWith(path, "_ZN5Print7printlnEii");
  auto b = load("pellory.elf");
  if (!b) return;
  if (!entry) {
    std::printf("        Pellory: println(int, int) is inlined into main; no span to watch\n");
    return;
  }
  const int span = b->watchSpan(*entry).value_or(-1);
  b->runUntilMs(1100);
  const SpanStats s = b->spanStats(span).value_or(SpanStats{});
  figure("Pellory println(reading, 16), thread-mode instructions (max of " + std::to_string(s.calls) + " calls)",
         static_cast<double>(s.max), "instr", "<=", 150);
}

void printlnOneDigit() {
  auto b = probe();
  if (!b) return;
  const int span = b->watchSpan("probe_println_hex").value_or(-1);
  uint64_t worst = 0;
  for (uint32_t x = 0; x < 16; ++x) {
    b->call("probe_println_hex", {x}, 10'000'000);
    worst = std::max(worst, b->spanStats(span).value_or(SpanStats{}).last);
    b->runCycles(3 * 10 * 656 + 2000);  // let the line drain: no wait in the next one
  }
  std::printf("        probe image, println(x, 16) for x = 0..F: max %llu instructions (its call included)\n",
              static_cast<unsigned long long>(worst));
}

void burstBusy() {
  auto b = probe();
  if (!b) return;
  constexpr uint32_t kBytes = 4096;
  const size_t before = b->uartTx(1).size();
  b->call("probe_burst", {1, kBytes}, 200'000'000);
  b->runUntilUartBytes(1, before + kBytes, 100'000'000);
  const auto &tx = b->uartTx(1);
  if (tx.size() < before + kBytes) {
    std::fprintf(stderr, "serial_figures: burst incomplete\n");
    ++g_problems;
    return;
  }
  // One frame: 10 bits of 16 x BRR/16 bus clocks, in core cycles.
  const uint32_t brr = b->read32(board_test::kUsart1 + board_test::kBrr);
  const double frame = 10.0 * brr * (double(b->coreHz()) / b->pclk2Hz());
  const uint64_t first = tx[before].cycle, last = tx[before + kBytes - 1].cycle;
  const double span = double(last - first) + frame;
  figure("4 KB burst at 256000 baud: line busy", 100.0 * kBytes * frame / span, "%", ">=", 99.5);
}

void microsecondDelays() {
  auto b = probe();
  if (!b) return;
  b->runUntilMs(b->ms() + 2.3);
  const double per_us = b->coreHz() / 1e6;
  // One pass of the delay's polling loop: the cycles between its reads of
  // SysTick VAL, from the register trace of one call.
  constexpr uint32_t kSysTickVal = 0xE000E018;
  b->setTraceFilter({{kSysTickVal, kSysTickVal}});
  b->clearTrace();
  b->setTrace(true);
  b->call("probe_delay_us_timed", {100}, 50'000'000);
  b->setTrace(false);
  uint64_t pass = 0;
  const auto &reads = b->trace();
  for (size_t i = 1; i < reads.size(); ++i) pass = std::max(pass, reads[i].cycle - reads[i - 1].cycle);
  double worst = 0;
  std::string each;
  for (const uint32_t n : {1u, 10u, 100u, 1000u, 65535u}) {
    const auto cycles = b->call("probe_delay_us_timed", {n}, 50'000'000);
    if (!cycles) {
      std::fprintf(stderr, "serial_figures: delayMicroseconds(%u) did not return\n", n);
      ++g_problems;
      return;
    }
    const double error = double(*cycles) - n * per_us;
    worst = std::max(worst, std::fabs(error));
    char buf[64];
    std::snprintf(buf, sizeof buf, " %u:%+.0f", n, error);
    each += buf;
  }
  std::printf("figure: delayMicroseconds polling loop, one pass = %llu cycles\n",
              static_cast<unsigned long long>(pass));
  figure("delayMicroseconds(n) after calibration, interrupts masked, worst |error| for n = 1, 10, 100, 1000, 65535",
         worst, "cycles", "<=", double(pass));
  figure("delayMicroseconds(n) after calibration, interrupts masked, worst |error| in time", worst / per_us, "us",
         "<=", double(pass) / per_us);
  std::printf("        error per n (cycles, timed by CYCCNT around the call):%s\n", each.c_str());
}

void pelloryHandler() {
  auto b = load("pellory.elf");
  if (!b) return;
  const int span = b->watchSpan("USART1_IRQHandler").value_or(-1);
  b->runUntilMs(1100);
  const SpanStats s = b->spanStats(span).value_or(SpanStats{});
  std::printf("        Pellory, 1.1 s: %llu handler entries, max %llu instructions (bursts' last entries included)\n",
              static_cast<unsigned long long>(s.calls), static_cast<unsigned long long>(s.max));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1) g_dir = argv[1];
  handlerPerByte();
  handlerPerByteReceived();
  pelloryHandler();
  pelloryPrintln();
  printlnOneDigit();
  burstBusy();
  microsecondDelays();
  return g_problems == 0 ? 0 : 1;
}
