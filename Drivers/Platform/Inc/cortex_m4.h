// Cortex-M4 core peripherals (SysTick, NVIC, SCB) and the few core
// operations Tamsel needs, under their customary names, from the ARMv7-M
// Architecture Reference Manual. Included by stm32f407_regs.h after
// IRQn_Type is known.
#ifndef TAMSEL_CORTEX_M4_H
#define TAMSEL_CORTEX_M4_H

#include <cstddef>
#include <cstdint>

#include "reg_access.h"

// The STM32F4 implements the upper four bits of each priority byte.
constexpr uint32_t __NVIC_PRIO_BITS = 4;

struct SysTick_Type {
  tamsel::reg32 CTRL;   // 0x00
  tamsel::reg32 LOAD;   // 0x04
  tamsel::reg32 VAL;    // 0x08
  tamsel::reg32 CALIB;  // 0x0C
};

struct NVIC_Type {
  tamsel::reg32 ISER[8];  // 0x000
  tamsel::reg32 RESERVED0[24];
  tamsel::reg32 ICER[8];  // 0x080
  tamsel::reg32 RESERVED1[24];
  tamsel::reg32 ISPR[8];  // 0x100
  tamsel::reg32 RESERVED2[24];
  tamsel::reg32 ICPR[8];  // 0x180
  tamsel::reg32 RESERVED3[24];
  tamsel::reg32 IABR[8];  // 0x200
  tamsel::reg32 RESERVED4[56];
  tamsel::reg8 IP[240];  // 0x300
};

struct SCB_Type {
  tamsel::reg32 CPUID;          // 0x00
  tamsel::reg32 ICSR;           // 0x04
  tamsel::reg32 VTOR;           // 0x08
  tamsel::reg32 AIRCR;          // 0x0C
  tamsel::reg32 SCR;            // 0x10
  tamsel::reg32 CCR;            // 0x14
  tamsel::reg8 SHP[12];         // 0x18: priorities of system exceptions 4..15
  tamsel::reg32 SHCSR;          // 0x24
  tamsel::reg32 CFSR;           // 0x28
  tamsel::reg32 HFSR;           // 0x2C
  tamsel::reg32 DFSR;           // 0x30
  tamsel::reg32 MMFAR;          // 0x34
  tamsel::reg32 BFAR;           // 0x38
  tamsel::reg32 AFSR;           // 0x3C
  tamsel::reg32 RESERVED0[18];  // 0x40..0x84: feature registers
  tamsel::reg32 CPACR;          // 0x88
};

static_assert(offsetof(SysTick_Type, CTRL) == 0x00);
static_assert(offsetof(SysTick_Type, LOAD) == 0x04);
static_assert(offsetof(SysTick_Type, VAL) == 0x08);
static_assert(offsetof(NVIC_Type, ISER) == 0x000);
static_assert(offsetof(NVIC_Type, ICER) == 0x080);
static_assert(offsetof(NVIC_Type, ISPR) == 0x100);
static_assert(offsetof(NVIC_Type, ICPR) == 0x180);
static_assert(offsetof(NVIC_Type, IABR) == 0x200);
static_assert(offsetof(NVIC_Type, IP) == 0x300);
static_assert(offsetof(SCB_Type, SHP) == 0x18);
static_assert(offsetof(SCB_Type, CFSR) == 0x28);
static_assert(offsetof(SCB_Type, CPACR) == 0x88);

constexpr uint32_t SCS_BASE = 0xE000E000u;
constexpr uint32_t SysTick_BASE = SCS_BASE + 0x0010u;
constexpr uint32_t NVIC_BASE = SCS_BASE + 0x0100u;
constexpr uint32_t SCB_BASE = SCS_BASE + 0x0D00u;

#define SysTick TAMSEL_BLOCK(SysTick_Type, SysTick_BASE)
#define NVIC TAMSEL_BLOCK(NVIC_Type, NVIC_BASE)
#define SCB TAMSEL_BLOCK(SCB_Type, SCB_BASE)

