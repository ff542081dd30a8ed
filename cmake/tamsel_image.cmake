# tamsel_add_image(<name> <source>...): a firmware image, the one function
# behind Pellory, the examples, the test images and your own images.
#
# Makes <name>.elf from the sources, linked with tamsel::startup (vector
# table, reset handler, system-call stubs) and tamsel::tamsel (the library,
# with its flags, its include folders, the linker script and the nano C
# library as usage requirements). Beside the ELF: <name>.bin and <name>.hex
# (objcopy), <name>.map (with a cross-reference table); the memory use and
# the berkeley size figures are printed after every link. The target is an
# ordinary executable: add include folders, definitions or libraries to it
# as to any other.
#
# Needs the arm-none-eabi toolchain (objcopy and size are taken from the
# compiler's folder) and the two targets, from this tree (add_subdirectory)
# or from the installed package (find_package(tamsel)).

# objcopy and size of the compiler's own binutils.
get_filename_component(_tamsel_tool_dir "${CMAKE_CXX_COMPILER}" DIRECTORY)
find_program(TAMSEL_OBJCOPY NAMES arm-none-eabi-objcopy HINTS "${_tamsel_tool_dir}"
             DOC "objcopy of the firmware toolchain, for .bin and .hex")
find_program(TAMSEL_SIZE NAMES arm-none-eabi-size HINTS "${_tamsel_tool_dir}"
             DOC "size of the firmware toolchain, for the figures after each link")
unset(_tamsel_tool_dir)

function(tamsel_add_image name)
  if(NOT ARGN)
    message(FATAL_ERROR "tamsel_add_image(${name}): no source files")
  endif()
  foreach(target tamsel::tamsel tamsel::startup)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "tamsel_add_image(${name}): no target ${target}; "
                          "add_subdirectory(<tamsel>) or find_package(tamsel) first")
    endif()
  endforeach()
  if(NOT TAMSEL_OBJCOPY OR NOT TAMSEL_SIZE)
    message(FATAL_ERROR "tamsel_add_image(${name}): arm-none-eabi-objcopy or arm-none-eabi-size not found "
                        "beside ${CMAKE_CXX_COMPILER}")
  endif()

  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES SUFFIX ".elf")
  # The start-up first: it is linked as objects, the library as an archive.
  target_link_libraries(${name} PRIVATE tamsel::startup tamsel::tamsel)
  target_link_options(${name} PRIVATE
    -Wl,-Map=$<TARGET_FILE_DIR:${name}>/${name}.map,--cref
    -Wl,--print-memory-usage)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${TAMSEL_OBJCOPY} -O binary $<TARGET_FILE:${name}> $<TARGET_FILE_DIR:${name}>/${name}.bin
    COMMAND ${TAMSEL_OBJCOPY} -O ihex $<TARGET_FILE:${name}> $<TARGET_FILE_DIR:${name}>/${name}.hex
    COMMAND ${TAMSEL_SIZE} --format=berkeley $<TARGET_FILE:${name}>
    VERBATIM)
endfunction()
