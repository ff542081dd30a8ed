// Touch demo: the display demo's panel (examples/tft), black, and the
// display header's touch controller (touch_panel.h). Each touch draws a mark
// where it lands (touch_marks.h: a dot, each in the palette's next colour)
// and reports it on USART1 (PA9 TX) at 256000 baud, 8N1:
//
//     touch demo ready
//     touch 60 80
//     ...
//
// The core sleeps between touches: the pen line's interrupt wakes it.
#include "STM32.h"
#include "fsmc_bus.h"
#include "ili9341_tft.h"
#include "touch_marks.h"
#include "touch_panel.h"
#include "uart.h"

uart Serial(USART1, false);
Ili9341Tft<FsmcBus> Tft;

namespace {
// The pen settles after its first contact: the reading waits this long.
constexpr uint16_t kSettleMs = 2;
}  // namespace

int main(void) {
  SystemClock_Config(Quartz_8);
  FLASH->ACR |= FLASH_ACR_PRFTEN | FLASH_ACR_ICEN | FLASH_ACR_DCEN;
  Serial.init(256000);
  FsmcBus::init();
  Tft.begin();
  Tft.fillScreen(COLOR_BLACK);
  FsmcBus::backlightOn();
  TouchPanel::init();
  Serial.println("touch demo ready");

  size_t touches = 0;
  for (;;) {
    while (!TouchPanel::takePenEvent()) __asm volatile("wfi");
    delay(kSettleMs);
    if (!TouchPanel::penDown()) continue;  // a bounce, gone already
    const TouchPanel::Point p = TouchPanel::read();
    touchdemo::drawMark(Tft, p.x, p.y, touches++);
    Serial.print("touch ");
    Serial.print(static_cast<int>(p.x));
    Serial.print(" ");
    Serial.println(static_cast<int>(p.y));
    // One mark a touch: wait for the pen to lift.
    while (TouchPanel::penDown()) delay(1);
    TouchPanel::takePenEvent();
  }
}