constexpr uint32_t SysTick_CTRL_ENABLE_Msk = 1u << 0;
constexpr uint32_t SysTick_CTRL_TICKINT_Msk = 1u << 1;
constexpr uint32_t SysTick_CTRL_CLKSOURCE_Msk = 1u << 2;
constexpr uint32_t SysTick_CTRL_COUNTFLAG_Msk = 1u << 16;
constexpr uint32_t SysTick_LOAD_RELOAD_Msk = 0x00FFFFFFu;

// CP10 and CP11 (the FPU), full access.
constexpr uint32_t SCB_CPACR_FPU_FULL = 0xFu << 20;

// --- Core registers and barriers -------------------------------------------

#if defined(TAMSEL_HOST)
inline void __DSB() { tamsel::host::barrier(); }
inline void __ISB() { tamsel::host::barrier(); }
inline uint32_t __get_PRIMASK() { return tamsel::host::primask(); }
inline void __set_PRIMASK(uint32_t priMask) { tamsel::host::set_primask(priMask & 1u); }
inline void __disable_irq() { tamsel::host::set_primask(1); }
inline void __enable_irq() { tamsel::host::set_primask(0); }
#else
inline __attribute__((always_inline)) void __DSB() { __asm volatile("dsb 0xF" ::: "memory"); }
inline __attribute__((always_inline)) void __ISB() { __asm volatile("isb 0xF" ::: "memory"); }
inline __attribute__((always_inline)) uint32_t __get_PRIMASK() {
  uint32_t result;
  __asm volatile("mrs %0, primask" : "=r"(result)::"memory");
  return result;
}
inline __attribute__((always_inline)) void __set_PRIMASK(uint32_t priMask) {
  __asm volatile("msr primask, %0" ::"r"(priMask) : "memory");
}
inline __attribute__((always_inline)) void __disable_irq() { __asm volatile("cpsid i" ::: "memory"); }
inline __attribute__((always_inline)) void __enable_irq() { __asm volatile("cpsie i" ::: "memory"); }
#endif

// --- NVIC ---------------------------------------------------------------------
// System exceptions (negative numbers) have no enable bit in the NVIC, so the
// enable and disable operations ignore them.

inline void __NVIC_EnableIRQ(IRQn_Type IRQn) {
  if (static_cast<int32_t>(IRQn) >= 0) {
    const uint32_t n = static_cast<uint32_t>(IRQn);
    NVIC->ISER[n >> 5] = 1u << (n & 0x1Fu);
  }
}

// The barriers make the disable take effect before the caller goes on: once
// this returns, the line's handler cannot run.
inline void __NVIC_DisableIRQ(IRQn_Type IRQn) {
  if (static_cast<int32_t>(IRQn) >= 0) {
    const uint32_t n = static_cast<uint32_t>(IRQn);
    NVIC->ICER[n >> 5] = 1u << (n & 0x1Fu);
    __DSB();
    __ISB();
  }
}

inline void __NVIC_SetPriority(IRQn_Type IRQn, uint32_t priority) {
  const uint8_t byte = static_cast<uint8_t>((priority << (8u - __NVIC_PRIO_BITS)) & 0xFFu);
  if (static_cast<int32_t>(IRQn) >= 0) {
    NVIC->IP[static_cast<uint32_t>(IRQn)] = byte;
  } else {
    // SHP[0] is exception 4 (MemManage); exception k sits at k - 4.
    SCB->SHP[(static_cast<uint32_t>(static_cast<int32_t>(IRQn)) & 0xFu) - 4u] = byte;
  }
}

// Starts SysTick with a period of `ticks` core cycles at the lowest priority.
// Returns 1, changing nothing, when the reload ticks - 1 does not fit 24 bits
// (ticks 0 included); 0 on success.
inline uint32_t SysTick_Config(uint32_t ticks) {
  if (ticks - 1u > SysTick_LOAD_RELOAD_Msk) {
    return 1u;
  }
  SysTick->LOAD = ticks - 1u;
  __NVIC_SetPriority(SysTick_IRQn, (1u << __NVIC_PRIO_BITS) - 1u);
  SysTick->VAL = 0u;
  SysTick->CTRL = SysTick_CTRL_CLKSOURCE_Msk | SysTick_CTRL_TICKINT_Msk | SysTick_CTRL_ENABLE_Msk;
  return 0u;
}

#endif
