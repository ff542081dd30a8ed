// Display demo: the canvas pages of panel_pages.h on an ILI9341 240 x 320
// panel on the FSMC (fsmc_bus.h), one every half second at the times of
// demo_schedule.h, then idle with the last page shown. Progress goes to
// USART1 (PA9 TX) at 256000 baud, 8N1:
//
//     tft demo: controller ID 9341
//     <millis> ms  page 0 panel-shapes-rot0 drawn in <n> ms
//     ...
//     <millis> ms  idle
//
// and "late" after a page that took longer than its budget.
#include "STM32.h"
#include "demo_schedule.h"
#include "fsmc_bus.h"
#include "ili9341_tft.h"
#include "panel_pages.h"
#include "uart.h"

uart Serial(USART1, false);
Ili9341Tft<FsmcBus> Tft;

namespace {

void stamp() {
  Serial.print(static_cast<unsigned long>(millis()));
  Serial.print(" ms  ");
}

// Waits until millis() reaches ms (returns at once when it has passed).
void waitUntil(uint32_t ms) {
  const uint32_t now = millis();
  if (static_cast<int32_t>(ms - now) > 0) {
    delay(static_cast<uint16_t>(ms - now));
  }
}

}  // namespace

int main(void) {
  SystemClock_Config(Quartz_8);
  // The flash accelerator on (the clock set-up leaves it off): at 168 MHz
  // every flash line fetch otherwise waits the 5 wait states.
  FLASH->ACR |= FLASH_ACR_PRFTEN | FLASH_ACR_ICEN | FLASH_ACR_DCEN;
  Serial.init(256000);
  FsmcBus::init();
  const uint16_t id = Tft.begin();
  Tft.fillScreen(COLOR_BLACK);
  FsmcBus::backlightOn();
  Serial.print("tft demo: controller ID ");
  Serial.println(static_cast<unsigned>(id), 16);

  for (size_t k = 0; k < panelpages::kPageCount; ++k) {
    waitUntil(tftdemo::pageStartMs(k));
    const uint32_t start = millis();
    panelpages::drawPage(Tft, panelpages::kPages[k]);
    const uint32_t took = millis() - start;
    stamp();
    Serial.print("page ");
    Serial.print(static_cast<unsigned>(k));
    Serial.print(" ");
    Serial.print(panelpages::kPages[k].name);
    Serial.print(" drawn in ");
    Serial.print(static_cast<unsigned long>(took));
    Serial.println(took > tftdemo::kDrawBudgetMs ? " ms, late" : " ms");
  }
  waitUntil(tftdemo::pageStartMs(panelpages::kPageCount));
  stamp();
  Serial.println("idle");
  while (true) {}
}
