// Serial driver on the host register map: the baud-rate arithmetic, init's
// registers and refusals, the handler's moves in both directions, the
// overrun mend, the ring size and two ports used at once.
#include <array>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host_chip.h"
#include "uart.h"

namespace {

using tamsel::host::Access;
using tamsel::host::Op;

TEST(UartBrr, WorkedValues) {
    struct Case {
        uint32_t pclk, baud, div, mant, fraq, brr;
    };
    const Case cases[] = {
        {84000000, 256000, 2050, 20, 8, 0x148},
        {42000000, 115200, 2278, 22, 12, 0x16C},
        {84000000, 9600, 54687, 546, 14, 0x222E},
        {84000000, 100962, 5199, 51, 16, 0x340},  // fraction 16 carries into the mantissa
        {16000000, 256000, 390, 3, 14, 0x3E},     // Pellory on the HSI
    };
    for (const Case &c : cases) {
        EXPECT_EQ(UART_DIV_SAMPLING16(c.pclk, c.baud), c.div) << c.pclk << " " << c.baud;
        EXPECT_EQ(UART_DIVMANT_SAMPLING16(c.pclk, c.baud), c.mant) << c.pclk << " " << c.baud;
        EXPECT_EQ(UART_DIVFRAQ_SAMPLING16(c.pclk, c.baud), c.fraq) << c.pclk << " " << c.baud;
        EXPECT_EQ(UART_BRR_SAMPLING16(c.pclk, c.baud), c.brr) << c.pclk << " " << c.baud;
        EXPECT_EQ(uart_brr_sampling16(c.pclk, c.baud), c.brr) << c.pclk << " " << c.baud;
    }
}

// The 32-bit path against the 64-bit macro: every bus clock the chip can
// have (HCLK 168 MHz or less through any APB shift), the edge of the exact
// range, and baud rates from 1 to far beyond any usable rate.
TEST(UartBrr, ThirtyTwoBitPathEqualsTheMacro) {
    std::vector<uint32_t> clocks = {1, 2, 16000000, 42000000, 84000000, 168000000, UART_BRR32_MAX_PCLK};
    for (uint32_t hclk = 1000000; hclk <= 168000000; hclk += 250000) {
        for (uint32_t shift = 0; shift <= 4; ++shift) clocks.push_back(hclk >> shift);
    }
    std::mt19937 rng(43);
    for (int i = 0; i < 2000; ++i) clocks.push_back(1 + rng() % UART_BRR32_MAX_PCLK);

    std::vector<uint32_t> bauds = {1, 2, 3, 300, 1200, 2400, 9600, 19200, 38400, 57600, 100962, 115200,
                                   230400, 256000, 460800, 921600, 1000000, 2000000, 5250000, 10500000,
                                   0x7FFFFFFFu, 0xFFFFFFFFu};
    for (int i = 0; i < 60; ++i) bauds.push_back(1 + rng() % 12000000);

    size_t compared = 0;
    for (const uint32_t pclk : clocks) {
        for (const uint32_t baud : bauds) {
            ASSERT_EQ(uart_brr_sampling16(pclk, baud), UART_BRR_SAMPLING16(pclk, baud)) << pclk << " / " << baud;
            ++compared;
        }
    }
    EXPECT_GT(compared, 200000u);
}

// Enough USART behaviour for the driver: reading DR clears RXNE and ORE
// (the read that follows a read of SR), writing DR clears TC; every byte
// written to a DR is collected per port.
class Serial : public HostChip {
protected:
    void SetUp() override {
        HostChip::SetUp();
        sent.clear();
        tamsel::host::set_write_hook([this](uint32_t a, uint32_t v) {
            if (isDr(a)) {
                sent[a - 4] += static_cast<char>(v);
                sr(a - 4).poke(sr(a - 4).peek() & ~USART_SR_TC);
            }
        });
        tamsel::host::set_read_hook([this](uint32_t a, uint32_t &) {
            if (isDr(a)) sr(a - 4).poke(sr(a - 4).peek() & ~(USART_SR_RXNE | USART_SR_ORE));
            return false;
        });
        // The bus clocks of the finished 168 MHz set-up.
        RCC->CFGR.poke(0x940Au);
        SystemCoreClock = 168000000;
    }
    void TearDown() override {
        SystemCoreClock = HSI_VALUE;
        HostChip::TearDown();
    }

