// Registers as data. A model declares each of its registers once, in a
// constexpr table: offset, name, reset value, the bits a write stores, the
// bits a write of 1 (or of 0) clears, the bits a read clears, the widths it
// takes, the fields it keeps without modelling them, arrays of registers
// (the NVIC's, a DMA's streams), and a read and a write hook for what the
// register does beyond storing. Reset, decode, width checks, the warning for
// an unmodelled field and the names in the trace all come from that table;
// the model's own code is its behaviour.
//
// A table reads like the manual's register map. It follows the model's
// class (which names it a friend, so the hooks stay private), in namespace
// boardsim:
//
//   template <>
//   struct RegisterTable<Rng> {
//     static constexpr Register<Rng> kRows[] = {
//         Register<Rng>(CR, "CR").rw(cr::WRITABLE).onWrite(&Rng::crWritten),
//         Register<Rng>(SR, "SR").w0c(sr::CEIS | sr::SEIS),
//         Register<Rng>(DR, "DR").onRead(&Rng::nextNumber),
//     };
//   };
//
// and the model derives from TableModel<Rng>, which answers the bus from it.
//
// Arrays may interleave, as the manuals lay them out: a DMA's S0CR, S0NDTR,
// ... repeat every 0x18 bytes, the FSMC's BCRx and BTRx alternate. The
// table's rows are in the order of their first offsets, and no two
// instances share a word.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "chip/memory_map.h"
#include "chip/model.h"

namespace boardsim {

/// A field of a register by its manual name: for the warning a write to a
/// field without a model gives.
struct Field {
  const char *name;
  uint32_t mask;
};

/// One access to a register of a table, as its hooks see it.
struct RegisterAccess {
  uint32_t offset;  // of the register (of its instance in an array), word aligned
  unsigned index;   // the instance in an array, 0 for a single register
  uint32_t lanes;   // the bits of the register the access covers (its byte lanes)
  uint64_t cycle;   // core cycle of the access
};

/// One row of a model's register table: a register, or an array of them.
/// Built with the chained setters below, all constexpr.
template <class M>
struct Register {
  /// Computes the register's value for a read (in place of the stored word).
  using ReadHook = uint32_t (M::*)(const RegisterAccess &);
  /// Acts on a write, after the word is stored: `old` is the word before,
  /// `written` the bits the access wrote (zero outside its lanes). The hook
  /// may change the stored word (a locked field keeps `old`).
  using WriteHook = void (M::*)(const RegisterAccess &, uint32_t old, uint32_t written);

  uint32_t offset = 0;
  const char *name = "";
  uint32_t reset_value = 0;
  uint32_t writable = 0;    // rw: a write stores these bits
  uint32_t clear_w1 = 0;    // rc_w1: writing 1 clears the bit
  uint32_t clear_w0 = 0;    // rc_w0: writing 0 clears the bit (1 leaves it)
  uint32_t clear_read = 0;  // rc_r: reading clears the bit
  uint8_t widths = kAnyWidth;
  uint16_t count = 1;                        // instances (an array)
  uint16_t stride = 4;                       // bytes from one instance to the next
  uint16_t first_number = 0;                 // what '#' in the name stands for at the first instance
  const Field *unmodelled_fields = nullptr;  // ends with {nullptr, 0}
  ReadHook read = nullptr;
  WriteHook write = nullptr;

  constexpr Register(uint32_t at, const char *register_name) : offset(at), name(register_name) {}
  constexpr Register reset(uint32_t v) const {
    return with([&](Register &r) { r.reset_value = v; });
  }
  constexpr Register rw(uint32_t mask) const {
    return with([&](Register &r) { r.writable = mask; });
  }
  constexpr Register w1c(uint32_t mask) const {
    return with([&](Register &r) { r.clear_w1 = mask; });
  }
  constexpr Register w0c(uint32_t mask) const {
    return with([&](Register &r) { r.clear_w0 = mask; });
  }
  constexpr Register clearOnRead(uint32_t mask) const {
    return with([&](Register &r) { r.clear_read = mask; });
  }
  constexpr Register only(uint8_t width_set) const {
    return with([&](Register &r) { r.widths = width_set; });
  }
  /// `n` registers, `step` bytes apart; the name's '#' stands for the
  /// instance's number: `first` + its index (the manual's BCR1..BCR4 are
  /// numbered from 1, a DMA's S0CR..S7CR from 0).
  constexpr Register array(uint16_t n, uint16_t step = 4, uint16_t first = 0) const {
    return with([&](Register &r) {
      r.count = n;
      r.stride = step;
      r.first_number = first;
    });
  }
  /// Fields a write stores but that have no effect here: a write that gives
  /// one a value other than its reset value warns, once per row.
  constexpr Register unmodelled(const Field *fields) const {
    return with([&](Register &r) { r.unmodelled_fields = fields; });
  }
  constexpr Register onRead(ReadHook h) const {
    return with([&](Register &r) { r.read = h; });
  }
  constexpr Register onWrite(WriteHook h) const {
    return with([&](Register &r) { r.write = h; });
  }

