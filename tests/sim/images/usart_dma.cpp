// Test image of USART1 with DMA2 (RM0090: the USART's DMAT and DMAR, DMA2
// stream 7 channel 4 for TX, stream 2 channel 4 for RX), on the 16 MHz HSI:
//  - tx_dma(buffer, n, cr, fcr): the buffer sent on the port g_tx_port
//    names (1: USART1 through DMA2 stream 7; 2: USART2, on APB1, through
//    DMA1 stream 6, both channel 4) with the given CR (direction and EN
//    added) and FCR; returns once TC is set after the stream's TCIF, the
//    CYCCNT of each kept in g_tx_dma_done and g_tx_line_done;
//  - rx_ring_start(dbm): stream 2 receiving into g_ring, circular (or
//    double-buffer into g_ring's halves with `dbm`), with its half and
//    full transfer interrupts and the USART's IDLE interrupt: the handlers
//    copy what came since they last looked into g_out (g_idle_count counts
//    the idle lines), then the image idles.
#include <stdint.h>

namespace {
inline volatile uint32_t &reg(uint32_t a) { return *reinterpret_cast<volatile uint32_t *>(a); }
constexpr uint32_t kRccAhb1enr = 0x40023830, kRccApb1enr = 0x40023840, kRccApb2enr = 0x40023844;
constexpr uint32_t kUsart1 = 0x40011000, kUsart2 = 0x40004400, kSr = 0x00, kDr = 0x04, kBrr = 0x08, kCr1 = 0x0C,
                   kCr3 = 0x14;
constexpr uint32_t kTc = 1u << 6, kIdle = 1u << 4;
constexpr uint32_t kUe = 1u << 13, kTe = 1u << 3, kRe = 1u << 2, kIdleie = 1u << 4, kDmat = 1u << 7, kDmar = 1u << 6;
constexpr uint32_t kDma1 = 0x40026000, kDma2 = 0x40026400, kLisr = 0x00, kHisr = 0x04, kLifcr = 0x08, kHifcr = 0x0C;
constexpr uint32_t kS2 = kDma2 + 0x10 + 2 * 0x18;
constexpr uint32_t kCr = 0x0, kNdtr = 0x4, kPar = 0x8, kM0ar = 0xC, kM1ar = 0x10, kFcr = 0x14;
constexpr uint32_t kEn = 1u << 0, kTcie = 1u << 4, kHtie = 1u << 3, kCirc = 1u << 8, kMinc = 1u << 10, kM2p = 1u << 6,
                   kDbm = 1u << 18, kCt = 1u << 19, kChannel4 = 4u << 25;
constexpr uint32_t kTcif2 = 1u << 21, kHtif2 = 1u << 20;
// A port's transmitting stream: the USART, its DMA, the stream's registers
// and its TCIF in HISR (streams 6 and 7).
struct TxPath {
  uint32_t usart, dma, stream, tcif;
};
constexpr TxPath kTxPaths[2] = {{kUsart1, kDma2, kDma2 + 0x10 + 7 * 0x18, 1u << 27},
                                {kUsart2, kDma1, kDma1 + 0x10 + 6 * 0x18, 1u << 21}};
constexpr uint32_t kCyccnt = 0xE0001004;
constexpr uint32_t kRing = 64;
}  // namespace

