// Display probe: the demo's driver (examples/tft/ili9341_tft.h) on the FSMC,
// started once by tft_start, then the operations of tft_ops.h drawn one at
// a time by tft_op, each through the simulator by its symbol.
#include "Fonts/DejaVuSans12.h"
#include "STM32.h"
#include "fsmc_bus.h"
#include "ili9341_tft.h"
#include "tft_ops.h"

#define PROBE extern "C" __attribute__((used, noinline))

// Built twice: on the core's bus, and (tft_dma_probe) on the bus whose
// runs of one colour DMA2 pushes.
#if defined(TFT_PROBE_DMA)
#include "fsmc_dma_bus.h"
using ProbeBus = FsmcDmaBus;
#else
using ProbeBus = FsmcBus;
#endif

Ili9341Tft<ProbeBus> Tft;

// 168 MHz from the 8 MHz crystal, the flash accelerator on, the bus, the controller started (about
// 240 ms of waits), rotation 1, the screen cleared and the backlight on.
// Returns the controller's ID (0x9341).
PROBE uint32_t tft_start() {
  SystemClock_Config(Quartz_8);
  FLASH->ACR |= FLASH_ACR_PRFTEN | FLASH_ACR_ICEN | FLASH_ACR_DCEN;  // as the demo does
  ProbeBus::init();
  const uint16_t id = Tft.begin();
  Tft.setRotation(1);
  Tft.fillScreen(COLOR_BLACK);
  FsmcBus::backlightOn();
  return id;
}

// One operation of tft_ops.h; an unknown number draws nothing.
PROBE void tft_op(uint32_t op) {
  constexpr uint16_t kColour = COLOR_ORANGE;
  GFX_TFT &g = Tft;
  switch (op) {
    case tftprobe::kFillScreen: g.fillScreen(COLOR_NAVY); break;
    case tftprobe::kTextBuiltin:
      g.setFont(nullptr);
      g.setTextSize(1);
      g.setTextColor(COLOR_WHITE, COLOR_NAVY);
      g.setCursor(20, 116);
      g.print(tftprobe::kBuiltinText);
      break;
    case tftprobe::kTextProportional:
      g.setFont(&DejaVuSans12);
      g.setTextSize(1);
      g.setTextColor(COLOR_WHITE);
      g.setCursor(20, 120);
      g.print(tftprobe::kProportionalText);
      g.setFont(nullptr);
      break;
    case tftprobe::kLines:
      for (int16_t k = 0; k < 4; ++k) {
        g.drawLine(static_cast<int16_t>(80 * k), 0, static_cast<int16_t>(319 - 80 * k), 239, kColour);
        g.drawLine(0, static_cast<int16_t>(60 * k), 319, static_cast<int16_t>(239 - 60 * k), kColour);
      }
      break;
    case tftprobe::kHorizontalLines:
      for (int16_t k = 0; k < 10; ++k) g.drawFastHLine(0, static_cast<int16_t>(20 + 20 * k), 320, kColour);
      break;
    case tftprobe::kVerticalLines:
      for (int16_t k = 0; k < 10; ++k) g.drawFastVLine(static_cast<int16_t>(20 + 30 * k), 0, 240, kColour);
      break;
    case tftprobe::kRect: g.drawRect(60, 20, 200, 200, kColour); break;
    case tftprobe::kFillRect: g.fillRect(110, 70, 100, 100, kColour); break;
    case tftprobe::kCircle: g.drawCircle(160, 120, 100, kColour); break;
    case tftprobe::kFillCircle: g.fillCircle(160, 120, 100, kColour); break;
    case tftprobe::kTriangle: g.drawTriangle(10, 230, 160, 10, 310, 200, kColour); break;
    case tftprobe::kFillTriangle: g.fillTriangle(10, 230, 160, 10, 310, 200, kColour); break;
    case tftprobe::kRoundRect: g.drawRoundRect(60, 20, 200, 200, 30, kColour); break;
    case tftprobe::kFillRoundRect: g.fillRoundRect(60, 20, 200, 200, 30, kColour); break;
    default: break;
  }
}

// Every probe, so that the linker keeps them although nothing calls them.
void (*const probe_entries[])() = {
    reinterpret_cast<void (*)()>(tft_start),
    reinterpret_cast<void (*)()>(tft_op),
};

int main(void) {
  while (true) {
    __asm volatile("" : : "r"(probe_entries) : "memory");
  }
}
