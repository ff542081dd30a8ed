// The macros of the public headers used as an application uses them:
// assigned to the types the library's functions take, combined, passed on.
// Each block is compiled when its header has been included (check_headers.sh
// includes one public header, then this file), so a header is checked alone
// with its own macros and those of the headers it includes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace header_uses {

#ifdef TAMSEL_STM32F4XX_GPIO_H
inline uint16_t pins(uint16_t extra) {
    const uint16_t low = GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_2 | GPIO_PIN_3 | GPIO_PIN_4 | GPIO_PIN_5 | GPIO_PIN_6 |
                         GPIO_PIN_7;
    const uint16_t high = GPIO_PIN_8 | GPIO_PIN_9 | GPIO_PIN_10 | GPIO_PIN_11 | GPIO_PIN_12 | GPIO_PIN_13 |
                          GPIO_PIN_14 | GPIO_PIN_15;
    uint16_t mask = low | high;
    mask &= extra;
    mask |= GPIO_PIN_All & GPIO_PIN_MASK;
    mask = mask & ~GPIO_PIN_13;
    return mask;
}
inline uint8_t alternate(bool second) {
    const uint8_t af = second ? GPIO_AF8_USART6 : GPIO_AF7_USART2;
    return IS_GPIO_AF(af) ? af : GPIO_AF0_MCO;
}
inline uint8_t alternates() {
    const uint8_t all[] = {GPIO_AF0_RTC_50Hz, GPIO_AF0_MCO, GPIO_AF0_TAMPER, GPIO_AF0_SWJ, GPIO_AF0_TRACE,
                           GPIO_AF1_TIM1, GPIO_AF1_TIM2, GPIO_AF2_TIM3, GPIO_AF2_TIM4, GPIO_AF2_TIM5,
                           GPIO_AF3_TIM8, GPIO_AF3_TIM9, GPIO_AF3_TIM10, GPIO_AF3_TIM11, GPIO_AF4_I2C1,
                           GPIO_AF4_I2C2, GPIO_AF4_I2C3, GPIO_AF5_SPI1, GPIO_AF5_SPI2, GPIO_AF5_I2S3ext,
                           GPIO_AF6_SPI3, GPIO_AF6_I2S2ext, GPIO_AF7_USART1, GPIO_AF7_USART2, GPIO_AF7_USART3,
                           GPIO_AF7_I2S3ext, GPIO_AF8_UART4, GPIO_AF8_UART5, GPIO_AF8_USART6, GPIO_AF9_CAN1,
                           GPIO_AF9_CAN2, GPIO_AF9_TIM12, GPIO_AF9_TIM13, GPIO_AF9_TIM14, GPIO_AF10_OTG_FS,
                           GPIO_AF10_OTG_HS, GPIO_AF11_ETH, GPIO_AF12_FSMC, GPIO_AF12_OTG_HS_FS, GPIO_AF12_SDIO,
                           GPIO_AF13_DCMI, GPIO_AF15_EVENTOUT};
    uint8_t sum = 0;
    for (const uint8_t a : all) sum = static_cast<uint8_t>(sum + a);
    return sum;
}
inline uint8_t portIndex(bool c) { return GPIO_GET_INDEX(c ? GPIOC : GPIOE); }
#endif

#ifdef TAMSEL_GPIO_MAIN_H
inline void configure(uint16_t mask) {
    const uint16_t pc13 = 1u << 13;
    _SetPin(GPIOC, pc13 | mask, Output, No_Pull);
    _SetPinAlternate(GPIOA, mask, 7);
    _SetSpeed(Speed_High);
    _SetPull(Pull_Up);
}
#endif

#ifdef TAMSEL_STM32_H
inline uint32_t bits(uint32_t value, uint8_t bit, bool on) {
    uint32_t v = value;
    const uint32_t was = bitRead(v, bit);
    bitSet(v, 3);
    bitClear(v, bit);
    bitToggle(v, 31);
    bitWrite(v, bit, on);
    return v + was;
}
inline bool flags(uint32_t sr) { return (sr & USART_SR_RXNE) != 0 && (RCC->CR & RCC_CR_HSERDY) != 0; }
#endif

