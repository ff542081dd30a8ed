# The installed package, `cmake --install build/firmware --prefix DIR`:
#
#   DIR/include/tamsel/              the public headers, the three source folders' in one
#   DIR/lib/libtamsel.a              the library
#   DIR/lib/tamsel_startup.o         the start-up (vector table, reset handler,
#                                    system-call stubs) as one object
#   DIR/lib/STM32F407VETX_FLASH.ld   the memory layout
#   DIR/lib/cmake/tamsel/            find_package(tamsel): tamsel::tamsel,
#                                    tamsel::startup, tamsel_add_image; also the
#                                    toolchain file arm-none-eabi.cmake
#   DIR/lib/pkgconfig/tamsel.pc      pkg-config, for Makefile users
#   DIR/share/tamsel/                the start-up's sources
#
# Every path in the package is relative to DIR, so the folder may be moved.
include(CMakePackageConfigHelpers)

# The two start-up objects joined (ld -r) into one, for links that name their
# inputs themselves; the same file the build tree's images link as objects.
set(TAMSEL_STARTUP_OBJECT ${PROJECT_BINARY_DIR}/tamsel_startup.o)
if(NOT CMAKE_LINKER)
  message(FATAL_ERROR "no linker (CMAKE_LINKER) to join the start-up objects with")
endif()
add_custom_command(OUTPUT ${TAMSEL_STARTUP_OBJECT}
  COMMAND ${CMAKE_LINKER} -r $<TARGET_OBJECTS:tamsel_startup> -o ${TAMSEL_STARTUP_OBJECT}
  DEPENDS $<TARGET_OBJECTS:tamsel_startup>
  COMMAND_EXPAND_LISTS
  COMMENT "Joining the start-up objects into tamsel_startup.o"
  VERBATIM)
add_custom_target(tamsel_startup_object ALL DEPENDS ${TAMSEL_STARTUP_OBJECT})
add_dependencies(tamsel_startup_object tamsel_startup)

configure_file(${PROJECT_SOURCE_DIR}/cmake/tamsel.pc.in ${PROJECT_BINARY_DIR}/tamsel.pc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/tamselConfig.cmake.in ${PROJECT_BINARY_DIR}/tamselConfig.cmake @ONLY)
# 0.x: a new minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tamselConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMinorVersion)

install(TARGETS tamsel EXPORT tamselTargets ARCHIVE DESTINATION lib)
install(EXPORT tamselTargets NAMESPACE tamsel:: DESTINATION lib/cmake/tamsel)
foreach(dir Drivers/Platform/Inc Device/Stm32F4xx/Inc Library/Inc)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/ DESTINATION include/tamsel
    FILES_MATCHING PATTERN "*.h" PATTERN "LICENSE*"
    PATTERN "host_regs.h" EXCLUDE)
endforeach()
install(FILES ${TAMSEL_STARTUP_OBJECT} ${TAMSEL_LINKER_SCRIPT} DESTINATION lib)
install(FILES
  ${PROJECT_SOURCE_DIR}/Core/Startup/startup_stm32f407vetx.s
  ${PROJECT_SOURCE_DIR}/Core/Src/syscalls.cpp
  DESTINATION share/tamsel)
install(FILES
  ${PROJECT_BINARY_DIR}/tamselConfig.cmake
  ${PROJECT_BINARY_DIR}/tamselConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/tamsel_image.cmake
  ${PROJECT_SOURCE_DIR}/cmake/arm-none-eabi.cmake
  DESTINATION lib/cmake/tamsel)
install(FILES ${PROJECT_BINARY_DIR}/tamsel.pc DESTINATION lib/pkgconfig)