extern "C" {
volatile uint32_t g_tx_dma_done, g_tx_line_done, g_tx_started;
volatile uint32_t g_tx_port = 1;
volatile uint8_t g_ring[kRing];
volatile uint8_t g_out[1024];
volatile uint32_t g_out_count, g_idle_count, g_dma_irqs, g_pos, g_dbm;
volatile uint32_t g_targets[32];  // double-buffer mode: CT at each full transfer

int main() {
  reg(kRccAhb1enr) |= 3u << 21;  // DMA1, DMA2
  reg(kRccApb2enr) |= 1u << 4;   // USART1
  reg(kRccApb1enr) |= 1u << 17;  // USART2
  reg(0xE000EDFC) |= 1u << 24;   // DEMCR.TRCENA
  reg(0xE0001000) |= 1u;         // DWT_CTRL.CYCCNTENA
  reg(kUsart1 + kBrr) = 0x10;    // 1 Mbaud from 16 MHz
  reg(kUsart2 + kBrr) = 0x10;
  return 0;
}

uint32_t tx_dma(uint32_t buffer, uint32_t n, uint32_t cr, uint32_t fcr) {
  const TxPath &p = kTxPaths[g_tx_port == 2 ? 1 : 0];
  reg(p.usart + kCr1) = kUe | kTe;
  reg(p.usart + kCr3) = kDmat;
  reg(p.usart + kSr) = ~kTc;  // TC written 0, as before a transfer
  reg(p.dma + kHifcr) = p.tcif | p.tcif >> 1 | p.tcif >> 2 | p.tcif >> 3 | p.tcif >> 5;
  reg(p.stream + kNdtr) = n;
  reg(p.stream + kPar) = p.usart + kDr;
  reg(p.stream + kM0ar) = buffer;
  reg(p.stream + kFcr) = fcr;
  g_tx_started = reg(kCyccnt);
  reg(p.stream + kCr) = cr | kChannel4 | kM2p | kEn;
  while (!(reg(p.dma + kHisr) & p.tcif)) {}
  g_tx_dma_done = reg(kCyccnt);
  while (!(reg(p.usart + kSr) & kTc)) {}
  g_tx_line_done = reg(kCyccnt);
  reg(p.usart + kCr3) = 0;
  return reg(p.stream + kCr);
}

// What the stream has written since the last look: from g_pos to where
// NDTR says it is now.
void drain() {
  const uint32_t left = reg(kS2 + kNdtr);
  const uint32_t size = g_dbm ? kRing / 2 : kRing;
  const uint32_t head = (size - left) % size;
  const uint32_t base = g_dbm && (reg(kS2 + kCr) & kCt) ? kRing / 2 : 0;
  while (g_pos != head && g_out_count < sizeof g_out) {
    g_out[g_out_count] = g_ring[base + g_pos];
    g_out_count = g_out_count + 1;
    g_pos = (g_pos + 1) % size;
  }
}

// Double-buffer mode: the buffer just filled is the one CT no longer
// points at; its rest is taken before drain() looks at the new one.
void finishBuffer() {
  const uint32_t done = (reg(kS2 + kCr) & kCt) ? 0 : kRing / 2;
  for (; g_pos < kRing / 2 && g_out_count < sizeof g_out; g_pos = g_pos + 1) {
    g_out[g_out_count] = g_ring[done + g_pos];
    g_out_count = g_out_count + 1;
  }
  g_pos = 0;
}

// USART1: the idle line.
void IRQ37_Handler() {
  if (reg(kUsart1 + kSr) & kIdle) {
    const uint32_t dr = reg(kUsart1 + kDr);  // SR then DR clears IDLE
    (void)dr;
    g_idle_count = g_idle_count + 1;
    drain();
  }
}

// DMA2 stream 2: half and full transfer.
void IRQ58_Handler() {
  const uint32_t flags = reg(kDma2 + kLisr) & (kTcif2 | kHtif2);
  reg(kDma2 + kLifcr) = flags;
  g_dma_irqs = g_dma_irqs + 1;
  if (g_dbm && (flags & kTcif2)) {
    const uint32_t n = g_dbm - 1;
    if (n < 32) g_targets[n] = (reg(kS2 + kCr) & kCt) ? 1 : 0;
    g_dbm = g_dbm + 1;
    finishBuffer();
    return;
  }
  drain();
}

uint32_t rx_ring_start(uint32_t dbm) {
  g_pos = g_out_count = g_idle_count = g_dma_irqs = 0;
  g_dbm = dbm ? 1 : 0;
  reg(kUsart1 + kCr1) = kUe | kRe | kIdleie;
  reg(kUsart1 + kCr3) = kDmar;
  reg(kDma2 + kLifcr) = 0x3Du << 16;
  reg(kS2 + kPar) = kUsart1 + kDr;
  reg(kS2 + kM0ar) = reinterpret_cast<uint32_t>(&g_ring[0]);
  reg(kS2 + kM1ar) = reinterpret_cast<uint32_t>(&g_ring[kRing / 2]);
  reg(kS2 + kNdtr) = dbm ? kRing / 2 : kRing;
  reg(kS2 + kFcr) = 0;                                  // direct mode
  reg(0xE000E104) = 1u << (37 - 32) | 1u << (58 - 32);  // NVIC: USART1, DMA2 stream 2
  reg(kS2 + kCr) = kChannel4 | kMinc | (dbm ? kDbm : kCirc) | kTcie | (dbm ? 0 : kHtie) | kEn;
  return reg(kS2 + kCr);
}
}