#ifdef TAMSEL_RCC_HSE_INIT_H
inline uint32_t pllFields(bool fast) {
    const uint32_t q = fast ? PLLQ_Div_2 : PLLQ_Div_7;
    const uint32_t p = fast ? PLLP_Div_2 : PLLP_Div_8;
    const uint8_t qs[] = {PLLQ_Div_3, PLLQ_Div_4, PLLQ_Div_5, PLLQ_Div_6, PLLQ_Div_8, PLLQ_Div_9, PLLQ_Div_10,
                          PLLQ_Div_11, PLLQ_Div_12, PLLQ_Div_13, PLLQ_Div_14, PLLQ_Div_15};
    const uint8_t ps[] = {PLLP_Div_4, PLLP_Div_6};
    return (q << 24) | (p << 16) | qs[0] | ps[1];
}
inline void clock() { SystemClock_Config(Quartz_8); }
#endif

#ifdef TAMSEL_SYSTEM_STM32F4XX_H
inline bool onInternalClock() { return SystemCoreClock == HSI_VALUE; }
#endif

#ifdef TAMSEL_UART_H
inline uint32_t brr(uint32_t pclk, uint32_t baud) {
    const uint32_t a = UART_BRR_SAMPLING16(pclk, baud);
    const uint32_t m = UART_DIVMANT_SAMPLING16(pclk, baud);
    const uint32_t f = UART_DIVFRAQ_SAMPLING16(pclk, baud);
    const uint32_t d = UART_DIV_SAMPLING16(pclk, baud);
    uint8_t ring[UART_TXBUFF_LENGHT + UART_RXBUFF_LENGHT] = {};
    return a + m + f + d + ring[0] + uart_brr_sampling16(pclk, baud);
}
inline size_t send(uart &port, int16_t byte) {
    const uint16_t size = UART_TXBUFF_LENGHT / 2;
    port.SetBuffSize(size);
    return port.write(static_cast<uint8_t>(byte)) + port.ReadBuffDropCount() + port.OverrunCount();
}
#endif

#ifdef TAMSEL_PRINT_H
inline size_t printIn(Print &out, long n) {
    return out.print(n, DEC) + out.print(n, HEX) + out.print(n, OCT) + out.println(n, BIN) + out.print(1.5, 3);
}
#endif

#ifdef TAMSEL_SBUTTON_H
inline bool button() {
    static SButton key(GPIOE, GPIO_PIN_4, HIGH_PULL, NORM_OPEN);
    static SButton other(GPIOA, GPIO_PIN_0, LOW_PULL, NORM_CLOSE);
    key.setTickMode(MANUAL);
    other.setTickMode(AUTO);
    const int no_pin = BTN_NO_PIN;
    return key.isPress() || other.isClick() || no_pin == 0;
}
#endif

#ifdef TAMSEL_IO_DIGITAL_H
inline void io() {
    static IO_Digital led(GPIOA, GPIO_PIN_6, true);
    static IO_Digital bus(GPIOC, GPIO_PIN_8, 4, true, No_Pull);
    led.digitalTogglePin();
    bus.digitalWriteByte(0x5);
}
#endif

#ifdef INC_COLORS_H_
inline uint16_t colours(bool dark) {
    const uint16_t c = dark ? COLOR_NAVY : COLOR_ALICE_BLUE;
    const uint16_t all[] = {COLOR_BLACK, COLOR_WHITE, COLOR_RED, COLOR_LIME, COLOR_BLUE, COLOR_YELLOW_GREEN};
    return static_cast<uint16_t>(c ^ all[5]);
}
#endif

#ifdef TAMSEL_GFX_TFT_H
inline void draw(GFX_TFT &canvas) {
    canvas.fillRect(0, 0, 10, 10, COLOR_RED);
    canvas.setTextColor(COLOR_WHITE, COLOR_BLACK);
    canvas.print("text");
}
#endif

#ifdef DEJAVUSANS9_H
inline const GFXfont *font9() { return &DejaVuSans9; }
#endif
#ifdef DEJAVUSANS12_H
inline const GFXfont *font12() { return &DejaVuSans12; }
#endif

}  // namespace header_uses
