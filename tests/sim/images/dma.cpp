// Test image of the DMA controllers (RM0090, DMA controller), on the 16 MHz
// HSI. The test writes a job into g_jobs (one per stream it runs: the
// controller, the stream and the values of its registers; dma_job.h) and
// calls:
//  - dma_run(count, wait): the jobs' streams configured in order, each
//    enabled by its CR write last (CYCCNT at that write kept in the job),
//    then, with `wait`, polled until each has ended (TCIF, TEIF or FEIF, or
//    EN read 0 with its flags): its flags, NDTR, CR and the CYCCNT of the
//    poll that saw the end go back into the job;
//  - dma_start_then_stop(spin): job 0 enabled, `spin` loop passes, then EN
//    cleared, and the stream's state once it reads 0;
//  - dma_irq_run(): job 0 with its interrupt enabled in the NVIC; the
//    handler logs CYCCNT at its entry, the stream's flags and NDTR (up to
//    16 entries) and clears the flags it saw, until TC or TE;
//  - tim6_update_dma(buffer, n): TIM6's update requests on DMA1 (below);
//  - set_latency(n): FLASH_ACR.LATENCY, the accelerator on;
//  - core_copy(destination, source, words), core_copy_blocks(...): the
//    core's own copies for the figures (a word per LDR/STR, four words per
//    LDM/STM of r4, r5, r8, r9), returning their CYCCNT.
#include <stdint.h>

#include "dma_job.h"

namespace {
inline volatile uint32_t &reg(uint32_t a) { return *reinterpret_cast<volatile uint32_t *>(a); }
constexpr uint32_t kRccAhb1enr = 0x40023830, kDma1En = 1u << 21, kDma2En = 1u << 22, kCrcEn = 1u << 12;
constexpr uint32_t kFlashAcr = 0x40023C00;
constexpr uint32_t kCyccnt = 0xE0001004;
constexpr uint32_t kDma1 = 0x40026000, kDma2 = 0x40026400;
constexpr uint32_t kLisr = 0x00, kLifcr = 0x08, kStream0 = 0x10, kStride = 0x18;
constexpr uint32_t kCr = 0x0, kNdtr = 0x4, kPar = 0x8, kM0ar = 0xC, kM1ar = 0x10, kFcr = 0x14;
constexpr uint32_t kEn = 1u << 0, kTcif = 1u << 5, kTeif = 1u << 3, kFeif = 1u << 0;
constexpr uint32_t kShift[4] = {0, 6, 16, 22};
// The streams' interrupt numbers (the vector table's), DMA1 then DMA2.
constexpr uint8_t kIrq[2][8] = {{11, 12, 13, 14, 15, 16, 17, 47}, {56, 57, 58, 59, 60, 68, 69, 70}};
}  // namespace

