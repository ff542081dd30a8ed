# Firmware build: libtamsel.a, the start-up, and (for this tree's own builds)
# the images linked from them.

set(TAMSEL_LINKER_SCRIPT ${PROJECT_SOURCE_DIR}/Core/STM32F407VETX_FLASH.ld)

# What every unit of an image must be compiled and linked with: the
# Cortex-M4F with its single-precision FPU and the hard-float calling
# convention (the library and the C library are built for it, so a mismatch
# does not link), and C++ without exceptions, RTTI or guarded statics (the
# library has no unwinding, and the runtime has no threads to guard against).
set(TAMSEL_CPU_OPTIONS -mcpu=cortex-m4 -mthumb -mfpu=fpv4-sp-d16 -mfloat-abi=hard)
set(TAMSEL_CXX_OPTIONS -fno-exceptions -fno-rtti -fno-threadsafe-statics)

# tamsel::tamsel: the library, carrying its include folders, the flags above
# and the link options of an image (the layout, newlib-nano, section garbage
# collection) as usage requirements.
add_library(tamsel STATIC ${TAMSEL_SOURCES})
add_library(tamsel::tamsel ALIAS tamsel)
target_include_directories(tamsel PUBLIC
  "$<BUILD_INTERFACE:${TAMSEL_INCLUDES}>"
  $<INSTALL_INTERFACE:include/tamsel>)
target_compile_features(tamsel PUBLIC cxx_std_17)
target_compile_options(tamsel
  PUBLIC ${TAMSEL_CPU_OPTIONS} "$<$<COMPILE_LANGUAGE:CXX>:${TAMSEL_CXX_OPTIONS}>"
  PRIVATE -ffunction-sections -fdata-sections)
target_link_options(tamsel INTERFACE
  ${TAMSEL_CPU_OPTIONS}
  --specs=nano.specs
  -Wl,--gc-sections
  "$<BUILD_INTERFACE:-T${TAMSEL_LINKER_SCRIPT}>"
  "$<INSTALL_INTERFACE:-T$<INSTALL_PREFIX>/lib/STM32F407VETX_FLASH.ld>")
set_property(TARGET tamsel APPEND PROPERTY INTERFACE_LINK_DEPENDS
  "$<BUILD_INTERFACE:${TAMSEL_LINKER_SCRIPT}>"
  "$<INSTALL_INTERFACE:$<INSTALL_PREFIX>/lib/STM32F407VETX_FLASH.ld>")
set_target_properties(tamsel PROPERTIES EXPORT_NAME tamsel)

# tamsel::startup: vector table, reset handler and system-call stubs. Every
# image needs them, and nothing in an image refers to them by name, so they
# are objects linked into each image, not members of libtamsel.a that the
# linker would leave out. Built without link-time optimisation, so that the
# two objects can be joined into the one installed tamsel_startup.o.
add_library(tamsel_startup OBJECT
  ${PROJECT_SOURCE_DIR}/Core/Startup/startup_stm32f407vetx.s
  ${PROJECT_SOURCE_DIR}/Core/Src/syscalls.cpp)
add_library(tamsel::startup ALIAS tamsel_startup)
target_compile_options(tamsel_startup PRIVATE -fno-lto -ffunction-sections -fdata-sections)
target_link_libraries(tamsel_startup PUBLIC tamsel)

include(${PROJECT_SOURCE_DIR}/cmake/tamsel_image.cmake)

# The install rules and the package files (cmake/package.cmake): for this
# tree's own build; a project that adds the library installs what it wants.
option(TAMSEL_INSTALL "Install rules of the library and its package files" ${PROJECT_IS_TOP_LEVEL})
if(TAMSEL_INSTALL)
  include(${PROJECT_SOURCE_DIR}/cmake/package.cmake)
endif()

if(NOT TAMSEL_BUILD_EXTRAS)
  return()
endif()

file(GLOB PELLORY_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Core/Src/*.cpp)
list(FILTER PELLORY_SOURCES EXCLUDE REGEX "syscalls\\.cpp$")
tamsel_add_image(pellory ${PELLORY_SOURCES})
target_include_directories(pellory PRIVATE ${PROJECT_SOURCE_DIR}/Core/Inc)

# The benchmark image of make bench, with a layout of its own.
add_subdirectory(${PROJECT_SOURCE_DIR}/bench/image ${PROJECT_BINARY_DIR}/bench/image)

# Further images, each folder's CMakeLists.txt calling tamsel_add_image.
# A new image folder is added here.
foreach(dir
    examples/button
    examples/tft
    examples/touch
    tests/image/images/io_only
    tests/image/images/own_handler
    tests/board/images/print_probe
    tests/board/images/serial_probe
    tests/board/images/early_uart
    tests/board/images/tft_probe
    tests/scenario/images/scenario_probe)
  add_subdirectory(${PROJECT_SOURCE_DIR}/${dir} ${PROJECT_BINARY_DIR}/${dir})
endforeach()
