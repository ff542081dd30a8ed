// Byte ring: overwrite when full, the -1 sentinel against 0xFF, the limits
// of Len and the clear that keeps Head.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "ringfifo.h"

namespace {

// One step of a scripted case: a put of a value, or a get whose result is
// recorded.
struct Op {
    bool put;
    uint8_t value;
};
Op P(uint8_t v) { return {true, v}; }
const Op G{false, 0};

struct ScriptCase {
    const char *name;
    uint16_t len;
    std::vector<Op> ops;
    std::vector<int16_t> gets;  // results of the G steps, in order
    uint16_t items;             // NumOfItems at the end
    uint16_t head;              // Head at the end
};

class Ring : public ::testing::Test {
protected:
    RingBuff_t ring{};
    std::vector<uint8_t> mem = std::vector<uint8_t>(32768, 0xEE);
};

TEST_F(Ring, ScriptedCases) {
    const ScriptCase cases[] = {
        {"fresh ring is empty", 4, {G}, {-1}, 0, 0},
        {"full ring keeps the newest Len bytes", 4, {P(1), P(2), P(3), P(4), P(5), G, G, G, G, G},
         {2, 3, 4, 5, -1}, 0, 1},
        {"0xFF is a byte, not the sentinel", 4, {P(0xFF), P(0), G, G, G}, {255, 0, -1}, 0, 2},
        {"get between puts keeps the order", 4, {P('a'), P('b'), G, P('c'), G, G}, {'a', 'b', 'c'}, 0, 3},
        {"Len 1 holds the last byte put", 1, {P(7), P(8), P(9), G, G}, {9, -1}, 0, 0},
        {"tail wraps below index 0", 3, {P(1), P(2), P(3), G, P(4), P(5), G, G, G, G}, {1, 3, 4, 5, -1}, 0, 2},
        {"overwrite after the tail has wrapped", 3, {P(1), P(2), G, P(3), P(4), P(5), P(6), G, G, G},
         {1, 4, 5, 6}, 0, 0},
    };
    for (const ScriptCase &c : cases) {
        RingBuffInit(&ring, mem.data(), c.len);
        std::vector<int16_t> got;
        for (const Op &op : c.ops) {
            if (op.put) {
                RingBuffPut(&ring, op.value);
            } else {
                got.push_back(RingBuffGet(&ring));
            }
        }
        EXPECT_EQ(got, c.gets) << c.name;
        EXPECT_EQ(RingBuffNumOfItems(&ring), c.items) << c.name;
        EXPECT_EQ(ring.Head, c.head) << c.name;
    }
}

// A put reports whether it found the ring full and so lost the oldest byte.
TEST_F(Ring, PutTellsWhenItDropsTheOldest) {
    RingBuffInit(&ring, mem.data(), 3);
    EXPECT_FALSE(RingBuffPut(&ring, 1));
    EXPECT_FALSE(RingBuffPut(&ring, 2));
    EXPECT_FALSE(RingBuffPut(&ring, 3)) << "the last free place";
    EXPECT_TRUE(RingBuffPut(&ring, 4)) << "full: 1 is lost";
    EXPECT_EQ(RingBuffGet(&ring), 2);
    EXPECT_FALSE(RingBuffPut(&ring, 5)) << "the place the get freed";
    EXPECT_TRUE(RingBuffPut(&ring, 6));
    RingBuffClear(&ring);
    EXPECT_FALSE(RingBuffPut(&ring, 7)) << "a cleared ring has room";
}

TEST_F(Ring, FullLen4HasHeadOneAndCountFour) {
    RingBuffInit(&ring, mem.data(), 4);
    for (uint8_t v = 1; v <= 5; ++v) {
        RingBuffPut(&ring, v);
    }
    EXPECT_EQ(RingBuffNumOfItems(&ring), 4);
    EXPECT_EQ(ring.Head, 1);
    EXPECT_EQ(ring.Len, 4);
}

TEST_F(Ring, InitDoesNotTouchTheStorageAndEmptiesARing) {
    RingBuffInit(&ring, mem.data(), 8);
    RingBuffPut(&ring, 1);
    RingBuffPut(&ring, 2);
    RingBuffInit(&ring, mem.data() + 100, 5);
    EXPECT_EQ(ring.Buff, mem.data() + 100);
    EXPECT_EQ(ring.Len, 5);
    EXPECT_EQ(ring.Head, 0);
    EXPECT_EQ(RingBuffGet(&ring), -1);
    EXPECT_EQ(mem[100], 0xEE);
    EXPECT_EQ(mem[0], 1);
}

TEST_F(Ring, ClearEmptiesAndTheNextPutGoesOnFromHead) {
    RingBuffInit(&ring, mem.data(), 6);
    for (uint8_t v : {10, 11, 12}) {
        RingBuffPut(&ring, v);
    }
    RingBuffClear(&ring);
    EXPECT_EQ(RingBuffNumOfItems(&ring), 0);
    EXPECT_EQ(RingBuffGet(&ring), -1);
    EXPECT_EQ(ring.Head, 3);
    RingBuffPut(&ring, 13);
    EXPECT_EQ(mem[3], 13);
    EXPECT_EQ(RingBuffGet(&ring), 13);
    EXPECT_EQ(RingBuffGet(&ring), -1);
}

// 32768 is the largest Len whose signed tail stays right: a full ring's
// tail is Head - 32768, the most negative int16_t.
TEST_F(Ring, Len32768FilledCompletelyDrainsInOrder) {
    constexpr uint16_t kLen = 32768;
    for (const unsigned extra : {0u, 1u, 12345u}) {
        RingBuffInit(&ring, mem.data(), kLen);
        for (unsigned i = 0; i < kLen + extra; ++i) {
            RingBuffPut(&ring, static_cast<uint8_t>(i * 7u));
        }
        ASSERT_EQ(RingBuffNumOfItems(&ring), kLen) << extra;
        for (unsigned i = extra; i < kLen + extra; ++i) {
            ASSERT_EQ(RingBuffGet(&ring), static_cast<uint8_t>(i * 7u)) << "extra " << extra << " at " << i;
        }
        EXPECT_EQ(RingBuffGet(&ring), -1) << extra;
    }
}

// Against a reference queue with the same overwrite rule, over random
// mixes of puts, gets and clears and every small Len.
TEST_F(Ring, MatchesAReferenceQueue) {
    std::mt19937 rng(4);
    for (uint16_t len = 1; len <= 9; ++len) {
        RingBuffInit(&ring, mem.data(), len);
        std::deque<uint8_t> ref;
        for (int step = 0; step < 5000; ++step) {
            const unsigned r = rng() % 100;
            if (r < 55) {
                const uint8_t v = static_cast<uint8_t>(rng());
                const bool dropped = RingBuffPut(&ring, v);
                ASSERT_EQ(dropped, ref.size() == len) << "len " << len << " step " << step;
                ref.push_back(v);
                if (ref.size() > len) {
                    ref.pop_front();
                }
            } else if (r < 98) {
                const int16_t want = ref.empty() ? -1 : ref.front();
                if (!ref.empty()) {
                    ref.pop_front();
                }
                ASSERT_EQ(RingBuffGet(&ring), want) << "len " << len << " step " << step;
            } else {
                RingBuffClear(&ring);
                ref.clear();
            }
            ASSERT_EQ(RingBuffNumOfItems(&ring), ref.size());
            ASSERT_LT(ring.Head, len);
        }
    }
}

}  // namespace
