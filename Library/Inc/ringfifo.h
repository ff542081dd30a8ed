/// @file
/// A byte ring of fixed capacity over storage the caller owns.
///
/// A put never fails: on a full ring the new byte replaces the oldest, so a
/// full ring always holds the newest Len bytes. There is no tail index: the
/// oldest byte sits at (Head - NumOfItems) modulo Len, so a get only lowers
/// NumOfItems, and that count is the one field both sides of a ring write.
///
/// Limits: Len 1 to 32768 and Buff holding at least Len bytes; nothing is
/// checked.
///
/// No locking: a put and a get on one ring must never overlap. When one side
/// is an interrupt handler, the other keeps that handler off during its call.
/// RingBuffNumOfItems reads the count from memory on every call, so a polling
/// loop sees the other side's updates; the other fields are plain, and a
/// caller that shares a ring with a handler orders its own accesses around
/// the handler's (the serial driver does it with its interrupt line and a
/// compiler barrier).
#ifndef TAMSEL_RINGFIFO_H
#define TAMSEL_RINGFIFO_H

#include <cstdint>

/// One ring: set it up with RingBuffInit, then use only the functions below.
struct RingBuff_t {
    uint16_t Len;         ///< capacity in bytes
    uint16_t Head;        ///< where the next put writes, 0 to Len - 1
    uint16_t NumOfItems;  ///< unread bytes, 0 to Len
    uint8_t *Buff;        ///< Len bytes of storage, owned by the caller
};

/// Empties the ring and (re-)aims it at Mem with capacity Len; the storage
/// itself is not touched.
/// @param Len 1 to 32768, with Mem holding at least Len bytes; not checked
///        (with 0, every put writes Mem[0] and the ring never holds a byte).
void RingBuffInit(RingBuff_t *buff, uint8_t *Mem, uint16_t Len);
/// Appends val at Head; on a full ring it overwrites the oldest byte and the
/// count stays at Len.
/// @return true when the ring was full, so the oldest byte was lost; false
///         when val took a free place.
bool RingBuffPut(RingBuff_t *buff, uint8_t val);
/// Takes the oldest byte, lowering the count by one.
/// @return 0 to 255, or -1 when the ring is empty.
int16_t RingBuffGet(RingBuff_t *buff);
/// Unread bytes, 0 to Len, loaded from memory on every call, so a polling
/// loop sees the other side's updates.
uint16_t RingBuffNumOfItems(RingBuff_t *buff);
/// Drops every unread byte with one store of the count; Head stays, so
/// later puts go on from it.
void RingBuffClear(RingBuff_t *buff);

#endif
