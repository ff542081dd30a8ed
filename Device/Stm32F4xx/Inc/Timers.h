// System tick (1 ms) and busy-wait delays.
#ifndef TAMSEL_TIMERS_H
#define TAMSEL_TIMERS_H

#include <cstdint>

void SysTickConfig();
uint32_t millis();
uint32_t micros();
void delay(uint16_t MS);
void usCalibr();
void delayMicroseconds(uint16_t US);

extern "C" void SysTick_Handler();

#endif
