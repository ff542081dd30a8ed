// Byte ring: write index and count, the read index derived on every get.
#include "ringfifo.h"

namespace {

// Index forward with wrap-around at max.
void RingIncr(uint16_t *val, uint16_t max) {
    *val = static_cast<uint16_t>(*val + 1u);
    if (*val >= max) {
        *val = 0;
    }
}

// Count up, saturating at max: on a full ring the count stays at Len.
// Returns whether it was saturated.
bool Incr(uint16_t *val, uint16_t max) {
    if (*val < max) {
        *val = static_cast<uint16_t>(*val + 1u);
        return false;
    }
    return true;
}

// Count down, saturating at 0.
void Decr(uint16_t *val) {
    if (*val != 0) {
        *val = static_cast<uint16_t>(*val - 1u);
    }
}

}  // namespace

void RingBuffInit(RingBuff_t *buff, uint8_t *Mem, uint16_t Len) {
    buff->Head = 0;
    buff->NumOfItems = 0;
    buff->Len = Len;
    buff->Buff = Mem;
}

bool RingBuffPut(RingBuff_t *buff, uint8_t val) {
    // The fields are read before the byte store, which the compiler must
    // otherwise assume to overwrite them (a byte store may alias anything).
    uint16_t head = buff->Head;
    const uint16_t len = buff->Len;
    buff->Buff[head] = val;
    RingIncr(&head, len);
    buff->Head = head;
    // The saturated count tells a full ring: the serial handler counts the
    // lost byte from this, at no extra load.
    return Incr(&buff->NumOfItems, len);
}

int16_t RingBuffGet(RingBuff_t *buff) {
    const uint16_t items = buff->NumOfItems;
    if (items == 0) {
        return -1;
    }
    // The signed tail Head - NumOfItems lies in -32768 .. 32767 for every
    // Len up to 32768, so it is computed in int without a 16-bit cut; one
    // addition of Len brings a negative tail into range.
    int tail = buff->Head - items;
    if (tail < 0) {
        tail += buff->Len;
    }
    const uint8_t ret = buff->Buff[tail];
    Decr(&buff->NumOfItems);
    return ret;
}

uint16_t RingBuffNumOfItems(RingBuff_t *buff) {
    // The other side of the ring changes the count between calls: a polling
    // caller must see each update, so the field is loaded every time.
    return *static_cast<volatile const uint16_t *>(&buff->NumOfItems);
}

void RingBuffClear(RingBuff_t *buff) { buff->NumOfItems = 0; }
