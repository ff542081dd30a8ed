// Test image of the debugger (boardsim's GDB target): labelled
// instructions for the tests to stop at, a store and a load of a watched
// word after a store elsewhere in the same block, a store to a peripheral
// register, a PendSV handler that counts, an undefined instruction, a
// semihosting exit with status 3, and a loop that never ends.
#include <stdint.h>

extern "C" {
volatile uint32_t g_word = 0x11111111u;
volatile uint32_t g_other = 0;
volatile uint32_t g_pendsv = 0;

__attribute__((naked)) void PendSV_Handler() {
  asm volatile(
      "ldr r0, =g_pendsv\n"
      "ldr r1, [r0]\n"
      "adds r1, r1, #1\n"
      "str r1, [r0]\n"
      "bx lr\n"
      ".ltorg\n");
}

__attribute__((naked)) int main() {
  asm volatile(
      "ldr r7, =0x40023830\n"  // RCC AHB1ENR: GPIOC's clock
      "ldr r6, [r7]\n"
      "orr r6, r6, #4\n"
      "str r6, [r7]\n"
      "ldr r2, =g_word\n"
      "ldr r4, =g_other\n"
      "ldr r5, =0x40020814\n"  // GPIOC ODR
      "movs r1, #0\n"
      "movs r6, #0\n"
      ".global dbg_start\n"
      "dbg_start: movs r0, #1\n"
      ".global dbg_second\n"
      "dbg_second: movs r1, #2\n"
      "str r1, [r4]\n"
      "adds r0, r0, r1\n"
      ".global dbg_store\n"
      "dbg_store: str r0, [r2]\n"
      ".global dbg_load\n"
      "dbg_load: ldr r3, [r2]\n"
      ".global dbg_periph\n"
      "dbg_periph: str r0, [r5]\n"
      ".global dbg_loop\n"
      "dbg_loop: adds r6, r6, #1\n"
      "b dbg_loop\n"
      ".global dbg_fault\n"
      "dbg_fault: udf #0\n"
      // SYS_EXIT_EXTENDED (semihosting): the application exits with 3.
      ".global dbg_exit\n"
      "dbg_exit: movs r0, #0x20\n"
      "adr r1, exit_block\n"
      "bkpt 0xab\n"
      "b dbg_exit\n"
      ".balign 4\n"
      "exit_block: .word 0x20026, 3\n"
      ".ltorg\n");
}
}
