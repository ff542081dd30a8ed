// Pellory: a digital-IO test of a four-bit port on PC8..PC11.
#include "STM32.h"
#include "io_digital.h"

IO_Digital Led01(GPIOC, GPIO_PIN_6, true, No_Pull);
IO_Digital Led08(GPIOC, GPIO_PIN_13, true);
IO_Digital Parallel(GPIOC, GPIO_PIN_8, 4, true, No_Pull);

void Error_Handler() {
    while (true) {
    }
}

int main(void) {
    while (true) {
        Parallel.digitalWriteByte(3);
        Parallel.digitalWriteByte(12);
        Parallel.setInput();
        (void)Parallel.digitalReadByte();
        Parallel.setOutput();
        Led01.digitalTogglePin();
        Led08.digitalTogglePin();
    }
}
