/* Start-up of the benchmark image, board-neutral: it touches nothing but the
 * core, so the same ELF runs on any Cortex-M4F whose code memory starts at 0
 * and whose RAM covers the first 128 KB at 0x20000000 (our simulated
 * STM32F407, QEMU's mps2-an386).
 *
 * Only the core's own exceptions have vectors; the image enables no
 * interrupt. Every fault ends the run through Fault_Handler.
 */
  .syntax unified
  .cpu cortex-m4
  .fpu fpv4-sp-d16
  .thumb

  .section .vectors,"a",%progbits
  .global bench_vectors
bench_vectors:
  .word _estack
  .word Reset_Handler
  .rept 14                      /* NMI, HardFault ... SysTick */
  .word Fault_Handler
  .endr

/* Reset: CP10/CP11 full access in CPACR (the FPU is off after reset), .data
 * from its load image, .bss cleared, main. main does not return. */
  .section .text.Reset_Handler,"ax",%progbits
  .global Reset_Handler
  .type Reset_Handler, %function
Reset_Handler:
  ldr   r0, =0xE000ED88         /* CPACR */
  ldr   r1, [r0]
  orr   r1, r1, #(0xF << 20)
  str   r1, [r0]
  dsb
  isb

  ldr   r0, =_sdata
  ldr   r1, =_edata
  ldr   r2, =_sidata
1:
  cmp   r0, r1
  bcs   2f
  ldr   r3, [r2], #4
  str   r3, [r0], #4
  b     1b
2:
  ldr   r0, =_sbss
  ldr   r1, =_ebss
  movs  r3, #0
3:
  cmp   r0, r1
  bcs   4f
  str   r3, [r0], #4
  b     3b
4:
  bl    main
  b     Fault_Handler
  .size Reset_Handler, .-Reset_Handler

/* A fault (or a return from main) ends the run as a failure: semihosting
 * SYS_EXIT with ADP_Stopped_RunTimeErrorUnknown. A runner without
 * semihosting takes the BKPT as one more fault and locks up, which the
 * simulator reports as a fault. */
  .section .text.Fault_Handler,"ax",%progbits
  .global Fault_Handler
  .type Fault_Handler, %function
Fault_Handler:
  movs  r0, #0x18               /* SYS_EXIT */
  ldr   r1, =0x20023            /* ADP_Stopped_RunTimeErrorUnknown */
  bkpt  0xab
  b     Fault_Handler
  .size Fault_Handler, .-Fault_Handler
