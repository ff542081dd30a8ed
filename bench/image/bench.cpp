// Benchmark image: compute-bound work for measuring how fast a Cortex-M4F
// runs under a simulator, the same ELF on our board simulator and on QEMU's
// mps2-an386.
//
// Five kernels, each run once per round on inputs drawn from the checksum of
// the rounds before, so no round can be computed ahead, hoisted or left out:
//   crc      table-driven CRC-32 over a RAM buffer refilled every round
//   sort     recursive quicksort of 256 words
//   matrix   12 x 12 single-precision matrix product
//   list     a 512-node linked list linked in a shuffled order, then walked
//   text     numbers formatted as decimal text, copied and compared bytewise
// Between them: loads, stores, calls, branches, divisions and the FPU. No
// peripheral is touched and nothing waits, so every instruction is real work.
//
// Built with BENCH_BOARD (bench-board.elf), the image first brings the
// STM32F407 to 168 MHz from its 8 MHz crystal with five flash wait states and
// the accelerator on (board_clock.cpp): the same work as the chip would run
// it, so the simulator's flash accelerator model is part of what is timed.
// That image is for the board simulator (and a bare engine that answers
// the clock's ready bits), not for QEMU's mps2-an386.
//
// The run ends in bench_done(checksum), where the simulator stops
// (--until-symbol bench_done). A runner with semihosting (QEMU) goes on:
// the checksum is printed with SYS_WRITE0 and the run ends with SYS_EXIT.
#include <cstddef>
#include <cstdint>

#ifdef BENCH_BOARD
#include "board_clock.h"
#endif

namespace {

// bench-startup.elf is built with BENCH_ROUNDS 0: the same image doing no
// work, for a runner's own start-up time.
#ifndef BENCH_ROUNDS
#define BENCH_ROUNDS 480
#endif
constexpr uint32_t kRounds = BENCH_ROUNDS;

uint32_t xorshift(uint32_t &state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

uint32_t rotl(uint32_t v, unsigned n) { return (v << n) | (v >> (32 - n)); }

// --- crc -----------------------------------------------------------------

constexpr std::size_t kCrcBytes = 2048;
uint32_t crcTable[256];
uint8_t crcBuffer[kCrcBytes];

void makeCrcTable() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    crcTable[i] = c;
  }
}