  /// The first offset after the row's last instance.
  constexpr uint32_t end() const { return offset + uint32_t{count - 1u} * stride + 4; }
  /// Whether the word at `at` (word aligned) is one of the row's instances.
  constexpr bool holds(uint32_t at) const { return at >= offset && at < end() && (at - offset) % stride == 0; }

 private:
  template <class F>
  constexpr Register with(F f) const {
    Register r = *this;
    f(r);
    return r;
  }
};

/// The register table of model class M: specialised after each model's class
/// with one member, `static constexpr Register<M> kRows[]`.
template <class M>
struct RegisterTable;

/// The most unmodelled fields a row may name (a warned bit each, beside the
/// width warning's).
constexpr size_t kMaxUnmodelledFields = 31;

/// Whether a row's unmodelled fields are few enough and each is bits the
/// row stores (a field no write changes could never warn).
template <class M>
constexpr bool fieldsWellFormed(const Register<M> &r) {
  if (!r.unmodelled_fields) return true;
  size_t n = 0;
  for (const Field *f = r.unmodelled_fields; f->name; ++f, ++n)
    if (f->mask == 0 || (f->mask & ~r.writable) != 0) return false;
  return n > 0 && n <= kMaxUnmodelledFields;
}

/// Whether a table is well formed: rows in rising order of their first
/// offsets, no word held by two instances, word-aligned offsets and strides,
/// the kinds of bits of a register disjoint (a bit is stored, cleared by a
/// write, or neither) and its unmodelled fields stored bits.
template <class M, size_t N>
constexpr bool wellFormed(const Register<M> (&rows)[N]) {
  for (size_t i = 0; i < N; ++i) {
    const Register<M> &r = rows[i];
    if ((r.offset & 3u) || (r.stride & 3u) || r.stride == 0 || r.count == 0) return false;
    if ((r.writable & (r.clear_w1 | r.clear_w0)) || (r.clear_w1 & r.clear_w0)) return false;
    if (!fieldsWellFormed(r)) return false;
    if (i > 0 && rows[i - 1].offset >= r.offset) return false;
    for (size_t j = 0; j < i; ++j)
      for (unsigned k = 0; k < r.count; ++k)
        if (rows[j].holds(r.offset + k * r.stride)) return false;
  }
  return true;
}

/// The stored words of a table's registers, and the bus's view of them.
template <class M>
class RegisterFile {
 public:
  template <size_t N>
  explicit RegisterFile(const Register<M> (&rows)[N]) : rows_(rows), n_(N) {
    static_assert(N > 0, "a register table has at least one row");
    size_t words = 0;
    for (size_t i = 0; i < N; ++i) {
      first_.push_back(words);
      words += rows[i].count;
    }
    values_.assign(words, 0);
    resets_.assign(words, 0);
    for (size_t i = 0; i < N; ++i)
      for (unsigned k = 0; k < rows[i].count; ++k) resets_[first_[i] + k] = rows[i].reset_value;
    warned_.assign(N, 0);
    // A direct index for the offsets of the first 4 KB (every block but the
    // external memory controller's registers), a search beyond. Each word
    // knows its row and its instance, so an access divides by no stride.
    uint32_t end = 0;
    for (size_t i = 0; i < N; ++i) end = std::max(end, rows[i].end());
    const uint32_t direct = std::min<uint32_t>(end, kDirectBytes);
    slot_.assign(direct / 4, Slot{});
    for (size_t i = 0; i < N; ++i)
      for (unsigned k = 0; k < rows[i].count; ++k) {
        const uint32_t at = rows[i].offset + k * rows[i].stride;
        if (at < direct) slot_[at / 4] = Slot{static_cast<uint16_t>(i), static_cast<uint16_t>(k)};
      }
    reset();
  }

  /// Every register at its reset value.
  void reset() { values_ = resets_; }

  /// The reset value of the register at `offset` (an instance of a row)
  /// when the model knows it only once it is made: the device's identity
  /// from the board's options. Applies from the next reset(); registers()
  /// reports it.
  void setResetValue(uint32_t offset, uint32_t value) { resets_[slotOf(offset)] = value; }

