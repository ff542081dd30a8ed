// The image the scenario steps are tested on, as a user's firmware would be
// written on Tamsel:
//  - USART1 at 115200 baud: "probe ready" once the clock runs, then one reply
//    per received line ("ping" -> "pong N", "fault" -> a bus fault, anything
//    else -> "echo: LINE"); silent otherwise, so a quiet spell is known;
//  - USART2 at 9600 baud: "second port" once;
//  - the board's keys, debounced: K0 (PE4) and K1 (PE3) to ground, WK_UP
//    (PA0) to 3.3 V; each press prints "key NAME" and calls keyPressed;
//  - PA6 high for the first millisecond of every four (250 Hz, duty 25 %);
//  - PC13 low while K0 reads pressed (bounces too), high otherwise;
//  - g_pings counts the pings, g_offset holds -5 (a signed global).
#include "STM32.h"
#include "io_digital.h"
#include "sbutton.h"
#include "uart.h"

uart Serial1(USART1, false);  // PA9 TX, PA10 RX
uart Serial2(USART2, false);  // PA2 TX, PA3 RX
SButton KeyK0(GPIOE, GPIO_PIN_4, HIGH_PULL, NORM_OPEN);
SButton KeyK1(GPIOE, GPIO_PIN_3, HIGH_PULL, NORM_OPEN);
SButton KeyUp(GPIOA, GPIO_PIN_0, LOW_PULL, NORM_OPEN);
IO_Digital Wave(GPIOA, GPIO_PIN_6, false);
IO_Digital HeldK0(GPIOC, GPIO_PIN_13, true);

volatile uint32_t g_pings = 0;
volatile int16_t g_offset = -5;
volatile uint32_t g_last_key = 0xFFFFFFFFu;

// Kept out of line, so that a scenario can wait for the core to reach it.
extern "C" __attribute__((noinline)) void keyPressed(uint32_t key) {
  g_last_key = key;
  __asm volatile("" ::: "memory");
}

namespace {

constexpr uint32_t kWavePeriodMs = 4;

char g_line[64];
size_t g_length = 0;

bool same(const char *a, const char *b) {
  for (; *a && *a == *b; ++a, ++b) {}
  return *a == *b;
}

void reply() {
  g_line[g_length] = '\0';
  if (same(g_line, "ping")) {
    g_pings = g_pings + 1;
    Serial1.print("pong ");
    Serial1.println(static_cast<unsigned long>(g_pings));
  } else if (same(g_line, "millis")) {
    Serial1.print(static_cast<unsigned long>(millis()));
    Serial1.println(" ms");
  } else if (same(g_line, "offset")) {
    Serial1.println(static_cast<long>(g_offset));
  } else if (same(g_line, "fault")) {
    // A load from reserved space: a precise bus fault, escalated to
    // HardFault (its handler an endless loop).
    Serial1.println("faulting");
    while (!Serial1.isTxFinish()) {}
    (void)*reinterpret_cast<volatile uint32_t *>(0x30000000u);
  } else if (g_length > 0) {
    Serial1.print("echo: ");
    Serial1.println(g_line);
  }
  g_length = 0;
}

void key(SButton &k, uint32_t number, const char *name) {
  k.tick();
  if (!k.isPress()) return;
  Serial1.print("key ");
  Serial1.println(name);
  keyPressed(number);
}

}  // namespace

int main(void) {
  SystemClock_Config(Quartz_8);
  Serial1.init(115200);
  Serial2.init(9600);
  KeyK0.setTickMode(MANUAL);
  KeyK1.setTickMode(MANUAL);
  KeyUp.setTickMode(MANUAL);
  Serial1.println("probe ready");
  Serial2.println("second port");
  while (true) {
    for (int16_t c = Serial1.read(); c >= 0; c = Serial1.read()) {
      if (c == '\r' || c == '\n') {
        reply();
      } else if (g_length < sizeof g_line - 1) {
        g_line[g_length++] = static_cast<char>(c);
      }
    }
    key(KeyK0, 0, "K0");
    key(KeyK1, 1, "K1");
    key(KeyUp, 2, "WK_UP");
    HeldK0.digitalWrite(!KeyK0.state());
    Wave.digitalWrite(millis() % kWavePeriodMs == 0);
  }
}
