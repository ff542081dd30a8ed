/* Layout of the conformance probes (as the benchmark image's): vector table
 * and code from address 0 (the simulated STM32 aliases its flash there, the
 * MPS2 boards have code RAM there), .data, .bss and the main stack in the
 * first 128 KB of RAM at 0x20000000. The link fails when .data and .bss
 * leave less than 4 KB of main stack. */
ENTRY(Reset_Handler)

MEMORY
{
  CODE (rx)  : ORIGIN = 0x00000000, LENGTH = 256K
  RAM  (rwx) : ORIGIN = 0x20000000, LENGTH = 128K
}

_estack = ORIGIN(RAM) + LENGTH(RAM);
_Min_Stack_Size = 0x1000;

SECTIONS
{
  .vectors : { KEEP(*(.vectors)) } > CODE
  .text : { *(.text*) *(.rodata*) . = ALIGN(4); } > CODE
  .ARM.exidx : { *(.ARM.exidx*) } > CODE
  _sidata = LOADADDR(.data);
  .data : { . = ALIGN(4); _sdata = .; *(.data*) . = ALIGN(4); _edata = .; } > RAM AT> CODE
  .bss (NOLOAD) : { . = ALIGN(4); _sbss = .; *(.bss*) *(COMMON) . = ALIGN(4); _ebss = .; } > RAM
  .stack_room (NOLOAD) : { . = ALIGN(8); . = . + _Min_Stack_Size; } > RAM
  /DISCARD/ : { *(.ARM.extab*) *(.init_array*) *(.fini_array*) }
}
