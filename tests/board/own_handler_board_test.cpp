// The image with a USART3 handler of its own beside uart on USART2
// (tests/image/images/own_handler) on the simulated board: the driver's
// handler serves USART2, and USART3's interrupt enters the application's.
#include <gtest/gtest.h>

#include "pellory_board.h"

namespace {

TEST(OwnHandler, DriverServesItsPortAndTheApplicationItsOwn) {
  for (const char *name : {"own_handler", "own_handler_archive", "own_handler_no_lto"}) {
    auto board = board_test::loadBoard({}, board_test::firmwareImage(std::string("tests/image/images/own_handler/") +
                                                                     name + ".elf"));
    ASSERT_TRUE(board);
    board->runUntilMs(20);
    EXPECT_EQ(board->uartText(2), "own handler\r\n") << name << ": sent through the driver's USART2 handler";
    const auto entries = board->symbol("own_usart3_entries");
    ASSERT_TRUE(entries.has_value()) << name;
    EXPECT_EQ(board->read32(*entries), 0u) << name;
    for (int i = 0; i < 3; ++i) {
      board->pendIrq(39);  // USART3
      board->runUntilMs(board->ms() + 0.1);
    }
    EXPECT_EQ(board->read32(*entries), 3u) << name << ": USART3's interrupt enters the application's handler";
    EXPECT_EQ(board->activeException(), 0) << name;
    EXPECT_FALSE(board->inHandlerLoop()) << name;
  }
}

}  // namespace
