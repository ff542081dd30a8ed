// TouchPanel: the display header's resistive touch controller (an
// XPT2046/ADS7843-style 12-bit converter) as the common STM32F407VE board
// wires it: SPI2 on PB13 (SCK), PB14 (MISO), PB15 (MOSI), chip select PB12,
// and its pen-down output PENIRQ (active low, open drain) on PC5, which
// raises EXTI line 5 on its falling edge.
//
// Readings become pixels of the panel upright (x 0..239 across, y 0..319
// down) by a straight line from the raw readings of its edges, kRawMin and
// kRawMax: those of the simulated board's panel. A real panel's edges differ
// a little from one to the next: measure yours (touch its corners and note
// the raw readings) and put them here.
#ifndef TOUCH_PANEL_H
#define TOUCH_PANEL_H

#include <cstdint>

struct TouchPanel {
  static constexpr int32_t kRawMin = 200, kRawMax = 3900;
  static constexpr int32_t kWidth = 240, kHeight = 320;

  struct Point {
    int16_t x, y;
  };

  /// Clocks SPI2, GPIOB, GPIOC and SYSCFG; makes PB13..PB15 SPI2's pins,
  /// PB12 an output driving high (deselected), PC5 an input with its
  /// pull-up; SPI2 a master at PCLK1 / 32 (1.3 MHz from 42 MHz: the
  /// converter takes at most 2.5 MHz), mode 0, 8-bit frames, software NSS;
  /// EXTI line 5 on PC5's falling edge with its interrupt (EXTI9_5). Call
  /// after SystemClock_Config, which sets PCLK1.
  static void init();
  /// Whether the pen is down now (PC5 low).
  static bool penDown();
  /// Whether the pen went down since the last call (EXTI line 5 fired).
  static bool takePenEvent();
  /// One X and one Y conversion (12 bits, differential, the pen interrupt
  /// left enabled), as a pixel of the panel, clamped to it. Meaningful while
  /// penDown().
  static Point read();
};

#endif  // TOUCH_PANEL_H
