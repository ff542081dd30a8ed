// Template application on Tamsel, for the common STM32F407VET6 board:
//  - the core at 168 MHz from the 8 MHz crystal (SystemClock_Config),
//  - USART2 at 115200 baud, 8N1, on PA2 (TX) and PA3 (RX): every byte
//    received is sent back,
//  - the K0 key, PE4 to ground, debounced: a line for each press and each
//    release, stamped with the seconds since start-up (a float),
//  - the LED on PA6 toggling every 250 ms, timed from millis().
// Copy this folder to start a project of your own (README.md).
#include "STM32.h"
#include "io_digital.h"
#include "sbutton.h"
#include "uart.h"

// Global objects are built before main, on the 16 MHz of reset: the LED's
// and the key's pins are configured at once; the serial port only records
// its settings until init.
uart Serial(USART2, false);                            // PA2 TX, PA3 RX
SButton Key(GPIOE, GPIO_PIN_4, HIGH_PULL, NORM_OPEN);  // K0: PE4 to ground, internal pull-up
IO_Digital Led(GPIOA, GPIO_PIN_6, true);               // LED D2, lit when PA6 is low: starts off

namespace {

constexpr uint32_t kBlinkMs = 250;  // half the LED's period

// "<seconds> s  <what>", the seconds since the tick started.
void event(const char *what) {
    Serial.print(static_cast<float>(millis()) / 1000.0f, 3);
    Serial.print(" s  ");
    Serial.println(what);
}

}  // namespace

int main(void) {
    // The clock first: init works out the baud rate from the clock as it is
    // when it is called.
    SystemClock_Config(Quartz_8);
    Serial.init(115200);
    // The loop ticks the key itself, once per pass.
    Key.setTickMode(MANUAL);

    Serial.print("app-template: core at ");
    Serial.print(static_cast<float>(SystemCoreClock) / 1.0e6f, 1);
    Serial.println(" MHz");

    uint32_t toggled = millis();
    while (true) {
        for (int16_t c = Serial.read(); c >= 0; c = Serial.read()) {
            Serial.write(static_cast<uint8_t>(c));
        }
        Key.tick();
        if (Key.isPress()) {
            event("press");
        }
        if (Key.isRelease()) {
            event("release");
        }
        // Unsigned differences: right across millis()'s wrap too.
        if (millis() - toggled >= kBlinkMs) {
            toggled += kBlinkMs;
            Led.digitalTogglePin();
        }
    }
}
