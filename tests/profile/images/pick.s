/* pick(x): 2 when x > 10, else 1. The probe only ever passes 20: the
   branch is taken every time, the line after it never runs. The line
   numbers are the coverage tests' facts (coverage_test.cpp). */
  .syntax unified
  .cpu cortex-m4
  .thumb
  .text
  .thumb_func
  .global pick
pick:
  cmp r0, #10
  bgt 1f
  movs r0, #1
  bx lr
1:
  movs r0, #2
  bx lr