    static bool isDr(uint32_t a) {
        for (const uint32_t b : kBases) if (a == b + 4) return true;
        return false;
    }
    static tamsel::reg32 &sr(uint32_t base) { return TAMSEL_BLOCK(USART_TypeDef, base)->SR; }

    // A byte arriving on a port, then its handler.
    static void receive(USART_TypeDef *port, void (*handler)(), uint8_t byte) {
        port->DR.poke(byte);
        port->SR.poke(port->SR.peek() | USART_SR_RXNE);
        handler();
    }
    // Runs the handler until the port's transmit-empty interrupt is off.
    static int drain(USART_TypeDef *port, void (*handler)()) {
        int entries = 0;
        while ((port->CR1.peek() & USART_CR1_TXEIE) != 0 && entries < 10000) {
            port->SR.poke(port->SR.peek() | USART_SR_TXE);
            handler();
            ++entries;
        }
        return entries;
    }
    std::string sentOn(const USART_TypeDef *port) { return sent[addr(port)]; }

    static constexpr std::array<uint32_t, 6> kBases = {USART1_BASE, USART2_BASE, USART3_BASE,
                                                       UART4_BASE, UART5_BASE, USART6_BASE};
    std::map<uint32_t, std::string> sent;
};

TEST_F(Serial, ConstructionTouchesNoRegister) {
    uart u(USART1, false);
    uart v(UART5, true);
    EXPECT_TRUE(tamsel::host::trace().empty());
}

TEST_F(Serial, InitOnUsart1) {
    uart u(USART1, false);
    u.init(256000);
    EXPECT_EQ(USART1->BRR.peek(), 0x148u);
    EXPECT_EQ(USART1->CR1.peek(), USART_CR1_UE | USART_CR1_TE | USART_CR1_RE | USART_CR1_RXNEIE);
    EXPECT_EQ(NVIC->ISER[1].peek(), 1u << (37 - 32));
    EXPECT_EQ(RCC->APB2ENR.peek(), RCC_APB2ENR_USART1EN);
    EXPECT_TRUE(writes_in(addr(&USART1->CR2), addr(&USART1->CR3)).empty());
    EXPECT_TRUE(writes_in(addr(&NVIC->IP[0]), addr(&NVIC->IP[239])).empty()) << "no priority is set";

    // Order: clock, pins, BRR, enables, receive interrupt, NVIC line.
    const long clock = first_write(&RCC->APB2ENR, [](uint32_t) { return true; });
    const long pins = first_write(&GPIOA->MODER, [](uint32_t) { return true; });
    const long brr = first_write(&USART1->BRR, [](uint32_t) { return true; });
    const long ue = first_write(&USART1->CR1, [](uint32_t v) { return v == 0x200Cu; });
    const long rxneie = first_write(&USART1->CR1, [](uint32_t v) { return (v & USART_CR1_RXNEIE) != 0; });
    const long line = first_write(&NVIC->ISER[1], [](uint32_t) { return true; });
    const std::vector<long> order = {clock, pins, brr, ue, rxneie, line};
    for (size_t i = 0; i < order.size(); ++i) {
        ASSERT_GE(order[i], 0) << i;
        if (i) {
            EXPECT_LT(order[i - 1], order[i]) << i;
        }
    }
}

// Every port and pin set: clock bit, pins in alternate-function mode with
// their AF number, very high speed and pull-up, and the NVIC line.
TEST_F(Serial, PortTable) {
    struct Pin {
        GPIO_TypeDef *gpio;
        uint32_t pin;
    };
    struct Case {
        const char *name;
        USART_TypeDef *port;
        bool alternate;
        bool apb1;
        uint32_t enable;
        uint32_t af;
        Pin tx, rx;
        int irq;
        void (*handler)();
    };
    const Case cases[] = {
        {"USART1", USART1, false, false, 1u << 4, 7, {GPIOA, 9}, {GPIOA, 10}, 37, USART1_IRQHandler},
        {"USART1 alt", USART1, true, false, 1u << 4, 7, {GPIOB, 6}, {GPIOB, 7}, 37, USART1_IRQHandler},
        {"USART2", USART2, false, true, 1u << 17, 7, {GPIOA, 2}, {GPIOA, 3}, 38, USART2_IRQHandler},
        {"USART2 alt", USART2, true, true, 1u << 17, 7, {GPIOD, 5}, {GPIOD, 6}, 38, USART2_IRQHandler},
        {"USART3", USART3, false, true, 1u << 18, 7, {GPIOB, 10}, {GPIOB, 11}, 39, USART3_IRQHandler},
        {"USART3 alt", USART3, true, true, 1u << 18, 7, {GPIOD, 8}, {GPIOD, 9}, 39, USART3_IRQHandler},
        {"UART4", UART4, false, true, 1u << 19, 8, {GPIOA, 0}, {GPIOA, 1}, 52, UART4_IRQHandler},
        {"UART4 alt", UART4, true, true, 1u << 19, 8, {GPIOC, 10}, {GPIOC, 11}, 52, UART4_IRQHandler},
        {"UART5", UART5, false, true, 1u << 20, 8, {GPIOC, 12}, {GPIOD, 2}, 53, UART5_IRQHandler},
        {"UART5 alt", UART5, true, true, 1u << 20, 8, {GPIOC, 12}, {GPIOD, 2}, 53, UART5_IRQHandler},
        {"USART6", USART6, false, false, 1u << 5, 8, {GPIOC, 6}, {GPIOC, 7}, 71, USART6_IRQHandler},
        {"USART6 alt", USART6, true, false, 1u << 5, 8, {GPIOC, 6}, {GPIOC, 7}, 71, USART6_IRQHandler},
    };
    for (const Case &c : cases) {
        SetUp();
        uart u(c.port, c.alternate);
        u.init(115200);
        EXPECT_EQ((c.apb1 ? RCC->APB1ENR : RCC->APB2ENR).peek(), c.enable) << c.name;
        EXPECT_EQ((c.apb1 ? RCC->APB2ENR : RCC->APB1ENR).peek(), 0u) << c.name;
        for (const Pin &p : {c.tx, c.rx}) {
            EXPECT_EQ((p.gpio->MODER.peek() >> (2 * p.pin)) & 3u, 2u) << c.name << " pin " << p.pin;
            EXPECT_EQ((p.gpio->AFR[p.pin / 8].peek() >> (4 * (p.pin % 8))) & 0xFu, c.af) << c.name;
            EXPECT_EQ((p.gpio->OSPEEDR.peek() >> (2 * p.pin)) & 3u, 3u) << c.name;
            EXPECT_EQ((p.gpio->PUPDR.peek() >> (2 * p.pin)) & 3u, 1u) << c.name;
        }
        EXPECT_EQ(NVIC->ISER[c.irq / 32].peek(), 1u << (c.irq % 32)) << c.name;
        // APB1 ports run from 42 MHz, APB2 ports from 84 MHz.
        EXPECT_EQ(c.port->BRR.peek(), uart_brr_sampling16(c.apb1 ? 42000000 : 84000000, 115200)) << c.name;
        // The port's own handler sends through the port's own DR.
        u.print("ok");
        drain(c.port, c.handler);
        EXPECT_EQ(sentOn(c.port), "ok") << c.name;
    }
}

TEST_F(Serial, InitLeavesTheGpioSettingsAtLowSpeedAndPullUp) {
    uart u(USART2, false);
    u.init(115200);
    _SetPinAlternate(GPIOE, GPIO_PIN_0, 5);
    EXPECT_EQ(GPIOE->OSPEEDR.peek() & 3u, 0u);
    EXPECT_EQ(GPIOE->PUPDR.peek() & 3u, 1u);
    _SetPull(No_Pull);
}

TEST_F(Serial, ClockComesFromTheRightPrescaler) {
    RCC->CFGR.poke((6u << 10) | (5u << 13));  // APB1 / 8, APB2 / 4
    SystemCoreClock = 16000000;
    uart a(USART3, false);
    a.init(9600);
    EXPECT_EQ(USART3->BRR.peek(), UART_BRR_SAMPLING16(2000000, 9600));
    uart b(USART6, false);
    b.init(9600);
    EXPECT_EQ(USART6->BRR.peek(), UART_BRR_SAMPLING16(4000000, 9600));
    RCC->CFGR.poke(0);
    uart c(USART1, false);
    c.init(256000);
    EXPECT_EQ(USART1->BRR.peek(), 0x3Eu);  // Pellory after a failed clock set-up
}

TEST_F(Serial, RefusedInitTouchesNoRegister) {
    struct Case {
        const char *what;
        USART_TypeDef *port;
        uint32_t baud;
    };
    const Case cases[] = {
        {"baud 0", USART1, 0},
        {"a GPIO block", reinterpret_cast<USART_TypeDef *>(GPIOA), 9600},
        {"between two ports", TAMSEL_BLOCK(USART_TypeDef, USART2_BASE + 0x200), 9600},
        {"null", nullptr, 9600},
    };
    for (const Case &c : cases) {
        SetUp();
        uart u(c.port, false);
        u.init(c.baud);
        EXPECT_TRUE(tamsel::host::trace().empty()) << c.what;
        // Never started: refuses bytes, reads nothing, reports finished,
        // and still touches nothing.
        EXPECT_EQ(u.write(static_cast<uint8_t>('x')), 0u) << c.what;
        EXPECT_EQ(u.print("abc"), 0u) << c.what;
        EXPECT_EQ(u.read(), -1) << c.what;
        EXPECT_TRUE(u.isTxFinish()) << c.what;
        EXPECT_TRUE(tamsel::host::trace().empty()) << c.what;
    }
}

TEST_F(Serial, WriteQueuesAndTheHandlerSendsThenStops) {
    uart u(USART1, false);
    u.init(256000);
    EXPECT_EQ(u.print(255, 16), 2u);
    EXPECT_EQ(u.BytesToWrite(), 2);
    EXPECT_NE(USART1->CR1.peek() & USART_CR1_TXEIE, 0u);
    EXPECT_EQ(drain(USART1, USART1_IRQHandler), 3);  // two bytes, then the entry that finds the ring empty
    EXPECT_EQ(sentOn(USART1), "FF");
    EXPECT_EQ(u.BytesToWrite(), 0);
    EXPECT_EQ(USART1->CR1.peek() & USART_CR1_TXEIE, 0u);
}

TEST_F(Serial, EachPutIsInsideAMaskedWindow) {
    uart u(USART1, false);
    u.init(256000);
    tamsel::host::trace().clear();
    u.write(static_cast<uint8_t>('a'));
    // ICER, barriers, CR1 read-modify-write with TXEIE, ISER.
    std::vector<std::pair<Op, uint32_t>> got;
    for (const Access &a : tamsel::host::trace()) got.emplace_back(a.op, a.address);
    const std::vector<std::pair<Op, uint32_t>> expected = {
        {Op::Write, addr(&NVIC->ICER[1])}, {Op::Barrier, 0}, {Op::Barrier, 0},
        {Op::Read, addr(&USART1->CR1)}, {Op::Write, addr(&USART1->CR1)}, {Op::Write, addr(&NVIC->ISER[1])}};
    EXPECT_EQ(got, expected);
}

TEST_F(Serial, BulkWriteSendsZeroBytesToo) {
    uart u(USART2, false);
    u.init(115200);
    const uint8_t bytes[] = {0x00, 0x41, 0x00, 0xFF, 0x0A};
    EXPECT_EQ(u.write(bytes, sizeof bytes), 5u);
    drain(USART2, USART2_IRQHandler);
    EXPECT_EQ(sentOn(USART2), std::string("\0A\0\xFF\n", 5));
}

TEST_F(Serial, IntegerWritesSendTheLowByte) {
    uart u(USART1, false);
    u.init(256000);
    EXPECT_EQ(u.write(0x141), 1u);
    EXPECT_EQ(u.write(0x142u), 1u);
    EXPECT_EQ(u.write(-190L), 1u);  // 0x...FF42 -> 0x42
    EXPECT_EQ(u.write(0xFFFFFF43ul), 1u);
    EXPECT_EQ(u.write('D'), 1u);
    drain(USART1, USART1_IRQHandler);
    EXPECT_EQ(sentOn(USART1), "ABBCD");
}

TEST_F(Serial, FiftyNineQueuedBytesLeaveRoomForOneMore) {
    uart u(USART1, false);
    u.init(256000);
    for (int i = 0; i < 60; ++i) {
        u.write(static_cast<uint8_t>('0' + i % 10));  // the 60th finds 64 - 59 = 5 places
    }
    EXPECT_EQ(u.BytesToWrite(), 60);
    drain(USART1, USART1_IRQHandler);
    EXPECT_EQ(sentOn(USART1).size(), 60u);
    EXPECT_EQ(sentOn(USART1).substr(0, 12), "012345678901");
}

TEST_F(Serial, SeventyBytesReceivedKeepTheLast64) {
    uart u(USART3, false);
    u.init(115200);
    for (int i = 0; i < 70; ++i) receive(USART3, USART3_IRQHandler, static_cast<uint8_t>(i));
    EXPECT_EQ(u.BytesToRead(), 64);
    for (int i = 6; i < 70; ++i) ASSERT_EQ(u.read(), i);
    EXPECT_EQ(u.read(), -1);
    EXPECT_EQ(u.OverrunCount(), 0u);
}

// Each byte that finds the receive ring full replaces the oldest unread one
// and is counted; a byte that finds room is not. The count belongs to the
// port's object: clears and a new ring length keep it, init starts it anew.
TEST_F(Serial, BytesOnAFullRingAreCountedAsDropped) {
    uart u(USART3, false);
    uart other(USART1, false);
    u.init(115200);
    other.init(256000);
    EXPECT_EQ(u.ReadBuffDropCount(), 0u);
    for (int i = 0; i < 64; ++i) receive(USART3, USART3_IRQHandler, static_cast<uint8_t>(i));
    EXPECT_EQ(u.ReadBuffDropCount(), 0u) << "64 bytes fit";
    receive(USART3, USART3_IRQHandler, 64);
    EXPECT_EQ(u.ReadBuffDropCount(), 1u);
    EXPECT_EQ(u.read(), 1) << "byte 0 was the one dropped";
    receive(USART3, USART3_IRQHandler, 65);
    EXPECT_EQ(u.ReadBuffDropCount(), 1u) << "the read made room";
    for (int i = 66; i < 200; ++i) receive(USART3, USART3_IRQHandler, static_cast<uint8_t>(i));
    EXPECT_EQ(u.ReadBuffDropCount(), 135u);
    EXPECT_EQ(u.read(), 200 - 64);
    EXPECT_EQ(u.OverrunCount(), 0u) << "the port lost nothing";
    EXPECT_EQ(other.ReadBuffDropCount(), 0u) << "another port's count";
    u.ReadBuffClear();
    EXPECT_TRUE(u.SetBuffSize(8));
    EXPECT_EQ(u.ReadBuffDropCount(), 135u) << "kept by the clear and the new length";
    for (int i = 0; i < 10; ++i) receive(USART3, USART3_IRQHandler, static_cast<uint8_t>(i));
    EXPECT_EQ(u.ReadBuffDropCount(), 137u) << "an 8-byte ring drops from the ninth byte on";
    u.init(115200);
    EXPECT_EQ(u.ReadBuffDropCount(), 0u) << "init starts a new count";
}

TEST_F(Serial, ReceivedByteIsTakenWithTheLineMasked) {
    uart u(USART1, false);
    u.init(256000);
    receive(USART1, USART1_IRQHandler, 0xFF);
    tamsel::host::trace().clear();
    EXPECT_EQ(u.read(), 255);
    const auto &t = tamsel::host::trace();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.front().address, addr(&NVIC->ICER[1]));
    EXPECT_EQ(t.back().address, addr(&NVIC->ISER[1]));
}

