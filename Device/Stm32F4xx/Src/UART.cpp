// Interrupt-driven serial ports.
#include "uart.h"

#include <atomic>

namespace {

constexpr uint8_t kPortCount = 6;
constexpr uint8_t kNoPort = kPortCount;

// A run of two adjacent pins (TX, then RX) of one GPIO port.
struct PinPair {
    uint8_t gpio;  // port index, A = 0
    uint8_t tx;    // pin number of TX; RX is the next one
};

// One row per port, in the order of the handlers below. The constructor
// copies what init needs into the object, so that for a port known at
// compile time the table folds away and init runs without a lookup.
struct PortRow {
    uint32_t base;
    IRQn_Type irq;
    uint8_t enable_bit;  // in RCC->APB1ENR from bit 16 up, else RCC->APB2ENR
    PinPair pins[2];     // by _Alternate
};

constexpr uint8_t A = 0, B = 1, C = 2, D = 3;

// UART5's pins are not adjacent (PC12 and PD2); init treats it apart.
constexpr PortRow kPorts[kPortCount] = {
    {USART1_BASE, USART1_IRQn, 4, {{A, 9}, {B, 6}}},
    {USART2_BASE, USART2_IRQn, 17, {{A, 2}, {D, 5}}},
    {USART3_BASE, USART3_IRQn, 18, {{B, 10}, {D, 8}}},
    {UART4_BASE, UART4_IRQn, 19, {{A, 0}, {C, 10}}},
    {UART5_BASE, UART5_IRQn, 20, {{C, 12}, {C, 12}}},
    {USART6_BASE, USART6_IRQn, 5, {{C, 6}, {C, 6}}},
};
constexpr uint8_t kUart5 = 4;
constexpr uint8_t kFirstAf8Port = 3;  // UART4, UART5 and USART6 use AF8, the others AF7
constexpr uint8_t kFirstApb1Bit = 16;

static_assert(RCC_APB2ENR_USART1EN == 1u << 4 && RCC_APB1ENR_USART2EN == 1u << 17 &&
              RCC_APB1ENR_USART3EN == 1u << 18 && RCC_APB1ENR_UART4EN == 1u << 19 &&
              RCC_APB1ENR_UART5EN == 1u << 20 && RCC_APB2ENR_USART6EN == 1u << 5);
static_assert(GPIO_AF7_USART3 == 7 && GPIO_AF8_UART4 == 8);

// The object started on each port; null until its init.
uart *volatile g_owner[kPortCount];

GPIO_TypeDef *gpioPort(uint8_t index) {
    return TAMSEL_BLOCK(GPIO_TypeDef, GPIOA_BASE + GPIO_PORT_STRIDE * index);
}

uint8_t portIndex(const USART_TypeDef *port) {
    for (uint8_t i = 0; i < kPortCount; ++i) {
        if (port == TAMSEL_BLOCK(USART_TypeDef, kPorts[i].base)) {
            return i;
        }
    }
    return kNoPort;
}

// Keeps the compiler from moving ring accesses across the NVIC stores that
// open and close the masked window; the window's open side has the
// barriers of __NVIC_DisableIRQ already.
inline void compilerBarrier() { std::atomic_signal_fence(std::memory_order_seq_cst); }

// A started port's interrupt line, disabled in the NVIC for the life of the
// object: the masked window around a ring update of the main loop. The
// same stores as __NVIC_DisableIRQ and __NVIC_EnableIRQ (ICER, the two
// barriers, later ISER), with the word and bit worked out once for both;
// a started port's line number is never negative.
class MaskedLine {
public:
    explicit MaskedLine(IRQn_Type irq)
        : word_(static_cast<uint32_t>(irq) >> 5), bit_(1u << (static_cast<uint32_t>(irq) & 31u)) {
        NVIC->ICER[word_] = bit_;
        __DSB();
        __ISB();
    }
    ~MaskedLine() {
        compilerBarrier();
        NVIC->ISER[word_] = bit_;
    }
    MaskedLine(const MaskedLine &) = delete;
    MaskedLine &operator=(const MaskedLine &) = delete;

private:
    uint32_t word_;
    uint32_t bit_;
};

}  // namespace

