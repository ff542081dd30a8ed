/// @file
/// Interrupt-driven driver for the six serial ports of the STM32F407: class
/// uart, a Print whose bytes go out on the port's TX pin.
///
/// Frame: 8 data bits, no parity, 1 stop bit, 16-fold oversampling; only the
/// baud rate is chosen (uart::init).
///
/// Ports and pins (TX first, then RX; the constructor's `Alternate` picks the
/// pin set):
///
/// | Port   | IRQ | Bus  | Alternate false | Alternate true | AF |
/// |--------|-----|------|-----------------|----------------|----|
/// | USART1 | 37  | APB2 | PA9, PA10       | PB6, PB7       | 7  |
/// | USART2 | 38  | APB1 | PA2, PA3        | PD5, PD6       | 7  |
/// | USART3 | 39  | APB1 | PB10, PB11      | PD8, PD9       | 7  |
/// | UART4  | 52  | APB1 | PA0, PA1        | PC10, PC11     | 8  |
/// | UART5  | 53  | APB1 | PC12, PD2       | the same       | 8  |
/// | USART6 | 71  | APB2 | PC6, PC7        | the same       | 8  |
///
/// Rings: each object owns a transmit and a receive ring of 64 bytes
/// (uart::SetBuffSize shortens both). uart::init enters the object in a
/// per-port table, through which that port's handler reaches its rings, so
/// objects started on different ports send and receive independently. One
/// object per port: a second object started on the same port takes the port
/// over, and the first one's rings are no longer served.
///
/// Receiving keeps the newest bytes: a byte that arrives while the receive
/// ring is full replaces the oldest unread one, which is lost and counted
/// (uart::ReadBuffDropCount). Read at least as fast as bytes arrive, or
/// read in bursts of at most the ring's length (64 bytes: 5.6 ms at
/// 115200 baud).
///
/// Clock: uart::init sets the baud rate from the bus clock of the moment.
/// Call SystemClock_Config first and uart::init after it (and again after
/// any later change of the clock tree); a port started on the 16 MHz of
/// reset runs 2.6 times too fast once the clock is raised to 168 MHz
/// (115200 becomes about 302000 baud, garbage on a terminal).
///
/// Interrupts: uart::init enables RXNEIE and the port's NVIC line, whose
/// priority it leaves alone (0, the highest, from reset); every uart::write
/// sets TXEIE. The handler puts each received byte into the receive ring,
/// moves the next queued byte into DR when DR is empty, and clears TXEIE
/// when the transmit ring is empty. On this chip ORE can stay set with RXNE clear, and RXNEIE
/// also enables the overrun interrupt, so the handler reads DR whenever ORE
/// is set (the SR-then-DR read that clears it) and counts the overrun
/// (uart::OverrunCount). A handler whose port has no started object only
/// clears its interrupt causes: it reads DR on RXNE or ORE and clears TXEIE.
///
/// Handlers of your own: the six handlers below are weak definitions, and
/// the start-up's vector table refers to their names only weakly, so
/// - an image that uses uart has the driver's handler in each serial slot;
/// - an application may define USARTn_IRQHandler (or UARTn_IRQHandler) for
///   a port it does not give to uart: its definition replaces the driver's
///   in that slot, and the other ports keep the driver's; it links the same
///   with or without link-time optimisation, with the start-up as an object
///   or taken from an archive;
/// - a port given to uart must keep the driver's handler: defining its
///   handler too takes the port's interrupt from the driver, and its object
///   is no longer served (nothing diagnoses it);
/// - an image without uart has Default_Handler in the slots it does not
///   fill, which the layout (STM32F407VETX_FLASH.ld) provides with six
///   PROVIDE lines that a layout of your own needs as well.
///
/// Locking: the main loop's ring updates (uart::read, uart::write,
/// uart::SetBuffSize) run with the port's interrupt line disabled in the
/// NVIC and enable it again afterwards; that is the only lock. The counts
/// are read and cleared with single 16-bit accesses and need none. Since
/// uart::write waits for the handler to drain a full ring, it belongs to the
/// main loop: never call it from a handler or with interrupts masked.
#ifndef TAMSEL_UART_H
#define TAMSEL_UART_H

