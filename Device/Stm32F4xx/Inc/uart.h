// Interrupt-driven driver for the six serial ports of the STM32F407.
//
// write(uint8_t) queues a byte in the object's transmit ring, waiting while
// four or fewer places are free, and enables the transmit-empty interrupt;
// the port's handler moves queued bytes to the data register and puts every
// received byte into the receive ring, from which read() takes them. The
// main loop's ring updates run with the port's interrupt line disabled in
// the NVIC; that is the only lock. Frame: 8 data bits, no parity, 1 stop
// bit, 16-fold oversampling.
//
// Ports:    IRQ  bus   pins (Alternate false)  pins (true)  AF
//  USART1    37  APB2  PA9 TX,  PA10 RX         PB6, PB7      7
//  USART2    38  APB1  PA2,     PA3             PD5, PD6      7
//  USART3    39  APB1  PB10,    PB11            PD8, PD9      7
//  UART4     52  APB1  PA0,     PA1             PC10, PC11    8
//  UART5     53  APB1  PC12,    PD2             the same      8
//  USART6    71  APB2  PC6,     PC7             the same      8
//
// Several ports at once: each object owns its two 64-byte rings, and init
// enters the object in a per-port table through which that port's handler
// reaches them. Two started objects on two ports send and receive
// independently; init empties only its own rings. A handler whose port has
// no started object only clears its interrupt causes (reads DR on RXNE or
// ORE, clears TXEIE). One object per port: a second object started on the
// same port takes the port over.
//
// Choices of this driver:
//  - init refuses a port that is none of the six, and a baud rate of 0,
//    without touching any register; the object stays unstarted.
//  - Until a successful init, write() refuses every byte (returns 0), so
//    nothing is written through a port that was never set up.
//  - SetBuffSize(Size) takes 5 to 64: both rings are re-aimed at the new
//    length (queued and received bytes are dropped) with the port's line
//    disabled, and _BuffLength follows; any other size is refused, false.
//  - isTxFinish() is true when the transmit ring is empty and SR.TC shows
//    that the last frame has left the shift register, so a caller can then
//    switch an RS-485 driver or sleep. True for an unstarted object.
//  - The integer write overloads send the low byte.
//  - Overrun: on this chip ORE can stay set with RXNE clear, and RXNEIE
//    also enables the overrun interrupt, so a handler that reads DR only on
//    RXNE would be re-entered for ever. The handler reads DR whenever ORE is
//    set (the SR-then-DR read that clears it; a byte with RXNE is queued as
//    usual) and counts the overrun; OverrunCount() returns the count.
//  - The baud rate register is computed on a 32-bit path,
//    uart_brr_sampling16, which equals UART_BRR_SAMPLING16 for every bus
//    clock up to 171798691 Hz (25 x clock fits 32 bits), beyond the chip's
//    168 MHz maximum, and every baud rate; it saves the 64-bit division.
#ifndef TAMSEL_UART_H
#define TAMSEL_UART_H

#include <cstddef>
#include <cstdint>

#include "STM32.h"
#include "print.h"
#include "ringfifo.h"

#define UART_TXBUFF_LENGHT 64
#define UART_RXBUFF_LENGHT 64

// One hundred times the divider PCLK / (16 x baud), truncated, in 64 bits.
#define UART_DIV_SAMPLING16(_PCLK_, _BAUD_) ((uint32_t)(((uint64_t)(_PCLK_) * 25U) / (4U * (uint64_t)(_BAUD_))))
// Integer part of the divider.
#define UART_DIVMANT_SAMPLING16(_PCLK_, _BAUD_) (UART_DIV_SAMPLING16(_PCLK_, _BAUD_) / 100U)
// Fraction in sixteenths, rounded half up; it can reach 16.
#define UART_DIVFRAQ_SAMPLING16(_PCLK_, _BAUD_) \
    ((((UART_DIV_SAMPLING16(_PCLK_, _BAUD_)) - (UART_DIVMANT_SAMPLING16(_PCLK_, _BAUD_) * 100U)) * 16U + 50U) / 100U)
// BRR: a fraction of 16 carries one into the mantissa field.
#define UART_BRR_SAMPLING16(_PCLK_, _BAUD_)                                               \
    ((UART_DIVMANT_SAMPLING16(_PCLK_, _BAUD_) << 4U) + (UART_DIVFRAQ_SAMPLING16(_PCLK_, _BAUD_) & 0xF0U) + \
     (UART_DIVFRAQ_SAMPLING16(_PCLK_, _BAUD_) & 0x0FU))

