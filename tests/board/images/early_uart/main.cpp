// uart::init called before SystemClock_Config: USART2's divider is worked out
// from the 16 MHz the core runs at then (BRR 8 + 11/16, 115108 baud), and
// once the clock is raised (APB1 at 42 MHz) the same divider makes the port
// run at 302158 baud. A terminal at 115200 shows garbage; the simulator's
// --baud USART2=115200 shows it too.
#include "STM32.h"
#include "uart.h"

uart Serial(USART2, false);

int main(void) {
    Serial.init(115200);
    SystemClock_Config(Quartz_8);
    Serial.println("early init");
    while (true) {
    }
}