  /// The unmodelled-field and width warnings may be given again (a
  /// power-on reset: the chip's own warnings start afresh then too).
  void forgetWarnings() { std::fill(warned_.begin(), warned_.end(), 0); }

  /// Whether `offset` falls in a register of the table.
  bool decodes(uint32_t offset) const {
    unsigned k = 0;
    return find(offset, &k) != nullptr;
  }

  /// The stored word of the register at `offset` (any byte of it). The
  /// reference holds for the model's lifetime.
  uint32_t &operator[](uint32_t offset) { return values_[slotOf(offset)]; }
  uint32_t operator[](uint32_t offset) const { return values_[slotOf(offset)]; }

  /// The bus's read of `size` bytes at `offset` (a register of the table):
  /// the read hook's value or the stored word, its read-cleared bits then
  /// cleared. A width the register does not take reads 0 (warned once by
  /// `model`'s host).
  uint32_t read(M &model, uint32_t offset, unsigned size, uint64_t cycle) {
    unsigned k = 0;
    const Register<M> *r = find(offset, &k);
    if (!r || !widthTaken(model, *r, k, offset, size)) return 0;
    const RegisterAccess a{r->offset + k * r->stride, k, laneMask(offset, size), cycle};
    uint32_t &stored = values_[first_[static_cast<size_t>(r - rows_)] + k];
    const uint32_t word = r->read ? (model.*(r->read))(a) : stored;
    stored &= ~(r->clear_read & a.lanes);
    return laneRead(word, offset, size);
  }

  /// The bus's write: stored bits replaced in the lanes written, write-1
  /// and write-0 clears applied, then the write hook, then a warning (once
  /// each) for an unmodelled field the write left changed: a hook that
  /// keeps a locked field's old value warns of nothing. A width the
  /// register does not take is ignored (warned).
  void write(M &model, uint32_t offset, unsigned size, uint32_t value, uint64_t cycle) {
    unsigned k = 0;
    const Register<M> *r = find(offset, &k);
    if (!r || !widthTaken(model, *r, k, offset, size)) return;
    const RegisterAccess a{r->offset + k * r->stride, k, laneMask(offset, size), cycle};
    const size_t row = static_cast<size_t>(r - rows_);
    const size_t word = first_[row] + k;
    const uint32_t old = values_[word], written = laneValue(offset, value) & a.lanes;
    uint32_t next = (old & ~(r->writable & a.lanes)) | (written & r->writable);
    next &= ~(written & r->clear_w1);
    next &= ~(~written & a.lanes & r->clear_w0);
    values_[word] = next;
    if (r->write) (model.*(r->write))(a, old, written);
    if (r->unmodelled_fields) warnUnmodelled(model, *r, k, old, values_[word], resets_[word]);
  }

  /// "CR1", "S3CR" for the register at `offset`; "" outside the table.
  std::string name(uint32_t offset) const {
    unsigned k = 0;
    const Register<M> *r = find(offset, &k);
    return r ? instanceName(*r, k) : std::string();
  }

  /// Every register of the table, each instance of an array apart.
  std::vector<RegisterInfo> list() const {
    std::vector<RegisterInfo> out;
    for (size_t i = 0; i < n_; ++i)
      for (unsigned k = 0; k < rows_[i].count; ++k)
        out.push_back(RegisterInfo{rows_[i].offset + k * rows_[i].stride, instanceName(rows_[i], k),
                                   resets_[first_[i] + k], rows_[i].writable, rows_[i].widths});
    return out;
  }

 private:
  static constexpr uint32_t kDirectBytes = 0x1000;
  static constexpr uint16_t kNone = 0xFFFF;