// Bus clocks for which uart_brr_sampling16 is exact: 25 x PCLK fits 32 bits.
constexpr uint32_t UART_BRR32_MAX_PCLK = 0xFFFFFFFFu / 25u;

// The BRR value of UART_BRR_SAMPLING16 in 32-bit arithmetic, for PCLK up to
// UART_BRR32_MAX_PCLK and any baud rate from 1. Dividing first by the baud
// rate and then by 4 truncates exactly like one division by 4 x baud, and
// the masked fraction bits of the macro add up to the fraction itself
// (which is at most 16).
constexpr uint32_t uart_brr_sampling16(uint32_t pclk, uint32_t baud) {
    const uint32_t div = pclk * 25u / baud / 4u;
    const uint32_t mant = div / 100u;
    const uint32_t fraq = ((div - mant * 100u) * 16u + 50u) / 100u;
    return (mant << 4) + fraq;
}

// The handlers reach the objects' rings through this.
struct uart_irq;

class uart : public Print {
public:
    // Records the port, pin set and interrupt number; touches no register.
    uart(USART_TypeDef *Port, bool Alternate);
#if defined(TAMSEL_HOST)
    // Host only: leaves the port table. On the target objects live for
    // ever and need no destructor.
    ~uart();
    uart(const uart &) = delete;
    uart &operator=(const uart &) = delete;
#endif
    // Starts the port at BaudRate; see the choices above for what it refuses.
    void init(uint32_t BaudRate);
    // The oldest received byte, 0 to 255, or -1 when none is waiting.
    int16_t read();
    int16_t BytesToRead();
    // Bytes queued and not yet moved to the data register.
    int16_t BytesToWrite();
    void ReadBuffClear();
    // Drops the queued bytes; the handler disables TXEIE at its next call.
    void WriteBuffClear();
    bool SetBuffSize(uint16_t Size);
    bool isTxFinish() {
        return TxBuff == nullptr ||
               (RingBuffNumOfItems(&tx_fifo) == 0 && (_USART_Port->SR & USART_SR_TC) != 0);
    }
    // Waits for five free places, queues c, returns 1 (0 before init).
    size_t write(uint8_t c) override;
    size_t write(unsigned long n) { return write(static_cast<uint8_t>(n)); }
    size_t write(long n) { return write(static_cast<uint8_t>(n)); }
    size_t write(unsigned int n) { return write(static_cast<uint8_t>(n)); }
    size_t write(int n) { return write(static_cast<uint8_t>(n)); }
    using Print::write;
    // Overruns the handler has seen on this object's port since init.
    uint32_t OverrunCount() { return _Overruns; }

protected:
    void TXEIEnable();
    void TXEIDisable();
    void RXNEIEnable();
    int16_t ring_get(RingBuff_t *fifo);
    int16_t ring_put(uint16_t BuffLen, RingBuff_t *fifo, uint8_t c);

private:
    friend struct uart_irq;

    // Both rings at `length`, empty, and _BuffLength with them.
    void reaim(uint16_t length);

    // The frame settings and the pin-set choice are recorded for the
    // object's owner to see in a debugger; init works from the route below.
    uint32_t _BaudRate;
    [[maybe_unused]] bool _Alternate;
    USART_TypeDef *_USART_Port;
    IRQn_Type _IRQn;
    [[maybe_unused]] bool _WordLength;
    [[maybe_unused]] bool _Parity;
    [[maybe_unused]] bool _StopBits;
    uint16_t _BuffLength;
    uint8_t *TxBuff;
    uint8_t *RxBuff;

    // Row of the port table (6 for a block that is none of the six), and
    // what init needs of it: the clock-enable bit and the TX pin.
    uint8_t _PortIndex;
    uint8_t _EnableBit;
    uint8_t _PinPort;
    uint8_t _PinFirst;
    // Written by the handler only.
    volatile uint32_t _Overruns;
    RingBuff_t tx_fifo;
    RingBuff_t rx_fifo;
    uint8_t tx_buff[UART_TXBUFF_LENGHT];
    uint8_t rx_buff[UART_RXBUFF_LENGHT];
};

extern "C" {
void USART1_IRQHandler();
void USART2_IRQHandler();
void USART3_IRQHandler();
void UART4_IRQHandler();
void UART5_IRQHandler();
void USART6_IRQHandler();
}

#endif
