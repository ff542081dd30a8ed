# The simulator's peripheral models, one file each (src/models/), relative to
# tools/boardsim. The memory map table names their factories, so whatever
# reads the table (the simulator, and the fuzz build's ELF reader through the
# image regions) links them: both take this one list. The serial buses'
# devices come with the SPI and I2C models that reach them.
set(BOARDSIM_MODEL_SOURCES
  src/chip/nvic.cpp
  src/models/adc.cpp
  src/models/bkpsram.cpp
  src/models/crc.cpp
  src/models/dac.cpp
  src/models/dbgmcu.cpp
  src/models/dma.cpp
  src/models/dwt.cpp
  src/models/eeprom24.cpp
  src/models/exti.cpp
  src/models/flash_interface.cpp
  src/models/fsmc.cpp
  src/models/gpio.cpp
  src/models/i2c.cpp
  src/models/iwdg.cpp
  src/models/mpu_regions.cpp
  src/models/pwr.cpp
  src/models/rcc.cpp
  src/models/rng.cpp
  src/models/rtc.cpp
  src/models/scs.cpp
  src/models/serial_bus.cpp
  src/models/spi.cpp
  src/models/syscfg.cpp
  src/models/system_info.cpp
  src/models/systick.cpp
  src/models/timer.cpp
  src/models/touch_controller.cpp
  src/models/usart.cpp
  src/models/w25q16.cpp
  src/models/wwdg.cpp)