// The one body of the six handlers. The byte moved is a local: nothing
// reads it afterwards, so it is not kept in a static per handler. It runs
// once per byte each way, so the tests are arranged for the common entry,
// a byte to send: the status and control bits of each interrupt share their
// bit number (RXNE and RXNEIE bit 5, TXE and TXEIE bit 7), so one AND of SR
// and CR1 tells which causes are both flagged and enabled. flatten inlines
// the ring operations here in every image, whatever else calls them, so an
// entry makes no call.
struct uart_irq {
    __attribute__((flatten)) static void serve(USART_TypeDef *port, uart *owner) {
        const uint32_t sr = port->SR;
        const uint32_t active = sr & port->CR1;

        // The DR read after the SR read takes the byte and clears ORE; with
        // ORE set it must happen even when RXNE is clear, or the overrun
        // interrupt stays asserted. Sending is the common entry: this
        // branch is laid out off its path.
        const bool receive = (sr & USART_SR_ORE) != 0 || (active & USART_SR_RXNE) != 0;
        if (__builtin_expect(receive, 0)) {
            const uint32_t data = port->DR;
            if (owner != nullptr) {
                if ((sr & USART_SR_ORE) != 0) {
                    owner->_Overruns = owner->_Overruns + 1u;
                }
                // On a full ring the put replaces the oldest byte, which
                // is counted as dropped.
                if ((sr & USART_SR_RXNE) != 0 && RingBuffPut(&owner->rx_fifo, static_cast<uint8_t>(data))) {
                    owner->_RxDropped = owner->_RxDropped + 1u;
                }
            }
        }

        if ((active & USART_SR_TXE) != 0) {
            // An empty ring gives -1, which never reaches DR: it ends the
            // burst instead.
            const int16_t next = owner != nullptr ? RingBuffGet(&owner->tx_fifo) : int16_t{-1};
            if (next >= 0) {
                port->DR = static_cast<uint32_t>(next);
            } else {
                port->CR1 &= ~USART_CR1_TXEIE;
            }
        }
    }
};

static_assert(USART_SR_RXNE == USART_CR1_RXNEIE && USART_SR_TXE == USART_CR1_TXEIE);

// Weak, so that an application's own handler for a port it does not give
// to uart replaces the driver's (uart.h). The start-up refers to these
// names only weakly, so the driver's stay whenever the image uses uart and
// defines no handler of its own.
extern "C" {
__attribute__((weak)) void USART1_IRQHandler() { uart_irq::serve(USART1, g_owner[0]); }
__attribute__((weak)) void USART2_IRQHandler() { uart_irq::serve(USART2, g_owner[1]); }
__attribute__((weak)) void USART3_IRQHandler() { uart_irq::serve(USART3, g_owner[2]); }
__attribute__((weak)) void UART4_IRQHandler() { uart_irq::serve(UART4, g_owner[3]); }
__attribute__((weak)) void UART5_IRQHandler() { uart_irq::serve(UART5, g_owner[4]); }
__attribute__((weak)) void USART6_IRQHandler() { uart_irq::serve(USART6, g_owner[5]); }
}

uart::uart(USART_TypeDef *Port, bool Alternate)
    : _Alternate(Alternate),
      _USART_Port(Port),
      _IRQn(SysTick_IRQn),
      _WordLength(false),
      _Parity(false),
      _StopBits(false),
      _BuffLength(UART_TXBUFF_LENGHT),
      TxBuff(nullptr),
      RxBuff(nullptr),
      _PortIndex(portIndex(Port)),
      _EnableBit(0),
      _PinPort(0),
      _PinFirst(0),
      _Overruns(0),
      _RxDropped(0),
      tx_fifo{},
      rx_fifo{} {
    // A block that is none of the six keeps a number the NVIC functions
    // ignore, so nothing can enable or disable a line for it.
    if (_PortIndex != kNoPort) {
        const PortRow &row = kPorts[_PortIndex];
        _IRQn = row.irq;
        _EnableBit = row.enable_bit;
        _PinPort = row.pins[Alternate ? 1 : 0].gpio;
        _PinFirst = row.pins[Alternate ? 1 : 0].tx;
    }
}

#if defined(TAMSEL_HOST)
// Host tests create and destroy objects; a destroyed one must leave the
// table, or its port's handler would reach freed rings.
uart::~uart() {
    if (_PortIndex != kNoPort && g_owner[_PortIndex] == this) {
        g_owner[_PortIndex] = nullptr;
    }
}
#endif