TEST_F(Serial, SecondInitDropsQueuedAndReceivedBytes) {
    uart u(USART1, false);
    u.init(256000);
    u.print("queued");
    receive(USART1, USART1_IRQHandler, 'r');
    u.init(256000);
    EXPECT_EQ(u.BytesToWrite(), 0);
    EXPECT_EQ(u.BytesToRead(), 0);
    EXPECT_EQ(u.read(), -1);
}

TEST_F(Serial, ClearsDropTheirOwnRingOnly) {
    uart u(USART1, false);
    u.init(256000);
    receive(USART1, USART1_IRQHandler, 'r');
    u.print("abc");
    u.WriteBuffClear();
    EXPECT_EQ(u.BytesToWrite(), 0);
    EXPECT_EQ(u.BytesToRead(), 1);
    EXPECT_EQ(drain(USART1, USART1_IRQHandler), 1) << "the next entry only clears TXEIE";
    EXPECT_EQ(sentOn(USART1), "");
    u.ReadBuffClear();
    EXPECT_EQ(u.read(), -1);
}

TEST_F(Serial, SetBuffSize) {
    struct Case {
        uint16_t size;
        bool taken;
    };
    for (const Case c : {Case{0, false}, Case{4, false}, Case{5, true}, Case{17, true}, Case{64, true},
                         Case{65, false}, Case{0xFFFF, false}}) {
        SetUp();
        uart u(USART1, false);
        u.init(256000);
        receive(USART1, USART1_IRQHandler, 'x');
        EXPECT_EQ(u.SetBuffSize(c.size), c.taken) << c.size;
        const uint16_t len = c.taken ? c.size : 64;
        EXPECT_EQ(u.BytesToRead(), c.taken ? 0 : 1) << c.size;
        // The receive ring wraps at the new length...
        for (int i = 0; i < 100; ++i) receive(USART1, USART1_IRQHandler, static_cast<uint8_t>(i));
        EXPECT_EQ(u.BytesToRead(), len) << c.size;
        EXPECT_EQ(u.read(), 100 - len) << c.size;
        // ...and write leaves the same four places free: len - 4 bytes
        // queue without waiting.
        for (int i = 0; i < len - 4; ++i) u.write(static_cast<uint8_t>('a'));
        EXPECT_EQ(u.BytesToWrite(), len - 4) << c.size;
        drain(USART1, USART1_IRQHandler);
        EXPECT_EQ(sentOn(USART1), std::string(len - 4, 'a')) << c.size;
    }
}

