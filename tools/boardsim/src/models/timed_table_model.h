// A register-table model whose registers follow time: every access first
// brings the model up to the access's cycle (advance), so a flag due by then
// reads set and a write acts on the state of that moment.
#pragma once

#include "chip/registers.h"

namespace boardsim {

template <class M>
class TimedTableModel : public TableModel<M> {
 public:
  using TableModel<M>::TableModel;
  uint32_t read(uint32_t offset, unsigned size, uint64_t cycle) override {
    this->advance(cycle);
    return TableModel<M>::read(offset, size, cycle);
  }
  void write(uint32_t offset, unsigned size, uint32_t value, uint64_t cycle) override {
    this->advance(cycle);
    TableModel<M>::write(offset, size, value, cycle);
  }
};

}  // namespace boardsim
