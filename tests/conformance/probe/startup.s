/* Start-up of the conformance probes, board-neutral: it touches nothing but
 * the core, so the same ELF runs on any Cortex-M4F whose code memory starts
 * at 0 and whose RAM covers the first 128 KB at 0x20000000 (our simulated
 * STM32F407, QEMU's mps2-an386).
 *
 * The vector table is complete: the 16 system entries and 32 device
 * interrupts (IRQ 0..31, lines both boards have). Every handler named here
 * is a weak alias of Default_Handler, defined in probe.cpp (an alias in this
 * file would be resolved by the assembler, never by the linker): it reports
 * the exception and ends the run as a failure, so a probe overrides exactly
 * the handlers it binds.
 */
  .syntax unified
  .cpu cortex-m4
  .fpu fpv4-sp-d16
  .thumb

  .section .vectors,"a",%progbits
  .global probe_vectors
probe_vectors:
  .word _estack
  .word Reset_Handler
  .word NMI_Handler
  .word HardFault_Handler
  .word MemManage_Handler
  .word BusFault_Handler
  .word UsageFault_Handler
  .word 0, 0, 0, 0              /* reserved 7..10 */
  .word SVC_Handler
  .word DebugMon_Handler
  .word 0                       /* reserved 13 */
  .word PendSV_Handler
  .word SysTick_Handler
  .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
  .word IRQ\n\()_Handler
  .endr

/* Reset: CP10/CP11 full access in CPACR (the FPU is off after reset; FPCCR
 * keeps its reset value, ASPEN and LSPEN set), .data from its load image,
 * .bss cleared, main, then semihosting SYS_EXIT with
 * ADP_Stopped_ApplicationExit: a probe that returns from main has passed its
 * own run (its lines are checked by the runner). No FP instruction runs
 * here, so CONTROL.FPCA is still 0 when main starts. */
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
  movs  r0, #0x18               /* SYS_EXIT */
  ldr   r1, =0x20026            /* ADP_Stopped_ApplicationExit */
  bkpt  0xab
5:
  b     5b
  .size Reset_Handler, .-Reset_Handler
