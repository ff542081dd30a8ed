#include "profile/observer.h"

#include <algorithm>
#include <cstdio>

#include "profile/thumb_code.h"

namespace boardsim {
namespace {

uint64_t blockKey(uint32_t addr, uint32_t size) { return uint64_t{addr} << 16 | size; }

template <class Counts>
void add(ExecutionObserver::BlockTotals &into, const Counts &t) {
  into.runs += t.runs;
  into.taken += t.taken;
  into.not_taken += t.not_taken;
}

}  // namespace

ExecutionObserver::ExecutionObserver(size_t slots, Core core)
    : core_(std::move(core)), slots_(slots), handler_roots_(512, 0) {
  functions_.push_back(Function{"", -1});
  nodes_.push_back(Node{});
  contexts_.push_back(Context{});
}

void ExecutionObserver::setImage(const ImageDebugInfo &info) {
  // Counts of another image would name code that is not there: they start
  // again with the image.
  image_ = &info;
  std::fill(slots_.begin(), slots_.end(), Slot{});
  evicted_.clear();
  idle_.clear();
  functions_.assign(1, Function{"", -1});
  image_function_ids_.clear();
  for (size_t k = 0; k < info.functions().size(); ++k) {
    image_function_ids_.push_back(static_cast<uint32_t>(functions_.size()));
    functions_.push_back(Function{info.functions()[k].name, static_cast<int>(k)});
  }
  made_.clear();
  address_functions_.clear();
  nodes_.assign(1, Node{});
  children_.clear();
  contexts_.assign(1, Context{});
  std::fill(handler_roots_.begin(), handler_roots_.end(), 0);
  cur_node_ = 0;
  again_slot_ = SIZE_MAX;
  cur_idle_ = 0;
}

ExecutionObserver::BlockTotals &ExecutionObserver::idleAt(uint32_t pc) { return idle_[pc]; }

uint32_t ExecutionObserver::madeFunction(const std::string &name) {
  auto it = made_.find(name);
  if (it != made_.end()) return it->second;
  const uint32_t id = static_cast<uint32_t>(functions_.size());
  functions_.push_back(Function{name, -1});
  made_.emplace(name, id);
  return id;
}

uint32_t ExecutionObserver::functionAt(uint32_t address) {
  if (image_) {
    const int k = image_->functionAt(address);
    if (k >= 0) return image_function_ids_[static_cast<size_t>(k)];
  }
  // Code no symbol covers is named by where it was entered.
  auto it = address_functions_.find(address);
  if (it != address_functions_.end()) return it->second;
  char name[16];
  std::snprintf(name, sizeof name, "0x%08X", address);
  const uint32_t id = madeFunction(name);
  address_functions_.emplace(address, id);
  return id;
}

uint32_t ExecutionObserver::child(uint32_t parent, uint32_t function) {
  const uint64_t key = uint64_t{parent} << 32 | function;
  auto it = children_.find(key);
  if (it != children_.end()) return it->second;
  const uint32_t id = static_cast<uint32_t>(nodes_.size());
  Node n;
  n.parent = parent;
  n.function = function;
  nodes_.push_back(n);
  children_.emplace(key, id);
  return id;
}

void ExecutionObserver::fill(size_t slot, uint32_t addr, uint32_t size) {
  Slot &s = slots_[slot];
  if (s.addr != UINT32_MAX && (s.counts.runs | s.counts.taken | s.counts.not_taken))
    add(evicted_[blockKey(s.addr, s.size)], s.counts);
  const uint16_t returns_here = s.returns_here;  // the frames', not the block's
  s = Slot{};
  s.returns_here = returns_here;
  s.addr = addr;
  s.size = static_cast<uint16_t>(size);
  // The block's last instruction decides how it ends (the engine ends a
  // block at every branch).
  uint32_t last = addr;
  for (uint32_t a = addr; a < addr + size;) {
    last = a;
    a += thumb::is32Bit(core_.code_half(a)) ? 4 : 2;
  }
  s.last = last;
  const uint16_t hw1 = core_.code_half(last);
  const bool wide = thumb::is32Bit(hw1);
  const thumb::Branch b = thumb::classify(hw1, wide ? core_.code_half(last + 2) : 0, last);
  if (b.kind == thumb::Branch::kCall) s.end = kCall;
  if (b.kind == thumb::Branch::kConditional) {
    s.end = kBranch;
    s.target = b.target;
    s.loops_to_itself = b.target == addr;
  }
  s.function = functionAt(addr);
}

void ExecutionObserver::popFrame(Context &c) {
  uint16_t &mark = slotOf(c.frames.back().ret).returns_here;
  if (mark) --mark;
  c.frames.pop_back();
}

bool ExecutionObserver::returnTo(Context &c, uint32_t addr) {
  // The innermost frame whose call returns here, with the stack pointer
  // back at or above where the call left it: a loop inside a recursive
  // call that comes back to the same address runs deeper on the stack.
  bool have_sp = false;
  uint32_t sp = 0;
  for (size_t k = c.frames.size(); k-- > 0;) {
    if (c.frames[k].ret != addr) continue;
    if (!have_sp) {
      sp = core_.sp();
      have_sp = true;
    }
    if (sp < c.frames[k].sp) continue;
    while (c.frames.size() > k) popFrame(c);
    return true;
  }
  return false;
}

void ExecutionObserver::blockAnew(size_t slot, uint32_t addr, uint32_t size, uint64_t cycles, uint64_t instructions) {
  Slot &s = slots_[slot];
  if (s.addr != addr || s.size != size) fill(slot, addr, size);
  const uint32_t node = arrive(s.addr, s.function, &s);
  // The time so far goes to the entry that ran; within one function on one
  // stack it is the same entry, charged later.
  if (node != cur_node_ || cur_idle_ != 0) {
    charge(cycles, instructions);
    cur_node_ = node;
    cur_idle_ = 0;
  }
  Context &c = contexts_.back();
  c.prev = slot;
  c.prev_addr = s.addr;
  ++s.counts.runs;
  again_slot_ = s.end != kCall && s.returns_here == 0 ? slot : SIZE_MAX;
}

uint32_t ExecutionObserver::arrive(uint32_t addr, uint32_t function, Slot *cache) {
  Context &c = contexts_.back();
  bool called = false, returned = false;
  uint32_t call_site = 0;
  if (c.prev != SIZE_MAX) {
    Slot &p = slots_[c.prev];
    if (p.addr == c.prev_addr) {
      const uint32_t fall_through = p.addr + p.size;
      if (p.end == kBranch) {
        if (addr == fall_through) {
          ++p.counts.not_taken;
        } else if (addr == p.target) {
          ++p.counts.taken;
        }
      } else if (p.end == kCall && c.frames.size() < kMaxFrames) {
        // The block after a BL or BLX is the callee: the call returns to
        // the instruction after it, with the stack pointer it has now.
        c.frames.push_back(Frame{fall_through, core_.sp(), c.last_node});
        ++slotOf(fall_through).returns_here;
        called = true;
        call_site = p.last;
      }
    }
  }
  if (!called && (cache ? cache->returns_here : slotOf(addr).returns_here)) returned = returnTo(c, addr);
  const uint32_t parent = c.frames.empty() ? c.base : c.frames.back().caller;
  uint32_t node = 0;
  if (!cache) {
    node = child(parent, function);
  } else if (cache->parent[0] == parent) {
    node = cache->node[0];
  } else {
    // A function called from two places alternates between two parents.
    node = cache->parent[1] == parent ? cache->node[1] : child(parent, function);
    cache->parent[1] = cache->parent[0];
    cache->node[1] = cache->node[0];
    cache->parent[0] = parent;
    cache->node[0] = node;
  }
  Node &n = nodes_[node];
  // Entered: by a call, as the first code of a stack, or by a jump from
  // another function at the same depth (a tail call).
  if (called) {
    ++n.calls;
    if (n.call_site == 0) n.call_site = call_site;
  } else if (!returned && node != c.last_node && n.function != nodes_[c.last_node].function &&
             (c.last_node == c.base || nodes_[c.last_node].parent == parent)) {
    ++n.calls;
  }
  c.last_node = node;
  c.prev = SIZE_MAX;
  return node;
}

void ExecutionObserver::stoppedInside(uint32_t block_addr, uint32_t pc) {
  Context &c = contexts_.back();
  if (c.prev == SIZE_MAX || c.prev_addr != block_addr) return;
  Slot &s = slots_[c.prev];
  if (s.addr != block_addr) return;
  // It ran as the shorter block up to pc; its end (a branch, a call) did not run.
  if (s.counts.runs) --s.counts.runs;
  if (pc > block_addr) ++evicted_[blockKey(block_addr, pc - block_addr)].runs;
  c.prev = SIZE_MAX;
  again_slot_ = SIZE_MAX;
}

void ExecutionObserver::handlerStarted(int exception, uint32_t handler_pc) {
  uint32_t &root_function = handler_roots_[static_cast<size_t>(exception) % handler_roots_.size()];
  if (root_function == 0) {
    const int k = image_ ? image_->functionAt(handler_pc) : -1;
    root_function = madeFunction(
        "[" + (k >= 0 ? image_->functions()[static_cast<size_t>(k)].name : core_.exception_name(exception)) + "]");
  }
  const uint32_t root = child(0, root_function);
  ++nodes_[root].calls;
  Context c;
  c.base = c.last_node = root;
  contexts_.push_back(std::move(c));
  cur_node_ = root;
  again_slot_ = SIZE_MAX;
  cur_idle_ = 0;
}

void ExecutionObserver::exceptionReturn(uint64_t cycles, uint64_t instructions) {
  charge(cycles, instructions);
  if (contexts_.size() < 2) return;  // a handler entered before a reset
  cur_node_ = contexts_.back().base;
  again_slot_ = SIZE_MAX;
  cur_idle_ = 0;
  while (!contexts_.back().frames.empty()) popFrame(contexts_.back());
  contexts_.pop_back();
}

void ExecutionObserver::sleeping(bool wfi, uint64_t cycles, uint64_t instructions) {
  charge(cycles, instructions);
  const uint32_t function = madeFunction(wfi ? "[WFI]" : "[WFE]");
  if (nodes_[cur_node_].function == function) return;  // asleep already
  cur_node_ = child(contexts_.back().last_node, function);
  ++nodes_[cur_node_].calls;
  again_slot_ = SIZE_MAX;
  cur_idle_ = 0;
}

void ExecutionObserver::selfLoop(uint32_t pc, uint64_t cycles, uint64_t instructions) {
  charge(cycles, instructions);
  // Reached as a block is (a return may lead here), but never run as one:
  // the run loop lets its time pass at once.
  cur_node_ = arrive(pc, functionAt(pc), nullptr);
  again_slot_ = SIZE_MAX;
  cur_idle_ = pc;
  ++idle_[pc].runs;
}

void ExecutionObserver::reset(uint64_t cycles, uint64_t instructions, bool power_on) {
  charge(cycles, instructions);
  contexts_.assign(1, Context{});
  for (Slot &s : slots_) s.returns_here = 0;
  cur_node_ = 0;
  again_slot_ = SIZE_MAX;
  cur_idle_ = 0;
  if (power_on) mark_cycles_ = mark_instructions_ = 0;
}

std::map<uint64_t, ExecutionObserver::BlockTotals> ExecutionObserver::blockTotals() const {
  std::map<uint64_t, BlockTotals> all = evicted_;
  for (const Slot &s : slots_)
    if (s.addr != UINT32_MAX && (s.counts.runs | s.counts.taken | s.counts.not_taken))
      add(all[blockKey(s.addr, s.size)], s.counts);
  return all;
}

}  // namespace boardsim
