# The library's sources, shared by both builds. New units are picked up by the
# glob, so adding a unit needs no edit here.
file(GLOB TAMSEL_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/Device/Stm32F4xx/Src/*.cpp
  ${CMAKE_SOURCE_DIR}/Library/Src/*.cpp)

set(TAMSEL_INCLUDES
  ${CMAKE_SOURCE_DIR}/Drivers/Platform/Inc
  ${CMAKE_SOURCE_DIR}/Device/Stm32F4xx/Inc
  ${CMAKE_SOURCE_DIR}/Library/Inc)