extern "C" {

using Job = DmaJob;
volatile Job g_jobs[4];
volatile uint32_t g_log_flags[16], g_log_ndtr[16], g_log_cyccnt[16];
volatile uint32_t g_log_count;
volatile uint32_t g_done;

uint32_t base(const volatile Job &j) { return j.controller == 1 ? kDma1 : kDma2; }
uint32_t streamReg(const volatile Job &j, uint32_t r) { return base(j) + kStream0 + j.stream * kStride + r; }
uint32_t flagsOf(const volatile Job &j) {
  const uint32_t isr = reg(base(j) + kLisr + (j.stream >= 4 ? 4 : 0));
  return (isr >> kShift[j.stream % 4]) & 0x3Du;
}
void clearFlags(const volatile Job &j, uint32_t flags = 0x3Du) {
  reg(base(j) + kLifcr + (j.stream >= 4 ? 4 : 0)) = flags << kShift[j.stream % 4];
}

int main() {
  reg(kRccAhb1enr) |= kDma1En | kDma2En | kCrcEn;
  reg(0xE000EDFC) |= 1u << 24;  // DEMCR.TRCENA
  reg(0xE0001000) |= 1u;        // DWT_CTRL.CYCCNTENA
  return 0;
}

// LATENCY n with the prefetch and both caches on (the core's polls then
// run at about the speed they would from SRAM).
void set_latency(uint32_t n) { reg(kFlashAcr) = n | (1u << 8) | (1u << 9) | (1u << 10); }

void configure(volatile Job &j) {
  clearFlags(j);
  reg(streamReg(j, kNdtr)) = j.ndtr;
  reg(streamReg(j, kPar)) = j.par;
  reg(streamReg(j, kM0ar)) = j.m0ar;
  reg(streamReg(j, kM1ar)) = j.m1ar;
  reg(streamReg(j, kFcr)) = j.fcr;
}

void enable(volatile Job &j) {
  const uint32_t address = streamReg(j, kCr), value = j.cr | kEn;
  uint32_t at;
  // The CYCCNT read right before the store, in one block.
  asm volatile(
      "ldr %0, [%1]\n"
      "str %2, [%3]\n"
      : "=&r"(at)
      : "r"(kCyccnt), "r"(value), "r"(address)
      : "memory");
  j.enabled_at = at;
}

void record(volatile Job &j) {
  j.flags = flagsOf(j);
  j.ndtr_after = reg(streamReg(j, kNdtr));
  j.cr_after = reg(streamReg(j, kCr));
  j.fcr_after = reg(streamReg(j, kFcr));
}

uint32_t dma_run(uint32_t count, uint32_t wait) {
  for (uint32_t i = 0; i < count; ++i) configure(g_jobs[i]);
  for (uint32_t i = 0; i < count; ++i) enable(g_jobs[i]);
  if (!wait) return 0;
  uint32_t open = (1u << count) - 1;
  while (open) {
    for (uint32_t i = 0; i < count; ++i) {
      if (!(open & (1u << i))) continue;
      volatile Job &j = g_jobs[i];
      // CYCCNT after the look at the flags: never before the end.
      const bool ended = (flagsOf(j) & (kTcif | kTeif | kFeif)) || !(reg(streamReg(j, kCr)) & kEn);
      const uint32_t now = reg(kCyccnt);
      if (ended) {
        j.ended_at = now;
        record(j);
        open &= ~(1u << i);
      }
    }
  }
  return 0;
}

// A word at a time: the loop a compiler makes of a plain copy.
__attribute__((naked)) uint32_t core_copy(uint32_t, uint32_t, uint32_t) {
  asm volatile(
      "push {r4, r5}\n"
      "ldr r12, =0xE0001004\n"
      "ldr r4, [r12]\n"
      "1:\n"
      "ldr r3, [r1], #4\n"
      "str r3, [r0], #4\n"
      "subs r2, r2, #1\n"
      "bne 1b\n"
      "ldr r5, [r12]\n"
      "sub r0, r5, r4\n"
      "pop {r4, r5}\n"
      "bx lr\n");
}

// Four words a turn through LDM/STM (words a multiple of 4), high
// registers among them as a tuned memcpy has them.
__attribute__((naked)) uint32_t core_copy_blocks(uint32_t, uint32_t, uint32_t) {
  asm volatile(
      "push {r4, r5, r6, r8, r9, lr}\n"
      "ldr r12, =0xE0001004\n"
      "ldr r6, [r12]\n"
      "lsrs r2, r2, #2\n"
      "1:\n"
      "ldmia r1!, {r3, r4, r8, r9}\n"
      "stmia r0!, {r3, r4, r8, r9}\n"
      "subs r2, r2, #1\n"
      "bne 1b\n"
      "ldr r5, [r12]\n"
      "sub r0, r5, r6\n"
      "pop {r4, r5, r6, r8, r9, pc}\n");
}

// TIM6 counting 100 cycles a period (PSC 0, ARR 99, on the 16 MHz APB1)
// with UDE: each update requests DMA1 stream 1 channel 7, which copies CNT
// into `buffer`, n times. Returns the CYCCNT from the timer's start to the
// poll that saw TCIF.
uint32_t tim6_update_dma(uint32_t buffer, uint32_t n) {
  constexpr uint32_t kTim6 = 0x40001000, kCr1 = 0x00, kDier = 0x0C, kCnt = 0x24, kPsc = 0x28, kArr = 0x2C;
  constexpr uint32_t kS1 = kDma1 + kStream0 + kStride;
  reg(0x40023840) |= 1u << 4;  // RCC_APB1ENR.TIM6EN
  reg(kTim6 + kPsc) = 0;
  reg(kTim6 + kArr) = 99;
  reg(kTim6 + kDier) = 1u << 8;  // UDE
  reg(kDma1 + kLifcr) = 0x3Du << 6;
  reg(kS1 + kPar) = kTim6 + kCnt;
  reg(kS1 + kM0ar) = buffer;
  reg(kS1 + kNdtr) = n;
  reg(kS1 + kFcr) = 0;                                                       // direct mode
  reg(kS1 + kCr) = (7u << 25) | (2u << 13) | (2u << 11) | (1u << 10) | kEn;  // CH7, words, MINC, P2M
  const uint32_t started = reg(kCyccnt);
  reg(kTim6 + kCr1) = 1u;  // CEN
  while (!(reg(kDma1 + kLisr) & (kTcif << 6))) {}
  const uint32_t took = reg(kCyccnt) - started;
  reg(kTim6 + kCr1) = 0;
  return took;
}

uint32_t dma_start_then_stop(uint32_t spin) {
  volatile Job &j = g_jobs[0];
  configure(j);
  enable(j);
  for (volatile uint32_t n = 0; n < spin; n = n + 1) {}
  reg(streamReg(j, kCr)) = j.cr;  // EN cleared
  while (reg(streamReg(j, kCr)) & kEn) {}
  record(j);
  return j.flags;
}

// One handler for every stream's vector: the job's stream. CYCCNT first.
void dmaHandler() {
  const uint32_t entered = reg(kCyccnt);
  volatile Job &j = g_jobs[0];
  const uint32_t f = flagsOf(j);
  const uint32_t n = g_log_count;
  if (n < 16) {
    g_log_cyccnt[n] = entered;
    g_log_flags[n] = f;
    g_log_ndtr[n] = reg(streamReg(j, kNdtr));
  }
  g_log_count = n + 1;
  // Only the flags seen: one that came since stays for the next entry.
  clearFlags(j, f);
  if (f & (kTcif | kTeif)) g_done = 1;
}
void IRQ11_Handler() { dmaHandler(); }
void IRQ56_Handler() { dmaHandler(); }
void IRQ57_Handler() { dmaHandler(); }
void IRQ70_Handler() { dmaHandler(); }

uint32_t dma_irq_run(uint32_t limit) {
  volatile Job &j = g_jobs[0];
  g_log_count = 0;
  g_done = 0;
  const uint32_t irq = kIrq[j.controller - 1][j.stream];
  reg(0xE000E100 + 4 * (irq / 32)) = 1u << (irq % 32);  // NVIC_ISER
  configure(j);
  enable(j);
  for (uint32_t n = 0; !g_done && n < limit; ++n) {}
  record(j);
  reg(0xE000E180 + 4 * (irq / 32)) = 1u << (irq % 32);  // NVIC_ICER
  return g_log_count;
}
}