__attribute__((noinline)) uint32_t crcKernel(uint32_t seed) {
  uint32_t state = seed | 1;
  for (std::size_t i = 0; i < kCrcBytes; i += 4) {
    const uint32_t w = xorshift(state);
    crcBuffer[i] = static_cast<uint8_t>(w);
    crcBuffer[i + 1] = static_cast<uint8_t>(w >> 8);
    crcBuffer[i + 2] = static_cast<uint8_t>(w >> 16);
    crcBuffer[i + 3] = static_cast<uint8_t>(w >> 24);
  }
  uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < kCrcBytes; ++i) crc = crcTable[(crc ^ crcBuffer[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// --- sort ----------------------------------------------------------------

constexpr int kSortWords = 256;
uint32_t sortWords[kSortWords];

__attribute__((noinline)) void quicksort(uint32_t *a, int lo, int hi) {
  while (lo < hi) {
    const uint32_t pivot = a[lo + (hi - lo) / 2];
    int i = lo;
    int j = hi;
    while (i <= j) {
      while (a[i] < pivot) ++i;
      while (a[j] > pivot) --j;
      if (i <= j) {
        const uint32_t t = a[i];
        a[i] = a[j];
        a[j] = t;
        ++i;
        --j;
      }
    }
    // Recurse into the smaller part, loop on the larger: the stack stays
    // within log2(kSortWords) frames.
    if (j - lo < hi - i) {
      quicksort(a, lo, j);
      lo = i;
    } else {
      quicksort(a, i, hi);
      hi = j;
    }
  }
}

__attribute__((noinline)) uint32_t sortKernel(uint32_t seed) {
  uint32_t state = seed | 1;
  for (uint32_t &w : sortWords) w = xorshift(state);
  quicksort(sortWords, 0, kSortWords - 1);
  uint32_t sum = 0;
  for (int i = 0; i < kSortWords; ++i) {
    if (i > 0 && sortWords[i - 1] > sortWords[i]) return 0;  // unsorted: a wrong checksum
    sum = rotl(sum, 3) + sortWords[i];
  }
  return sum;
}

// --- matrix --------------------------------------------------------------

constexpr int kN = 12;
float matA[kN][kN];
float matB[kN][kN];
float matC[kN][kN];

// A value in [-1, 1) from the top 24 bits of a random word: exact in a float.
float unitValue(uint32_t w) { return static_cast<float>(static_cast<int32_t>(w) >> 8) * (1.0f / 8388608.0f); }

__attribute__((noinline)) uint32_t matrixKernel(uint32_t seed) {
  uint32_t state = seed | 1;
  for (int r = 0; r < kN; ++r) {
    for (int c = 0; c < kN; ++c) {
      matA[r][c] = unitValue(xorshift(state));
      matB[r][c] = unitValue(xorshift(state));
    }
  }
  for (int r = 0; r < kN; ++r) {
    for (int c = 0; c < kN; ++c) {
      float acc = 0.0f;
      for (int k = 0; k < kN; ++k) acc += matA[r][k] * matB[k][c];
      matC[r][c] = acc;
    }
  }
  // The trace over the largest magnitude, and the bit pattern of the sum.
  float trace = 0.0f;
  float largest = 1.0f;
  for (int i = 0; i < kN; ++i) {
    trace += matC[i][i];
    for (int c = 0; c < kN; ++c) {
      const float m = matC[i][c] < 0.0f ? -matC[i][c] : matC[i][c];
      if (m > largest) largest = m;
    }
  }
  const float result = trace / largest;
  uint32_t bits;
  __builtin_memcpy(&bits, &result, sizeof bits);
  return bits;
}

// --- list ----------------------------------------------------------------

struct Node {
  Node *next;
  uint32_t value;
};

constexpr uint32_t kNodes = 512;
constexpr int kWalks = 4;
Node nodes[kNodes];
uint16_t order[kNodes];

__attribute__((noinline)) uint32_t listKernel(uint32_t seed) {
  uint32_t state = seed | 1;
  for (uint32_t i = 0; i < kNodes; ++i) order[i] = static_cast<uint16_t>(i);
  for (uint32_t i = kNodes - 1; i > 0; --i) {  // Fisher-Yates
    const uint32_t j = xorshift(state) % (i + 1);
    const uint16_t t = order[i];
    order[i] = order[j];
    order[j] = t;
  }
  for (uint32_t i = 0; i < kNodes; ++i) {
    Node &n = nodes[order[i]];
    n.next = i + 1 < kNodes ? &nodes[order[i + 1]] : nullptr;
    n.value = xorshift(state);
  }
  uint32_t sum = 0;
  for (int walk = 0; walk < kWalks; ++walk) {
    for (const Node *n = &nodes[order[0]]; n != nullptr; n = n->next) sum = rotl(sum, 1) ^ (n->value + walk);
  }
  return sum;
}

// --- text ----------------------------------------------------------------

constexpr std::size_t kTextBytes = 512;
char textA[kTextBytes];
char textB[kTextBytes];

// Writes v in decimal at out, returns the length (at most 10).
std::size_t formatDecimal(uint32_t v, char *out) {
  char digits[10];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (std::size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

__attribute__((noinline)) uint32_t textKernel(uint32_t seed) {
  uint32_t state = seed | 1;
  std::size_t len = 0;
  while (len + 12 < kTextBytes) {
    len += formatDecimal(xorshift(state), textA + len);
    textA[len++] = ' ';
  }
  textA[len] = '\0';
  // A bytewise copy with one digit changed on the way, then the comparison
  // finds it again.
  const std::size_t changed = xorshift(state) % len;
  for (std::size_t i = 0; i <= len; ++i) textB[i] = textA[i];
  textB[changed] = textB[changed] == ' ' ? ' ' : static_cast<char>('0' + (textB[changed] - '0' + 1) % 10);
  std::size_t firstDifference = 0;
  while (textA[firstDifference] != '\0' && textA[firstDifference] == textB[firstDifference]) ++firstDifference;
  uint32_t spaces = 0;
  for (const char *p = textB; *p != '\0'; ++p) spaces += *p == ' ';
  return (static_cast<uint32_t>(len) << 20) ^ (static_cast<uint32_t>(firstDifference) << 8) ^ spaces;
}

// --- run -----------------------------------------------------------------

using Kernel = uint32_t (*)(uint32_t);
constexpr Kernel kKernels[] = {crcKernel, sortKernel, matrixKernel, listKernel, textKernel};

uint32_t semihost(uint32_t operation, uintptr_t argument) {
  register uint32_t r0 asm("r0") = operation;
  register uintptr_t r1 asm("r1") = argument;
  asm volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
  return r0;
}

constexpr uint32_t kSysWrite0 = 0x04;
constexpr uint32_t kSysExit = 0x18;
constexpr uint32_t kApplicationExit = 0x20026;  // ADP_Stopped_ApplicationExit

}  // namespace

// Where a run ends: the simulator stops on reaching it. A real call (never
// inlined or analysed away) that receives the checksum, so all the work
// before it must be done.
extern "C" __attribute__((noinline, noipa, used)) void bench_done(uint32_t checksum) {
  asm volatile("" : : "r"(checksum) : "memory");
}

#ifdef BENCH_MPU
// The MPU on with four regions over what the kernels use, so the figure shows
// what checking every access costs: code (read-only, executable), SRAM
// (read/write, execute-never), a 32-byte no-access guard at the bottom of
// the stack's space, and the peripheral space; everything else through the
// default map (PRIVDEFENA).
void enableMpu() {
  struct Region {
    uint32_t base, rasr;
  };
  // RASR: XN 28, AP 26:24, SIZE 5:1 (2^(SIZE+1) bytes), ENABLE 0.
  constexpr uint32_t kXn = 1u << 28, kApFull = 3u << 24, kApNone = 0u, kApRo = 6u << 24, kEnable = 1u;
  constexpr Region kRegions[] = {
      {0x00000000u, kApRo | (19u << 1) | kEnable},          // 1 MB of code at 0 (and the flash alias)
      {0x20000000u, kXn | kApFull | (16u << 1) | kEnable},  // 128 KB SRAM
      {0x20010000u, kXn | kApNone | (4u << 1) | kEnable},   // 32-byte guard, above what the image uses
      {0x40000000u, kXn | kApFull | (28u << 1) | kEnable},  // 512 MB of peripherals
  };
  volatile uint32_t *const rnr = reinterpret_cast<volatile uint32_t *>(0xE000ED98);
  volatile uint32_t *const rbar = rnr + 1, *const rasr = rnr + 2, *const ctrl = rnr - 1;
  for (uint32_t i = 0; i < 4; ++i) {
    *rnr = i;
    *rbar = kRegions[i].base;
    *rasr = kRegions[i].rasr;
  }
  *ctrl = (1u << 2) | 1u;  // PRIVDEFENA, ENABLE
  asm volatile("dsb\n isb" ::: "memory");
}
#endif

int main() {
#ifdef BENCH_BOARD
  boardClock168MHz();
#endif
#ifdef BENCH_MPU
  enableMpu();
#endif
  makeCrcTable();
  uint32_t checksum = 0x2545F491u;
  for (uint32_t round = 0; round < kRounds; ++round) {
    for (Kernel kernel : kKernels) checksum = rotl(checksum, 5) ^ kernel(checksum + round);
  }
  bench_done(checksum);

  // Past this point only on a runner with semihosting.
  char line[] = "bench checksum 0x00000000\n";
  for (int i = 0; i < 8; ++i) line[17 + i] = "0123456789ABCDEF"[(checksum >> (28 - 4 * i)) & 0xF];
  semihost(kSysWrite0, reinterpret_cast<uintptr_t>(line));
  semihost(kSysExit, kApplicationExit);
  return 0;
}
