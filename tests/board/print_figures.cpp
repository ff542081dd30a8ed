// Figures of print(double, digits) on the target, measured with the print
// probe image on the simulated board (one cycle per instruction):
//  - instructions of print(x, 2) for a few values, from the probe's entry to
//    its return (the double put together from its halves, the sink's
//    writes and the probe's call included);
//  - the same for long expansions (1/3 with 60 digits, the smallest
//    subnormal with 255);
//  - the flash print(double) adds to an image: the print probe against the
//    same probe printing an unsigned long, and the part of it that is the
//    double-precision routines of libgcc (from the map file);
//  - the stack a print of 255 digits takes below the probe's caller.
// Prints "figure: NAME = VALUE UNIT" lines for bench/run.sh. Not a test:
// nothing is checked against a budget. Exit status 1 when an image cannot
// be loaded or a call does not return.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "boardsim/board.h"

using namespace boardsim;

namespace {

std::string g_dir = TAMSEL_FIRMWARE_DIR;
int g_problems = 0;

constexpr const char *kProbe = "tests/board/images/print_probe/print_probe";
constexpr const char *kIntegerProbe = "tests/board/images/print_probe/print_probe_integer";

void problem(const std::string &what) {
  std::fprintf(stderr, "print_figures: %s\n", what.c_str());
  ++g_problems;
}

// An image, run up to its idle main.
std::unique_ptr<Board> load(const std::string &image) {
  BoardOptions o;
  o.warnings_to_stderr = false;
  auto b = std::make_unique<Board>(o);
  std::string error;
  if (!b->loadElf(g_dir + "/" + image + ".elf", &error)) {
    problem(error);
    return nullptr;
  }
  if (b->runUntilSymbol("main", 2'000'000).reason != StopReason::AddressReached) {
    problem(image + ": main not reached");
    return nullptr;
  }
  return b;
}

// print(value, digits) through the probe; the text it printed, empty when
// the call did not return.
std::string printOnTarget(Board &b, double value, uint32_t digits) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  if (!b.call("probe_print_double", {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32), digits},
              50'000'000)) {
    problem("probe_print_double did not return");
    return "";
  }
  char text[272] = {};
  b.readBlock(*b.symbol("probe_text"), text, sizeof text - 1);
  return text;
}

void instructions() {
  auto b = load(kProbe);
  if (!b) return;
  const int span = b->watchSpan("probe_print_double").value_or(-1);
  struct Case {
    const char *name;
    double value;
    uint32_t digits;
  };
  const Case cases[] = {
      {"0.005", 0.005, 2},   {"3.14159", 3.14159, 2}, {"4294967295.0", 4294967295.0, 2},
      {"1e-300", 1e-300, 2}, {"1/3", 1.0 / 3.0, 60},  {"smallest subnormal", 4.9406564584124654e-324, 255},
  };
  for (const Case &c : cases) {
    const std::string text = printOnTarget(*b, c.value, c.digits);
    std::printf("figure: print(%s, %u) on the target = %llu instr\n", c.name, c.digits,
                static_cast<unsigned long long>(b->spanStats(span).value_or(SpanStats{}).last));
    std::printf("        printed \"%s\"\n", text.size() > 40 ? (text.substr(0, 37) + "...").c_str() : text.c_str());
  }
}

// Flash of an image as bench/sizes.sh counts it: everything loaded there.
uint32_t flashOf(const std::string &image) {
  BoardOptions o;
  o.warnings_to_stderr = false;
  Board b(o);
  std::string error;
  if (!b.loadElf(g_dir + "/" + image + ".elf", &error)) {
    problem(error);
    return 0;
  }
  uint32_t total = 0;
  for (const char *name : {".isr_vector", ".text", ".rodata", ".ARM.extab", ".ARM", ".ARM.exidx", ".preinit_array",
                           ".init_array", ".fini_array", ".data"}) {
    if (const auto s = b.section(name)) total += s->second;
  }
  return total;
}

// Code of libgcc's double-precision members (…df….o) the map file of an
// image places in flash.
uint32_t doubleRoutinesOf(const std::string &image) {
  std::ifstream map(g_dir + "/" + image + ".map");
  if (!map) {
    problem("no map file for " + image);
    return 0;
  }
  uint32_t total = 0;
  std::set<uint32_t> seen;
  std::string line;
  while (std::getline(map, line)) {
    const size_t member = line.find("libgcc.a(");
    if (member == std::string::npos || line.compare(0, 6, " .text") != 0) continue;
    const std::string object = line.substr(member + 9);
    if (object.find("df") == std::string::npos) continue;
    std::istringstream fields(line);
    std::string section, address, size;
    fields >> section >> address >> size;
    const uint32_t at = static_cast<uint32_t>(std::stoul(address, nullptr, 16));
    if (at == 0 || !seen.insert(at).second) continue;  // discarded, or listed twice
    total += static_cast<uint32_t>(std::stoul(size, nullptr, 16));
  }
  return total;
}

void flash() {
  const uint32_t with = flashOf(kProbe), without = flashOf(kIntegerProbe);
  const uint32_t routines = doubleRoutinesOf(kProbe);
  if (with == 0 || without == 0) return;
  std::printf("figure: flash print(double) adds to an image = %u B\n", with - without);
  std::printf("figure: printFloat's own code (flash added less libgcc's double routines) = %u B\n",
              with - without - routines);
  std::printf("figure: libgcc double-precision routines print(double) links = %u B\n", routines);
  std::printf("        print probe %u B, the same printing an unsigned long %u B\n", with, without);
}

void stack() {
  auto b = load(kProbe);
  if (!b) return;
  const uint32_t sp = b->reg(13);
  printOnTarget(*b, 4.9406564584124654e-324, 255);
  std::printf("figure: stack of print(x, 255) below the probe's caller = %u B\n", sp - b->stackLowWater());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1) g_dir = argv[1];
  instructions();
  flash();
  stack();
  return g_problems == 0 ? 0 : 1;
}
