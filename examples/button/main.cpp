// Button demo: a push-button between PA0 and ground (PA0 gets the internal
// pull-up: HIGH_PULL, NORM_OPEN), its events printed over USART1 (PA9 TX) at
// 256000 baud, 8N1, one line each:
//
//     <millis> ms  press
//     <millis> ms  release
//     <millis> ms  click
//     <millis> ms  single series, 1 click      (double / triple / "series, n clicks")
//     <millis> ms  hold after 1 click
//     <millis> ms  step 2 of the hold
//
// The loop ticks the button itself (MANUAL), so each query only looks and
// a series taken by one query is still there for getClicks.
#include "STM32.h"
#include "sbutton.h"
#include "uart.h"

uart Serial(USART1, false);
SButton Button(GPIOA, GPIO_PIN_0, HIGH_PULL, NORM_OPEN);

namespace {

void stamp() {
  Serial.print(static_cast<unsigned long>(millis()));
  Serial.print(" ms  ");
}

void event(const char *what) {
  stamp();
  Serial.println(what);
}

// "<what><n> click" or "clicks".
void event(const char *what, unsigned n) {
  stamp();
  Serial.print(what);
  Serial.print(n);
  Serial.println(n == 1 ? " click" : " clicks");
}

void reportSeries() {
  if (Button.isSingle()) {
    event("single series, ", Button.getClicks());
  } else if (Button.isDouble()) {
    event("double series, ", Button.getClicks());
  } else if (Button.isTriple()) {
    event("triple series, ", Button.getClicks());
  } else if (Button.hasClicks()) {
    event("series, ", Button.getClicks());
  }
}

}  // namespace

int main(void) {
  SystemClock_Config(Quartz_8);
  Serial.init(256000);
  Button.setTickMode(MANUAL);
  Serial.println("button demo: PA0 to ground");

  unsigned steps = 0;
  while (true) {
    Button.tick();
    if (Button.isPress()) {
      event("press");
    }
    if (Button.isRelease()) {
      event("release");
    }
    if (Button.isClick()) {
      event("click");
    }
    if (Button.isHolded()) {
      steps = 0;
      event("hold after ", Button.getHoldClicks());
    }
    // While held, the click count of the series is that of the clicks
    // before the hold, so this reports the steps of every kind of hold.
    if (Button.isStep(Button.getHoldClicks())) {
      stamp();
      Serial.print("step ");
      Serial.print(++steps);
      Serial.println(" of the hold");
    }
    reportSeries();
  }
}
