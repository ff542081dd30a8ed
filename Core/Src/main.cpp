// Pellory: a digital-IO test of a four-bit port on PC8..PC11, reported as
// hex digits on USART1 at 256000 baud, with PC6 and PC13 toggled once per
// pass of about one second.
#include "STM32.h"
#include "io_digital.h"
#include "uart.h"

IO_Digital Led01(GPIOC, GPIO_PIN_6, true, No_Pull);
IO_Digital Led08(GPIOC, GPIO_PIN_13, true);
IO_Digital Parallel(GPIOC, GPIO_PIN_8, 4, true, No_Pull);
uart myUART(USART1, false);

void Error_Handler() {
  while (true) {}
}

int main(void) {
  // On a failed set-up the core stays at 16 MHz without a tick; the
  // serial line and the delays adapt to that by themselves.
  SystemClock_Config(Quartz_8);
  myUART.init(256000);

  while (true) {
    Parallel.digitalWriteByte(3);
    myUART.println(Parallel.digitalReadByte(), 16);
    delay(500);
    Parallel.digitalWriteByte(12);
    myUART.println(Parallel.digitalReadByte(), 16);
    delay(500);
    Parallel.setInput();
    myUART.println(Parallel.digitalReadByte(), 16);
    Parallel.setOutput();
    Led01.digitalTogglePin();
    Led08.digitalTogglePin();
  }
}
