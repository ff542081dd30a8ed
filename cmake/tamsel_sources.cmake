# The library's sources, shared by both builds. New units are picked up by the
# glob, so adding a unit needs no edit here. Paths start from this project's
# own folder, so they hold when another project adds it with add_subdirectory.
file(GLOB TAMSEL_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/Device/Stm32F4xx/Src/*.cpp
  ${PROJECT_SOURCE_DIR}/Library/Src/*.cpp)

# All three are needed by whoever includes a library header: STM32.h includes
# the register map of Drivers/Platform/Inc.
set(TAMSEL_INCLUDES
  ${PROJECT_SOURCE_DIR}/Drivers/Platform/Inc
  ${PROJECT_SOURCE_DIR}/Device/Stm32F4xx/Inc
  ${PROJECT_SOURCE_DIR}/Library/Inc)
