// An application with a serial handler of its own: uart serves USART2, and
// USART3_IRQHandler is the application's. The image checks read the vector
// table of each link of it (the driver's handler in USART2's slot, this one
// in USART3's); the board tests run it: the greeting comes out of USART2,
// and a pended USART3 interrupt enters this handler.
#include "STM32.h"
#include "uart.h"

uart Serial(USART2, false);

extern "C" {
// Entries of the handler below; the board test reads it by its symbol.
__attribute__((used)) volatile uint32_t own_usart3_entries;

// The handler has a name of its own as well, so that the image checks can
// tell it from the driver's USART3_IRQHandler: the slot must hold this one.
void own_usart3_handler() { own_usart3_entries = own_usart3_entries + 1u; }
void USART3_IRQHandler() __attribute__((alias("own_usart3_handler")));
}

int main(void) {
    SystemClock_Config(Quartz_8);
    Serial.init(115200);
    __NVIC_EnableIRQ(USART3_IRQn);
    Serial.println("own handler");
    while (true) {
    }
}
