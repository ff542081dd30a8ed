# Firmware build: libtamsel.a and the images linked from it.

set(TAMSEL_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/Core/STM32F407VETX_FLASH.ld)

add_library(tamsel STATIC ${TAMSEL_SOURCES})
target_include_directories(tamsel PUBLIC ${TAMSEL_INCLUDES})

# Vector table, reset handler and system-call stubs: every image needs them,
# so they are an object library linked into each one, not part of libtamsel.a.
add_library(tamsel_startup OBJECT
  ${CMAKE_SOURCE_DIR}/Core/Startup/startup_stm32f407vetx.s
  ${CMAKE_SOURCE_DIR}/Core/Src/syscalls.cpp)
target_include_directories(tamsel_startup PRIVATE ${TAMSEL_INCLUDES})

# tamsel_add_image(<name> <sources...>): an ELF with .bin, .hex, a map file
# and the size figures printed after every link.
function(tamsel_add_image name)
  add_executable(${name} ${ARGN} $<TARGET_OBJECTS:tamsel_startup>)
  set_target_properties(${name} PROPERTIES SUFFIX ".elf")
  target_link_libraries(${name} PRIVATE tamsel)
  target_link_options(${name} PRIVATE
    -T${TAMSEL_LINKER_SCRIPT}
    -Wl,-Map=$<TARGET_FILE_DIR:${name}>/${name}.map,--cref
    -Wl,--print-memory-usage)
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${TAMSEL_LINKER_SCRIPT})
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> $<TARGET_FILE_DIR:${name}>/${name}.bin
    COMMAND ${CMAKE_OBJCOPY} -O ihex $<TARGET_FILE:${name}> $<TARGET_FILE_DIR:${name}>/${name}.hex
    COMMAND ${CMAKE_SIZE} --format=berkeley $<TARGET_FILE:${name}>
    VERBATIM)
endfunction()

file(GLOB PELLORY_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Core/Src/*.cpp)
list(FILTER PELLORY_SOURCES EXCLUDE REGEX "syscalls\\.cpp$")
tamsel_add_image(pellory ${PELLORY_SOURCES})
target_include_directories(pellory PRIVATE ${CMAKE_SOURCE_DIR}/Core/Inc)

# The benchmark image of make bench, with a layout of its own.
add_subdirectory(${CMAKE_SOURCE_DIR}/bench/image ${CMAKE_BINARY_DIR}/bench/image)

# Further images: every examples/<name>/ and tests/<group>/images/<name>/ whose
# CMakeLists.txt calls tamsel_add_image.
file(GLOB TAMSEL_IMAGE_DIRS LIST_DIRECTORIES true
  ${CMAKE_SOURCE_DIR}/examples/*
  ${CMAKE_SOURCE_DIR}/tests/*/images/*)
foreach(dir ${TAMSEL_IMAGE_DIRS})
  if(EXISTS ${dir}/CMakeLists.txt)
    file(READ ${dir}/CMakeLists.txt _image_cmake)
    if(_image_cmake MATCHES "tamsel_add_image")
      add_subdirectory(${dir})
    endif()
  endif()
endforeach()