#include <cstddef>
#include <cstdint>

#include "STM32.h"
#include "print.h"
#include "ringfifo.h"

/// Storage of each object's transmit ring in bytes, and the longest ring
/// uart::SetBuffSize accepts.
#define UART_TXBUFF_LENGHT 64
/// Storage of each object's receive ring in bytes. The receive ring always
/// has the transmit ring's length, so this must not be smaller than
/// #UART_TXBUFF_LENGHT.
#define UART_RXBUFF_LENGHT 64

/// One hundred times the divider PCLK / (16 x baud), truncated, in 64 bits.
/// A `_BAUD_` of 0 divides by zero.
#define UART_DIV_SAMPLING16(_PCLK_, _BAUD_) \
    (static_cast<uint32_t>((static_cast<uint64_t>(_PCLK_) * 25U) / (4U * static_cast<uint64_t>(_BAUD_))))
/// Integer part of the divider.
#define UART_DIVMANT_SAMPLING16(_PCLK_, _BAUD_) (UART_DIV_SAMPLING16(_PCLK_, _BAUD_) / 100U)
/// Fraction in sixteenths, rounded half up; it can reach 16.
#define UART_DIVFRAQ_SAMPLING16(_PCLK_, _BAUD_) \
    ((((UART_DIV_SAMPLING16(_PCLK_, _BAUD_)) - (UART_DIVMANT_SAMPLING16(_PCLK_, _BAUD_) * 100U)) * 16U + 50U) / 100U)
/// The BRR value: the mantissa shifted to bits 15..4 plus the fraction; a
/// fraction of 16 carries one into the mantissa field. The mantissa must
/// come out 1 to 4095 (nothing checks it): at 84 MHz that is 1282 to
/// 5412371 baud, at 42 MHz 641 to 2706185 baud.
#define UART_BRR_SAMPLING16(_PCLK_, _BAUD_)                                               \
    ((UART_DIVMANT_SAMPLING16(_PCLK_, _BAUD_) << 4U) + (UART_DIVFRAQ_SAMPLING16(_PCLK_, _BAUD_) & 0xF0U) + \
     (UART_DIVFRAQ_SAMPLING16(_PCLK_, _BAUD_) & 0x0FU))

/// Bus clocks for which uart_brr_sampling16 is exact: 25 x PCLK fits 32
/// bits up to 171798691 Hz, beyond the chip's 168 MHz maximum.
constexpr uint32_t UART_BRR32_MAX_PCLK = 0xFFFFFFFFu / 25u;

/// The BRR value of #UART_BRR_SAMPLING16 in 32-bit arithmetic, which saves
/// the 64-bit division; uart::init uses it.
///
/// Equal to the macro for `pclk` up to #UART_BRR32_MAX_PCLK and any baud
/// rate from 1: dividing first by the baud rate and then by 4 truncates
/// exactly like one division by 4 x baud, and the masked fraction bits of the
/// macro add up to the fraction itself (which is at most 16). A larger
/// `pclk` wraps 25 x `pclk` and gives a wrong value; a `baud` of 0 divides
/// by zero.
constexpr uint32_t uart_brr_sampling16(uint32_t pclk, uint32_t baud) {
    const uint32_t div = pclk * 25u / baud / 4u;
    const uint32_t mant = div / 100u;
    const uint32_t fraq = ((div - mant * 100u) * 16u + 50u) / 100u;
    return (mant << 4) + fraq;
}

// The handlers reach the objects' rings through this.
struct uart_irq;

