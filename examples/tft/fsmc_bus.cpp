// FSMC bank 1 for the ILI9341 (see fsmc_bus.h): pins, clock and timings.
#include "fsmc_bus.h"

namespace {

// FSMC registers of bank 1 (NE1).
constexpr uint32_t kFsmcBase = 0xA0000000u;
constexpr uint32_t kBcr1 = kFsmcBase + 0x000, kBtr1 = kFsmcBase + 0x004, kBwtr1 = kFsmcBase + 0x104;

volatile uint32_t &reg(uint32_t address) { return *reinterpret_cast<volatile uint32_t *>(address); }

// BCRx fields.
constexpr uint32_t kMbken = 1u << 0, kMuxen = 1u << 1, kMtypMask = 3u << 2, kMwidMask = 3u << 4,
                   kMwid16 = 1u << 4, kFaccen = 1u << 6, kBursten = 1u << 8, kWaitpol = 1u << 9,
                   kWrapmod = 1u << 10, kWaitcfg = 1u << 11, kWren = 1u << 12, kWaiten = 1u << 13,
                   kExtmod = 1u << 14, kAsyncwait = 1u << 15, kCburstrw = 1u << 19;
// Every BCRx field this set-up decides; the reserved bits keep their reset values.
constexpr uint32_t kBcrFields = kMbken | kMuxen | kMtypMask | kMwidMask | kFaccen | kBursten | kWaitpol |
                                kWrapmod | kWaitcfg | kWren | kWaiten | kExtmod | kAsyncwait | kCburstrw;

// BTRx / BWTRx in mode A (ACCMOD 00; CLKDIV and DATLAT matter only to
// synchronous memories and stay 0).
constexpr uint32_t timing(uint32_t addset, uint32_t datast, uint32_t busturn) {
    return addset | datast << 8 | busturn << 16;
}

// Timings for HCLK = 168 MHz, 1 HCLK = 5.95 ns, from the ILI9341's 8080-I
// (parallel interface) limits. NE1 is CSX, NWE is WRX, NOE is RDX, A18 is
// D/CX.
//
// Writes (BWTR1; mode A: ADDSET HCLK of address set-up, then DATAST + 1 HCLK
// of data phase with NWE low for DATAST of them and high for the last):
//   write cycle tWC >= 66 ns:        ADDSET + DATAST + 1 >= 11.1  -> 12 HCLK
//   WRX low tWRL >= 15 ns:           DATAST >= 2.5                 -> 3
//   WRX high tWRH >= 15 ns:          1 + ADDSET >= 2.5             -> ADDSET >= 2
//   CSX set-up tCS >= 15 ns before WRX falls: ADDSET >= 2.5         -> ADDSET >= 3
//   -> ADDSET 3, DATAST 8: 12 HCLK = 71.4 ns per write, WRX low 47.6 ns,
//      high 23.8 ns; the data is driven 47.6 ns before WRX rises (tDST
//      >= 10 ns). After WRX rises mode A holds the data for one HCLK
//      (5.95 ns); the rest of the 10 ns tDHT comes from the lines keeping
//      their level until the next access drives them, as no field of mode A
//      lengthens it.
constexpr uint32_t kWriteAddset = 3, kWriteDatast = 8;
// Reads (BTR1; mode A: ADDSET HCLK with NOE high, then DATAST HCLK with NOE
// low, the data sampled at its end; BUSTURN HCLK of idle bus after it). The
// frame-memory limits are the slow ones and cover the ID reads:
//   RDX low tRDLFM >= 355 ns:        DATAST >= 59.7                -> 60
//     (the read access time tRATFM <= 340 ns falls inside it)
//   RDX high tRDHFM >= 90 ns between reads: ADDSET + BUSTURN >= 15.1
//   read cycle tRCFM >= 450 ns:      ADDSET + DATAST + BUSTURN >= 75.6
//   the controller frees the data lines within its read output disable
//   time (<= 80 ns) after RDX rises, before a following write drives them
//   after its 3 HCLK of ADDSET:
//                                    BUSTURN + 3 >= 13.4           -> BUSTURN >= 11
//   -> ADDSET 15 (the field's maximum), DATAST 60, BUSTURN 11: 86 HCLK =
//      512 ns per read, RDX low 357 ns and high at least 26 HCLK = 155 ns. Reads are
//      rare (the ID at start), so their length costs nothing.
constexpr uint32_t kReadAddset = 15, kReadDatast = 60, kReadBusturn = 11;

static_assert(kWriteAddset + kWriteDatast + 1 == 12, "the write cycle the figures assume");

constexpr uint16_t kPortDPins = GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_4 | GPIO_PIN_5 | GPIO_PIN_7 | GPIO_PIN_8 |
                                GPIO_PIN_9 | GPIO_PIN_10 | GPIO_PIN_13 | GPIO_PIN_14 | GPIO_PIN_15;
constexpr uint16_t kPortEPins = GPIO_PIN_7 | GPIO_PIN_8 | GPIO_PIN_9 | GPIO_PIN_10 | GPIO_PIN_11 | GPIO_PIN_12 |
                                GPIO_PIN_13 | GPIO_PIN_14 | GPIO_PIN_15;
constexpr uint32_t kFsmcEn = 1u << 0;  // RCC AHB3ENR

}  // namespace

void FsmcBus::init() {
    // PD14, PD15, PD0, PD1 = D0..D3, PE7..PE15 = D4..D12, PD8..PD10 =
    // D13..D15, PD4 = NOE, PD5 = NWE, PD7 = NE1, PD13 = A18.
    _SetSpeed(Speed_WeryHigh);
    _SetPull(No_Pull);
    _SetPinAlternate(GPIOD, kPortDPins, GPIO_AF12_FSMC);
    _SetPinAlternate(GPIOE, kPortEPins, GPIO_AF12_FSMC);
    _SetSpeed(Speed_Low);

    RCC->AHB3ENR |= kFsmcEn;
    // The clock reaches the controller two AHB cycles after the enable
    // write; reading the register back waits long enough.
    (void)RCC->AHB3ENR;

    reg(kBtr1) = timing(kReadAddset, kReadDatast, kReadBusturn);
    reg(kBwtr1) = timing(kWriteAddset, kWriteDatast, 0);
    // SRAM (MTYP 00), not multiplexed, 16 bits wide, writes allowed,
    // separate write timings (EXTMOD), asynchronous without wait signal;
    // the bank is enabled last, with its timings in place.
    const uint32_t bcr = (reg(kBcr1) & ~kBcrFields) | kMwid16 | kWren | kExtmod;
    reg(kBcr1) = bcr;
    reg(kBcr1) = bcr | kMbken;
}

void FsmcBus::backlightOn() {
    _SetEdge(true);
    _SetPin(GPIOB, GPIO_PIN_1, Output, No_Pull);
    _SetEdge(false);
}
