# Toolchain for the STM32F407 (Cortex-M4F, hard float), Debian's gcc-arm-none-eabi.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)
set(CMAKE_OBJCOPY arm-none-eabi-objcopy CACHE FILEPATH "")

# The compiler checks cannot link a program without our start-up and layout.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(TAMSEL_CPU_FLAGS "-mcpu=cortex-m4 -mthumb -mfpu=fpv4-sp-d16 -mfloat-abi=hard")
# -g: line and type information in the ELF for gdb (make debug, make
# debug-board); the code and the .bin are the same without it.
set(CMAKE_C_FLAGS_INIT   "${TAMSEL_CPU_FLAGS} -g -ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "${TAMSEL_CPU_FLAGS} -g -ffunction-sections -fdata-sections -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit")
set(CMAKE_ASM_FLAGS_INIT "${TAMSEL_CPU_FLAGS} -x assembler-with-cpp")
# The C library (newlib-nano) and the layout come with tamsel::tamsel; the
# driver refuses the nano option given twice.
set(CMAKE_EXE_LINKER_FLAGS_INIT "${TAMSEL_CPU_FLAGS} -Wl,--gc-sections")

# Link-time optimisation lets the small units inline across each other (the
# GPIO layer into the IO objects, the ring into the serial driver). Fat
# objects keep libtamsel.a usable by a link without LTO.
set(CMAKE_AR arm-none-eabi-gcc-ar CACHE FILEPATH "")
set(CMAKE_RANLIB arm-none-eabi-gcc-ranlib CACHE FILEPATH "")
set(CMAKE_C_FLAGS_MINSIZEREL_INIT   "-Os -flto -ffat-lto-objects")
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "-Os -flto -ffat-lto-objects")
set(CMAKE_EXE_LINKER_FLAGS_MINSIZEREL_INIT "-Os -flto")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