TEST_F(Serial, SetBuffSizeBeforeInitIsKeptByInit) {
    uart u(USART1, false);
    EXPECT_TRUE(u.SetBuffSize(8));
    EXPECT_TRUE(tamsel::host::trace().empty()) << "nothing started, no line touched";
    u.init(256000);
    for (int i = 0; i < 20; ++i) receive(USART1, USART1_IRQHandler, static_cast<uint8_t>(i));
    EXPECT_EQ(u.BytesToRead(), 8);
}

TEST_F(Serial, TxFinishNeedsAnEmptyRingAndTheLastFrameOut) {
    uart u(USART1, false);
    EXPECT_TRUE(u.isTxFinish()) << "never started";
    u.init(256000);
    EXPECT_TRUE(u.isTxFinish()) << "reset state: TC set";
    u.write(static_cast<uint8_t>('a'));
    EXPECT_FALSE(u.isTxFinish()) << "queued";
    USART1->SR.poke(USART_SR_TXE);
    USART1_IRQHandler();  // the byte goes to DR: TC clears
    EXPECT_EQ(u.BytesToWrite(), 0);
    EXPECT_FALSE(u.isTxFinish()) << "ring empty, frame still shifting";
    USART1->SR.poke(USART_SR_TXE | USART_SR_TC);
    EXPECT_TRUE(u.isTxFinish());
}

