@ The fake board's program as gdb sees it: symbols at the addresses the
@ fake target (tests/support/fake_gdb_target.h) gives its instructions and
@ variables, nops for gdb to disassemble, and a marker word that `load`
@ writes into flash. The fake target does not execute these bytes.
        .syntax unified
        .thumb

        .section .text, "ax"
        .word   0x20004000              @ initial SP
        .word   loop + 1                @ reset vector

        .org    0x100
@ fn NAME: a one-instruction function, so gdb names each stop by its own.
        .macro  fn name
        .globl  \name
        .type   \name, %function
        .thumb_func
\name:  nop
        .size   \name, 2
        .endm
        fn      loop                    @ r1 = LIMIT
        fn      add_one                 @ COUNTER += 1
        fn      write_out               @ OUT = r0
        fn      compare                 @ r0 >= r1: to done
        fn      back                    @ to loop
        fn      done                    @ the run ends

        .org    0x110
        .globl  marker
        .type   marker, %object
marker: .word   0xcafef00d
        .size   marker, 4

        .section .bss, "aw", %nobits
        .globl  counter
        .type   counter, %object
counter: .space 4
        .size   counter, 4
        .globl  limit
        .type   limit, %object
limit:  .space 4
        .size   limit, 4
