// Serial bus figures (make figures-buses), in simulated time by the cycle
// model, on the sim probe images at 168 MHz (clock_168: APB2 84 MHz, APB1
// 42 MHz) with the flash accelerator on, as the demos run:
//  - SPI1 at its fastest prescaler (f_PCLK2 / 2 = 42 MHz) reading 4 KB from
//    the board's W25Q16 by 03h, from chip select's fall to its rise, by
//    polling (each byte written while the one before is on the bus) and by
//    DMA2, against the bus limit: (4 + 4096) bytes of 8 bits at 42 MHz;
//  - I2C1 at 400 kHz (fast mode, CCR 35 from PCLK1 = 42 MHz, TRISE 13)
//    reading 4 KB from a 24C32 EEPROM by a random read, by polling and by
//    DMA1 with LAST, against its bus limit: (1 + 2 + 1 + 4096) bytes of
//    nine bits at 400 kHz.
//
// Prints "figure: NAME = VALUE UNIT" lines for bench/run.sh. Exit status 1
// when an image cannot be loaded or a call does not return.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "boardsim/board.h"
#include "figure_board.h"

using namespace boardsim;

namespace {

constexpr uint64_t kCallLimit = 400'000'000;
constexpr double kCoreHz = 168e6;
constexpr uint32_t kBytes = 4096;
constexpr uint32_t kSpi1 = 0x40013000;
// SPI_CR1: master, BR = 0, SPE, software NSS held high.
constexpr uint32_t kSpiMaster = (1u << 2) | (1u << 6) | (1u << 8) | (1u << 9);
constexpr double kSckHz = 42e6;
// I2C_CCR for 400 kHz at 42 MHz: F/S, DUTY 0, CCR 42 MHz / (3 x 400 kHz);
// TRISE 300 ns / 23.8 ns + 1.
constexpr uint32_t kCcr400k = (1u << 15) | 35, kTrise = 13, kFreqMhz = 42;
constexpr double kSclHz = 400e3;
constexpr uint8_t kEeprom = 0x50;
constexpr uint32_t kFlashAcr = 0x40023C00, kPrftenIcenDcen = (1u << 8) | (1u << 9) | (1u << 10);

// The probe image at `path` at its idle loop (main has returned).
std::unique_ptr<Board> boot(const std::string &path, BoardOptions options) {
  return figures::boot("bus_figures", path, "Idle", 10'000'000, std::move(options));
}

bool call(Board &board, const char *fn, const std::vector<uint32_t> &args, uint32_t *out) {
  RunResult r;
  const auto v = board.call(fn, args, kCallLimit, &r);
  if (!v) return figures::fail("bus_figures", fn, r);
  *out = *v;
  return true;
}

void report(const char *name, uint32_t cycles, double limit_s) {
  const double us = cycles / kCoreHz * 1e6, limit_us = limit_s * 1e6;
  std::printf("figure: buses %s = %.1f us\n", name, us);
  std::printf("figure: buses %s bus limit = %.1f us\n", name, limit_us);
  std::printf("figure: buses %s vs bus limit = %.2f x\n", name, us / limit_us);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bus_figures SIM_IMAGE_DIR\n");
    return 2;
  }
  const std::string images = argv[1];
  uint32_t v = 0, cycles = 0;

  auto spi = boot(images + "/spi.elf", {});
  if (!spi || !call(*spi, "clock_168", {}, &v) || v != 0) return 1;
  spi->write32(kFlashAcr, spi->read32(kFlashAcr) | kPrftenIcenDcen);
  if (!call(*spi, "route", {0}, &v) || !call(*spi, "spi_open", {kSpi1, kSpiMaster, 0}, &v)) return 1;
  const double spi_limit = (4.0 + kBytes) * 8 / kSckHz;
  if (!call(*spi, "flash_read_streamed", {kSpi1, 0, kBytes}, &cycles)) return 1;
  report("SPI1 4 KB flash read by polling", cycles, spi_limit);
  if (!call(*spi, "flash_read_dma", {kSpi1, 0, kBytes}, &cycles) || cycles == 0) return 1;
  report("SPI1 4 KB flash read by DMA", cycles, spi_limit);

  BoardOptions with_eeprom;
  with_eeprom.buses.attached.push_back(I2cAttachment{1, "eeprom24c32", kEeprom});
  auto i2c = boot(images + "/i2c.elf", with_eeprom);
  if (!i2c || !call(*i2c, "clock_168", {}, &v) || v != 0) return 1;
  i2c->write32(kFlashAcr, i2c->read32(kFlashAcr) | kPrftenIcenDcen);
  if (!call(*i2c, "i2c_open", {kCcr400k, kTrise, kFreqMhz}, &v)) return 1;
  const double i2c_limit = (1.0 + 2 + 1 + kBytes) * 9 / kSclHz;
  for (const auto &[fn, name] : {std::pair<const char *, const char *>{"ee_read", "I2C1 4 KB EEPROM read by polling"},
                                 {"ee_read_dma", "I2C1 4 KB EEPROM read by DMA"}}) {
    const uint32_t t0 = i2c->read32(0xE0001004);
    if (!call(*i2c, fn, {kEeprom, 0, kBytes}, &v) || v != 0) {
      std::fprintf(stderr, "bus_figures: %s failed (%u)\n", fn, v);
      return 1;
    }
    report(name, i2c->read32(0xE0001004) - t0, i2c_limit);
  }
  return 0;
}
