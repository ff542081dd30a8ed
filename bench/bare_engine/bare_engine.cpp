// The engine's ceiling: a benchmark image under the bare unicorn engine, with
// no hook at all and no model behind the memory, as fast as this engine runs
// the image's code. The board simulator runs the same engine with its hooks,
// its cycle model and its peripherals; its speed over this one's, on the same
// image in the same round, is how much of the ceiling it reaches
// (bench/sim_figures.sh).
//
// The memory is mapped as the simulator maps it, in the same order (code
// memories first, then the RAMs, a filler to the next megabyte, then the
// rest), and the executable links the simulator's store-path workarounds
// (tools/boardsim/src/engine/store_path.cpp) when the build has them: the
// ceiling of the engine as the simulator can use it, not of a slower one.
//
// The peripherals are plain RAM. A board image's clock set-up polls RCC's
// ready bits (HSERDY, PLLRDY) and CFGR.SWS; they are answered up front in
// that RAM, so its set-up runs straight through. Nothing else is modelled:
// an image that waits on any other peripheral does not end.
//
//   bare_engine IMAGE.elf
// Runs IMAGE from its reset vector until it reaches bench_done, then prints
// "bench checksum 0x........" (bench_done's argument, as the image prints it
// over semihosting elsewhere) and "bare_engine: host S s" (the engine's run
// alone). Exit status: 0 reached; 1 the engine stopped elsewhere (a fault,
// an undefined instruction); 2 usage or an image that cannot be read, or
// without a bench_done symbol.
#include <unicorn/unicorn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/elf_image.h"

namespace {

constexpr uint32_t kFlashBase = 0x08000000, kFlashSize = 512u << 10;
constexpr uint32_t kSramBase = 0x20000000, kSramSize = 128u << 10;
constexpr uint32_t kCcmBase = 0x10000000, kCcmSize = 64u << 10;
constexpr uint32_t kFillerBase = 0x20100000;  // reserved space above SRAM, as the simulator's filler
constexpr uint64_t kCodeTableBytes = 1u << 20;
constexpr uint32_t kPeriphBase = 0x40000000, kPeriphSize = 0x80000;  // APB1, APB2, AHB1 (RCC, FLASH)
constexpr uint32_t kScsBase = 0xE000E000, kScsSize = 0x1000;

// RM0090: RCC_CR HSION, HSIRDY, HSERDY, PLLRDY; RCC_CFGR SWS = PLL.
constexpr uint32_t kRccCr = 0x40023800, kRccCfgr = 0x40023808;
constexpr uint32_t kCrReady = 1u << 0 | 1u << 1 | 1u << 17 | 1u << 25, kCfgrSwsPll = 2u << 2;

int usage(const char *why) {
  std::fprintf(stderr, "bare_engine: %s\nusage: bare_engine IMAGE.elf\n", why);
  return 2;
}

bool check(uc_err err, const char *what) {
  if (err == UC_ERR_OK) return true;
  std::fprintf(stderr, "bare_engine: %s: %s\n", what, uc_strerror(err));
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) return usage("one image expected");
  boardsim::ElfImage image;
  std::string error;
  if (!boardsim::readElf(argv[1], &image, &error)) return usage(error.c_str());
  const auto done = image.symbols.find("bench_done");
  if (done == image.symbols.end()) return usage("the image has no bench_done symbol to stop at");

  std::vector<uint8_t> flash(kFlashSize, 0xFF), sram(kSramSize, 0), ccm(kCcmSize, 0), periph(kPeriphSize, 0),
      scs(kScsSize, 0);
  for (const boardsim::ElfSegment &s : image.segments) {
    const uint32_t a = s.address;
    uint8_t *to = a + s.bytes.size() <= kFlashSize                                   ? &flash[a]
                  : a >= kFlashBase && a - kFlashBase + s.bytes.size() <= kFlashSize ? &flash[a - kFlashBase]
                  : a >= kSramBase && a - kSramBase + s.bytes.size() <= kSramSize    ? &sram[a - kSramBase]
                                                                                     : nullptr;
    if (!to) return usage("a segment lies outside flash and SRAM");
    std::memcpy(to, s.bytes.data(), s.bytes.size());
  }
  const uint32_t ready = kCrReady, sws = kCfgrSwsPll;
  std::memcpy(&periph[kRccCr - kPeriphBase], &ready, 4);
  std::memcpy(&periph[kRccCfgr - kPeriphBase], &sws, 4);

  uc_engine *uc = nullptr;
  if (!check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc), "uc_open")) return 1;
  if (!check(uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M4), "Cortex-M4 model")) return 1;
  // The simulator's order: code, RAM, the filler to the megabyte (so RAM
  // never shares the engine's table of code pages with code), the rest.
  bool ok = check(uc_mem_map_ptr(uc, 0, kFlashSize, UC_PROT_READ | UC_PROT_EXEC, flash.data()), "map the alias") &&
            check(uc_mem_map_ptr(uc, kFlashBase, kFlashSize, UC_PROT_READ | UC_PROT_EXEC, flash.data()), "map flash") &&
            check(uc_mem_map_ptr(uc, kSramBase, kSramSize, UC_PROT_ALL, sram.data()), "map SRAM") &&
            check(uc_mem_map_ptr(uc, kCcmBase, kCcmSize, UC_PROT_READ | UC_PROT_WRITE, ccm.data()), "map CCM");
  const uint64_t mapped = 2 * uint64_t{kFlashSize} + kSramSize + kCcmSize;
  ok = ok &&
       check(uc_mem_map(uc, kFillerBase, kCodeTableBytes - mapped % kCodeTableBytes, UC_PROT_NONE), "map the filler") &&
       check(uc_mem_map_ptr(uc, kPeriphBase, kPeriphSize, UC_PROT_READ | UC_PROT_WRITE, periph.data()),
             "map the peripherals") &&
       check(uc_mem_map_ptr(uc, kScsBase, kScsSize, UC_PROT_READ | UC_PROT_WRITE, scs.data()), "map the SCS");
  if (!ok) return 1;
  uint32_t vectors[2];
  std::memcpy(vectors, flash.data(), sizeof vectors);
  const uint32_t sp = vectors[0], pc = vectors[1];
  uc_reg_write(uc, UC_ARM_REG_SP, &sp);

  const auto start = std::chrono::steady_clock::now();
  const uc_err err = uc_emu_start(uc, pc | 1u, done->second.address, 0, 0);
  const double host = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  uint32_t at = 0, checksum = 0;
  uc_reg_read(uc, UC_ARM_REG_PC, &at);
  uc_reg_read(uc, UC_ARM_REG_R0, &checksum);
  uc_close(uc);
  if (err != UC_ERR_OK || at != done->second.address) {
    std::fprintf(stderr, "bare_engine: stopped at 0x%08X before bench_done (%s)\n", at, uc_strerror(err));
    return 1;
  }
  std::printf("bench checksum 0x%08X\n", checksum);
  std::fprintf(stderr, "bare_engine: host %.3f s\n", host);
  return 0;
}