TEST_F(Serial, OverrunWithRxneClearIsClearedAndCounted) {
    uart u(USART2, false);
    u.init(115200);
    USART2->SR.poke(USART_SR_ORE | USART_SR_TXE);  // RXNE clear
    tamsel::host::trace().clear();
    USART2_IRQHandler();
    EXPECT_EQ(USART2->SR.peek() & USART_SR_ORE, 0u) << "SR then DR read";
    const auto reads = tamsel::host::trace_in(addr(&USART2->SR), addr(&USART2->DR));
    ASSERT_GE(reads.size(), 2u);
    EXPECT_EQ(reads[0].address, addr(&USART2->SR));
    EXPECT_EQ(reads.back().address, addr(&USART2->DR));
    EXPECT_EQ(u.OverrunCount(), 1u);
    EXPECT_EQ(u.BytesToRead(), 0) << "no byte with RXNE clear";

    // With RXNE set as well the byte is queued and the overrun counted.
    USART2->DR.poke('z');
    USART2->SR.poke(USART_SR_ORE | USART_SR_RXNE);
    USART2_IRQHandler();
    EXPECT_EQ(u.OverrunCount(), 2u);
    EXPECT_EQ(u.read(), 'z');
    u.init(115200);
    EXPECT_EQ(u.OverrunCount(), 0u) << "init starts a new count";
}

