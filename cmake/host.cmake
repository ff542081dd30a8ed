# Host build: the library against a register map in host memory, the unit
# tests, the board simulator and the host tools.

option(TAMSEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" ${PROJECT_IS_TOP_LEVEL})
# The fuzz build (clang, libFuzzer) builds only the library and the fuzz targets.
option(TAMSEL_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(TAMSEL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
elseif(TAMSEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

set(TAMSEL_FIRMWARE_DIR ${PROJECT_SOURCE_DIR}/build/firmware CACHE PATH
    "Where the firmware build put pellory.elf and the other images")

add_library(tamsel_host STATIC
  ${TAMSEL_SOURCES}
  ${PROJECT_SOURCE_DIR}/Drivers/Platform/Src/host_regs.cpp)
target_include_directories(tamsel_host PUBLIC ${TAMSEL_INCLUDES})
target_compile_definitions(tamsel_host PUBLIC TAMSEL_HOST=1)

# A project that adds this one for the host gets the library alone.
if(NOT TAMSEL_BUILD_EXTRAS)
  return()
endif()

enable_testing()
if(TAMSEL_FUZZ)
  add_subdirectory(tests/fuzz)
  return()
endif()

find_package(GTest REQUIRED)
include(GoogleTest)

add_subdirectory(tools)
add_subdirectory(tests)
# The bare engine of the speed figures.
add_subdirectory(${PROJECT_SOURCE_DIR}/bench/bare_engine ${PROJECT_BINARY_DIR}/bench/bare_engine)
