// The ring against a reference model: random sequences of put, get, clear and
// init (any length from 1 to 32768) must agree byte for byte with a bounded
// queue that drops its oldest byte when full, and keep the ring's invariants.
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "fuzz_input.h"
#include "ringfifo.h"

namespace {

constexpr uint16_t kMaxLen = 32768;
uint8_t storage[kMaxLen];

void fail(const char *what) {
    std::fprintf(stderr, "ring disagrees with the model: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    RingBuff_t ring;
    uint16_t len = static_cast<uint16_t>(1 + in.take<uint16_t>() % kMaxLen);
    RingBuffInit(&ring, storage, len);
    std::deque<uint8_t> model;

    while (!in.empty()) {
        const uint8_t op = in.take<uint8_t>();
        switch (op % 8) {
        case 0:
        case 1:
        case 2: {  // puts are the common case: they fill and wrap the ring
            const uint8_t v = in.take<uint8_t>();
            const uint8_t run = static_cast<uint8_t>(1 + op / 8);
            for (uint8_t i = 0; i < run; ++i) {
                const bool dropped = RingBuffPut(&ring, static_cast<uint8_t>(v + i));
                if (dropped != (model.size() == len)) {
                    fail("put's report of a full ring");
                }
                if (model.size() == len) {
                    model.pop_front();
                }
                model.push_back(static_cast<uint8_t>(v + i));
            }
            break;
        }
        case 3:
        case 4: {
            const int16_t got = RingBuffGet(&ring);
            const int16_t want = model.empty() ? int16_t{-1} : int16_t{model.front()};
            if (!model.empty()) {
                model.pop_front();
            }
            if (got != want) {
                fail("get");
            }
            break;
        }
        case 5:
            RingBuffClear(&ring);
            model.clear();
            break;
        case 6:
            len = static_cast<uint16_t>(1 + in.take<uint16_t>() % kMaxLen);
            RingBuffInit(&ring, storage, len);
            model.clear();
            break;
        default:
            if (RingBuffNumOfItems(&ring) != model.size()) {
                fail("count");
            }
            break;
        }
        if (ring.Len != len || ring.Head >= ring.Len || ring.NumOfItems > ring.Len ||
            ring.NumOfItems != model.size()) {
            fail("invariant");
        }
    }
    // Drain: everything left comes out oldest first, then -1.
    while (!model.empty()) {
        if (RingBuffGet(&ring) != model.front()) {
            fail("drain");
        }
        model.pop_front();
    }
    if (RingBuffGet(&ring) != -1) {
        fail("empty");
    }
    return 0;
}