void uart::init(uint32_t BaudRate) {
    if (_PortIndex == kNoPort || BaudRate == 0) {
        return;
    }
    const bool apb1 = _EnableBit >= kFirstApb1Bit;
    const uint8_t af = _PortIndex >= kFirstAf8Port ? GPIO_AF8_UART4 : GPIO_AF7_USART1;

    tamsel::reg32 &enable = apb1 ? RCC->APB1ENR : RCC->APB2ENR;
    enable |= 1u << _EnableBit;
    _SetSpeed(Speed_WeryHigh);
    _SetPull(Pull_Up);
    if (_PortIndex == kUart5) {
        _SetPinAlternate(GPIOC, GPIO_PIN_12, af);
        _SetPinAlternate(GPIOD, GPIO_PIN_2, af);
    } else {
        _SetPinAlternate(gpioPort(_PinPort), static_cast<uint16_t>(3u << _PinFirst), af);
    }
    _SetSpeed(Speed_Low);

    _BaudRate = BaudRate;
    const uint32_t Prescaler = APBPrescTable[(RCC->CFGR >> (apb1 ? RCC_CFGR_PPRE1_Pos : RCC_CFGR_PPRE2_Pos)) & 7u];
    const uint32_t FreqUART = SystemCoreClock >> Prescaler;
    _USART_Port->BRR = uart_brr_sampling16(FreqUART, _BaudRate);
    _USART_Port->CR1 |= USART_CR1_UE | USART_CR1_TE | USART_CR1_RE;

    TxBuff = tx_buff;
    RxBuff = rx_buff;
    RingBuffInit(&tx_fifo, TxBuff, _BuffLength);
    RingBuffInit(&rx_fifo, RxBuff, _BuffLength);
    _Overruns = 0;
    _RxDropped = 0;
    g_owner[_PortIndex] = this;

    RXNEIEnable();
    __NVIC_EnableIRQ(_IRQn);
}

int16_t uart::read() {
    if (RxBuff == nullptr) {
        return -1;  // never started: nothing received, no line to mask
    }
    return ring_get(&rx_fifo);
}

int16_t uart::BytesToRead() { return static_cast<int16_t>(RingBuffNumOfItems(&rx_fifo)); }

int16_t uart::BytesToWrite() { return static_cast<int16_t>(RingBuffNumOfItems(&tx_fifo)); }

void uart::ReadBuffClear() { RingBuffClear(&rx_fifo); }

void uart::WriteBuffClear() { RingBuffClear(&tx_fifo); }

void uart::reaim(uint16_t length) {
    _BuffLength = length;
    RingBuffInit(&tx_fifo, tx_buff, length);
    RingBuffInit(&rx_fifo, rx_buff, length);
}

bool uart::SetBuffSize(uint16_t Size) {
    if (Size < 5 || Size > UART_TXBUFF_LENGHT) {
        return false;
    }
    const uint16_t Temp = Size;
    if (TxBuff == nullptr) {
        // Before init no handler uses the rings and no line is touched.
        reaim(Temp);
        return true;
    }
    // A started port's handler uses the rings: keep it off while they are
    // re-aimed.
    const MaskedLine masked(_IRQn);
    reaim(Temp);
    return true;
}

size_t uart::write(uint8_t c) {
    if (TxBuff == nullptr) {
        return 0;
    }
    ring_put(_BuffLength, &tx_fifo, c);
    return 1;
}

void uart::TXEIEnable() { _USART_Port->CR1 |= USART_CR1_TXEIE; }

void uart::TXEIDisable() { _USART_Port->CR1 &= ~USART_CR1_TXEIE; }

void uart::RXNEIEnable() { _USART_Port->CR1 |= USART_CR1_RXNEIE; }

// Both are called for started objects only (read and write check that).
int16_t uart::ring_get(RingBuff_t *fifo) {
    const MaskedLine masked(_IRQn);
    return RingBuffGet(fifo);
}

int16_t uart::ring_put(uint16_t BuffLen, RingBuff_t *fifo, uint8_t c) {
    // Five free places at least; the line stays enabled meanwhile, so the
    // handler keeps draining the ring.
    while (static_cast<int>(BuffLen) - static_cast<int>(RingBuffNumOfItems(fifo)) <= 4) {
    }
    const MaskedLine masked(_IRQn);
    RingBuffPut(fifo, c);
    TXEIEnable();
    return c;
}
