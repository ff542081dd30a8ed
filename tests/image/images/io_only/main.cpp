// The foundation alone: start-up, the GPIO layer and Pellory's three IO
// objects, with a main that only keeps them in use. Its size is the
// foundation's flash figure.
#include "STM32.h"
#include "io_digital.h"

IO_Digital Led01(GPIOC, GPIO_PIN_6, true, No_Pull);
IO_Digital Led08(GPIOC, GPIO_PIN_13, true);
IO_Digital Parallel(GPIOC, GPIO_PIN_8, 4, true, No_Pull);

int main(void) {
  while (true) {
    Led01.digitalTogglePin();
  }
}