/// One serial port, driven by interrupts, with its own transmit and receive
/// rings. Build it (typically as a global) with the port's register block,
/// then call init once the clock tree is set up. See uart.h for the ports,
/// the rings and the locking rule.
class uart : public Print {
public:
    /// Records the port, the pin set and the interrupt number; touches no
    /// register, so a global object can be built before main and before the
    /// clock set-up.
    /// @param Port      USART1, USART2, USART3, UART4, UART5 or USART6. Any
    ///                  other block gives an object that init refuses and
    ///                  whose writes are all refused.
    /// @param Alternate false: the first pin set of the table in uart.h;
    ///                  true: the second (UART5 and USART6 have one only).
    uart(USART_TypeDef *Port, bool Alternate);
#if defined(TAMSEL_HOST)
    /// Host only: leaves the port table. On the target objects live for
    /// ever and need no destructor.
    ~uart();
    uart(const uart &) = delete;
    uart &operator=(const uart &) = delete;
#endif
    /// Starts the port at BaudRate, 8N1, and makes this object the port's
    /// owner.
    ///
    /// Refuses a port that is none of the six and a BaudRate of 0: it
    /// returns without touching any register, and an object never started
    /// stays unstarted (its writes return 0).
    ///
    /// The rate is set from the bus clock as it is at the moment of the
    /// call: SystemCoreClock shifted right by the port's APB prescaler, read
    /// from RCC CFGR now. Called before SystemClock_Config (16 MHz, all
    /// prescalers 1), the port runs at the right rate only until the clock
    /// changes, and the line speed is wrong afterwards; call init again after
    /// any change of the clock tree.
    ///
    /// What it leaves behind:
    ///  - the port's clock enabled in RCC APB1ENR or APB2ENR, and its GPIO
    ///    port's clock;
    ///  - TX and RX in alternate-function mode (AF7 or AF8) at very high
    ///    speed with the pull-up on, output type from the GPIO layer's
    ///    setting;
    ///  - the GPIO layer's module settings changed: the speed setting at
    ///    Speed_Low (whatever it was before) and the pull setting at Pull_Up,
    ///    so every later _SetPinAlternate turns a pull-up on until _SetPull
    ///    changes it; output type and initial level untouched;
    ///  - BRR from uart_brr_sampling16; CR1 with UE, TE, RE and RXNEIE set
    ///    (the other bits as they were); CR2 and CR3 untouched;
    ///  - the NVIC line enabled, its priority untouched (0 from reset);
    ///  - its own two rings empty at the current ring length (64, or what
    ///    SetBuffSize set), the overrun count 0, the object in the port
    ///    table in place of any earlier owner of the port; other objects'
    ///    rings untouched.
    ///
    /// Calling it again repeats every step and drops whatever was queued or
    /// received.
    /// @param BaudRate in baud, 1 and up; the range whose divider fits BRR
    ///        is given at #UART_BRR_SAMPLING16 and is not checked.
    void init(uint32_t BaudRate);
    /// Takes the oldest received byte, with the port's line disabled for the
    /// get.
    /// @return 0 to 255, or -1 when none is waiting (always before init).
    int16_t read();
    /// Received bytes waiting to be read: 0 to the ring length (64 unless
    /// SetBuffSize changed it); 0 before init. One read of the count; the
    /// handler may add a byte right after it. A byte arriving on a full ring
    /// replaces the oldest one (counted by ReadBuffDropCount).
    int16_t BytesToRead();
    /// Bytes queued and not yet moved to the data register; 0 before init.
    /// A byte in DR or in the shift register is no longer counted
    /// (isTxFinish tells when the line is idle).
    int16_t BytesToWrite();
    /// Drops every received byte not yet read (one store of the count). No
    /// effect before init.
    void ReadBuffClear();
    /// Drops the queued bytes (one store of the count); a byte already in DR
    /// still goes out, and the handler disables TXEIE at its next call.
    void WriteBuffClear();
    /// Changes the length of both rings.
    ///
    /// Takes 5 to #UART_TXBUFF_LENGHT: both rings are re-aimed at the new
    /// length and emptied (queued and received bytes are dropped), on a
    /// started port with its interrupt line disabled meanwhile and enabled
    /// afterwards. Before init the length is recorded and init uses it. A
    /// ring of length n queues at most n - 4 bytes for sending (write waits
    /// for five free places).
    /// @return true when Size was taken; false, with nothing changed, for
    ///         any other size.
    bool SetBuffSize(uint16_t Size);
    /// True when the transmit ring is empty and SR.TC shows that the last
    /// frame has left the shift register, so the line is idle and a caller
    /// may switch an RS-485 driver or sleep. True for an unstarted object.
    bool isTxFinish() {
        return TxBuff == nullptr ||
               (RingBuffNumOfItems(&tx_fifo) == 0 && (_USART_Port->SR & USART_SR_TC) != 0);
    }
    /// Queues c for sending and sets TXEIE.
    ///
    /// Waits, polling, while four or fewer places of the transmit ring are
    /// free (so at most 60 bytes are queued with the 64-byte ring), with the
    /// port's line enabled so that the handler keeps draining the ring; then
    /// puts c with the line disabled. The wait needs the handler: called
    /// inside a handler or with interrupts masked, it waits for ever once the
    /// ring is that full.
    /// @return 1; 0 before a successful init (nothing is touched then).
    size_t write(uint8_t c) override;
    /// Sends the low byte of n, as write(uint8_t).
    size_t write(unsigned long n) { return write(static_cast<uint8_t>(n)); }
    /// Sends the low byte of n, as write(uint8_t).
    size_t write(long n) { return write(static_cast<uint8_t>(n)); }
    /// Sends the low byte of n, as write(uint8_t).
    size_t write(unsigned int n) { return write(static_cast<uint8_t>(n)); }
    /// Sends the low byte of n, as write(uint8_t).
    size_t write(int n) { return write(static_cast<uint8_t>(n)); }
    using Print::write;
    /// Handler entries that found ORE set on this object's port since init
    /// (at least one received byte was lost in the port each time); 0 before
    /// init. Wraps after 2^32.
    uint32_t OverrunCount() { return _Overruns; }
    /// Received bytes the receive ring dropped since init because it was
    /// full: each byte that arrives on a full ring replaces the oldest unread
    /// one, which is lost and counted here. 200 bytes received without a
    /// read leave the newest 64 in the ring and a count of 136. Bytes the
    /// port itself lost (OverrunCount) are not in it; ReadBuffClear and
    /// SetBuffSize leave it alone. 0 before init; wraps after 2^32.
    uint32_t ReadBuffDropCount() { return _RxDropped; }

protected:
    /// CR1 |= TXEIE, read-modify-write without masking the line.
    void TXEIEnable();
    /// CR1 &= ~TXEIE, read-modify-write without masking the line.
    void TXEIDisable();
    /// CR1 |= RXNEIE, read-modify-write without masking the line.
    void RXNEIEnable();
    /// Takes one byte from `fifo` with the port's line disabled, and enables
    /// the line afterwards. For a started object only.
    /// @return 0 to 255, or -1 for an empty ring.
    int16_t ring_get(RingBuff_t *fifo);
    /// The body of write: waits while `BuffLen` minus the count of `fifo` is
    /// 4 or less, then puts c and sets TXEIE with the port's line disabled,
    /// and enables the line afterwards. For a started object only.
    /// @return c.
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
    // Written by the handler only (and set to 0 by init).
    volatile uint32_t _Overruns;
    volatile uint32_t _RxDropped;
    RingBuff_t tx_fifo;
    RingBuff_t rx_fifo;
    uint8_t tx_buff[UART_TXBUFF_LENGHT];
    uint8_t rx_buff[UART_RXBUFF_LENGHT];
};

/// @name Interrupt handlers
/// Bound by name in the vector table; not to be called by the program.
/// Weak: an application's handler of the same name replaces one (see
/// uart.h for when that is allowed).
/// @{
extern "C" {
/// The handler of the port its name gives: serves the object started on
/// that port, or only clears the port's interrupt causes when there is none
/// (see uart.h).
void USART1_IRQHandler();
void USART2_IRQHandler();
void USART3_IRQHandler();
void UART4_IRQHandler();
void UART5_IRQHandler();
void USART6_IRQHandler();
}
/// @}

#endif