TEST_F(Serial, HandlerWithoutAStartedObjectOnlyClearsItsCauses) {
    uart started(USART1, false);
    started.init(256000);
    started.print("keep");
    UART4->CR1.poke(USART_CR1_TXEIE | USART_CR1_RXNEIE);
    UART4->SR.poke(USART_SR_TXE | USART_SR_RXNE);
    UART4->DR.poke('q');
    tamsel::host::trace().clear();
    UART4_IRQHandler();
    EXPECT_EQ(UART4->SR.peek() & USART_SR_RXNE, 0u);
    EXPECT_EQ(UART4->CR1.peek(), USART_CR1_RXNEIE);
    EXPECT_EQ(sentOn(UART4), "");
    for (const Access &a : writes_in(0, 0xFFFFFFFFu)) EXPECT_EQ(a.address, addr(&UART4->CR1));
    EXPECT_EQ(started.BytesToWrite(), 4);
    EXPECT_EQ(started.BytesToRead(), 0);
}

TEST_F(Serial, TwoPortsAtOnceKeepTheirOwnStreams) {
    uart a(USART1, false);
    uart b(USART6, false);
    a.init(256000);
    b.init(115200);
    const std::string ta = "first port, its own line of text";
    const std::string tb = "second port: a different one";
    // Interleaved writes and handler entries, as two busy ports would see.
    size_t ia = 0, ib = 0;
    while (ia < ta.size() || ib < tb.size()) {
        if (ia < ta.size()) a.write(static_cast<uint8_t>(ta[ia++]));
        if (ib < tb.size()) b.write(static_cast<uint8_t>(tb[ib++]));
        USART6->SR.poke(USART6->SR.peek() | USART_SR_TXE);
        USART6_IRQHandler();
        receive(USART1, USART1_IRQHandler, 'A');
        receive(USART6, USART6_IRQHandler, 'B');
    }
    drain(USART1, USART1_IRQHandler);
    drain(USART6, USART6_IRQHandler);
    EXPECT_EQ(sentOn(USART1), ta);
    EXPECT_EQ(sentOn(USART6), tb);
    EXPECT_EQ(a.read(), 'A');
    EXPECT_EQ(b.read(), 'B');
    // A second init of one port leaves the other's rings alone.
    b.print("tail");
    a.init(256000);
    EXPECT_EQ(b.BytesToWrite(), 4);
    EXPECT_EQ(b.BytesToRead(), 31);
}

}  // namespace