  const Register<M> *find(uint32_t offset, unsigned *index) const {
    const uint32_t at = offset & ~3u;
    if (at < slot_.size() * 4u) {
      const Slot s = slot_[at / 4];
      if (s.row == kNone) return nullptr;
      *index = s.index;
      return &rows_[s.row];
    }
    for (size_t i = 0; i < n_; ++i) {
      const Register<M> &r = rows_[i];
      if (!r.holds(at)) continue;
      *index = (at - r.offset) / r.stride;
      return &r;
    }
    return nullptr;
  }
  size_t slotOf(uint32_t offset) const {
    unsigned k = 0;
    const Register<M> *r = find(offset, &k);
    if (!r) {
      // A model names only registers of its own table: anything else is a
      // fault of the model, found by its first test.
      std::fprintf(stderr, "boardsim: a model asked for offset 0x%X, which is not in its register table\n", offset);
      std::abort();
    }
    return first_[static_cast<size_t>(r - rows_)] + k;
  }
  static std::string instanceName(const Register<M> &r, unsigned k) {
    std::string s = r.name;
    const size_t hash = s.find('#');
    if (hash != std::string::npos) s.replace(hash, 1, std::to_string(r.first_number + k));
    return s;
  }
  // The warning names the instance reached first; it is given once per row.
  bool widthTaken(M &model, const Register<M> &r, unsigned k, uint32_t offset, unsigned size) {
    if (size & r.widths) return true;
    const size_t row = static_cast<size_t>(&r - rows_);
    if (!(warned_[row] & kWidthWarned)) {
      warned_[row] |= kWidthWarned;
      char at[16];
      std::snprintf(at, sizeof at, "0x%X", offset);
      model.warnRegister(instanceName(r, k) + " takes no " + std::to_string(8 * size) + "-bit access (offset " + at +
                         "); it reads 0 and ignores writes");
    }
    return false;
  }
  // The warning names the instance written; it is given once per row.
  void warnUnmodelled(M &model, const Register<M> &r, unsigned k, uint32_t old, uint32_t now, uint32_t reset) {
    const size_t row = static_cast<size_t>(&r - rows_);
    unsigned bit = 0;
    for (const Field *f = r.unmodelled_fields; f->name; ++f, ++bit) {
      const uint32_t flag = kFieldWarned << bit;
      if ((warned_[row] & flag) || !((old ^ now) & f->mask) || (now & f->mask) == (reset & f->mask)) continue;
      warned_[row] |= flag;
      model.warnRegister(instanceName(r, k) + "." + f->name + " is kept but not modelled: it has no effect");
    }
  }

  static constexpr uint32_t kWidthWarned = 1u, kFieldWarned = 2u;  // a bit a field after it
  struct Slot {
    uint16_t row = kNone;
    uint16_t index = 0;  // the instance in the row's array
  };
  const Register<M> *rows_;
  size_t n_;
  std::vector<size_t> first_;     // index in values_ of each row's first instance
  std::vector<uint32_t> values_;  // every instance of every row, in table order
  std::vector<uint32_t> resets_;  // their reset values, as values_
  std::vector<Slot> slot_;        // word offset -> row and instance, for the first kDirectBytes
  std::vector<uint32_t> warned_;  // per row: the width and field warnings given
};

/// A model whose registers are a table (RegisterTable<M>): it answers reset,
/// decode, reads and writes from it. The derived model gives its behaviour
/// in the table's hooks and in advance()/nextEvent(), and extends reset()
/// (calling this one) for state outside its registers. A model may decode
/// more than its table (the FSMC's external banks): it extends decodes(),
/// read() and write() and hands the table's offsets on to these.
template <class M>
class TableModel : public Model {
 public:
  explicit TableModel(const ModelArgs &args) : Model(args), regs_(RegisterTable<M>::kRows) {
    static_assert(wellFormed(RegisterTable<M>::kRows), "register table out of order, overlapping or contradictory");
  }

  void reset() override { regs_.reset(); }
  /// A power-on reset: the table's warnings may be given again, then the
  /// model's reset().
  void powerOnReset() override {
    regs_.forgetWarnings();
    reset();
  }
  bool decodes(uint32_t offset) const override { return regs_.decodes(offset); }
  uint32_t read(uint32_t offset, unsigned size, uint64_t cycle) override {
    return regs_.read(self(), offset, size, cycle);
  }
  void write(uint32_t offset, unsigned size, uint32_t value, uint64_t cycle) override {
    regs_.write(self(), offset, size, value, cycle);
  }
  std::string registerName(uint32_t offset) const override { return regs_.name(offset); }
  std::vector<RegisterInfo> registers() const override { return regs_.list(); }

  /// A warning about one of the block's registers, named with the block.
  void warnRegister(const std::string &text) { host_.warn(std::string(block_.name) + ": " + text); }

 protected:
  M &self() { return static_cast<M &>(*this); }
  /// The stored word of the register at `offset`.
  uint32_t &reg(uint32_t offset) { return regs_[offset]; }
  uint32_t reg(uint32_t offset) const { return regs_[offset]; }
  /// See RegisterFile::setResetValue.
  void setResetValue(uint32_t offset, uint32_t value) { regs_.setResetValue(offset, value); }

  RegisterFile<M> regs_;
};

}  // namespace boardsim
