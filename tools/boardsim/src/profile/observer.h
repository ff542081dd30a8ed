// The counts behind --profile and --coverage, kept from the block hook's
// per-block record: every translation block that runs is counted in the
// slot its record has (the engine's blockSlot), with the cycles and
// instructions the board's counters moved while it was the code running;
// the call stacks come from the blocks too (a block that ends with BL or
// BLX makes a call, a block that starts at a return address with the stack
// pointer back where the call left it returns), exception handlers run on
// stacks of their own, rooted at the handler, and sleep is an entry of its
// own under the code that slept. Nothing here runs per instruction, and
// nothing at all unless an option asks for it (the engine holds no
// observer then).
//
// Time is charged by differences of the board's own counters: at every
// change of the entry being charged (a block of another function or
// stack about to run, an exception's entry or return, sleep, a reset) the
// cycles and instructions since the last change go to the entry that was
// running, so every cycle of the time model is charged once, stalls and
// wait states included, and a correction the engine makes after a block
// (a stop inside it) is taken as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "profile/debug_info.h"

namespace boardsim {

class ExecutionObserver {
 public:
  /// What the observer reads of the core: a halfword of code, the stack
  /// pointer now, and an exception's name ("SysTick", "IRQ37").
  struct Core {
    std::function<uint16_t(uint32_t)> code_half;
    std::function<uint32_t()> sp;
    std::function<std::string(int)> exception_name;
  };
  /// slots: the number of the engine's block slots (indices 0..slots-1).
  ExecutionObserver(size_t slots, Core core);

  /// The image's functions name the code from now on (blocks already seen
  /// keep their names until their slot is decoded again).
  void setImage(const ImageDebugInfo &info);

  // ---- engine events: the board's cycle and instruction counters as they
  // stand at each.

  /// The block at addr of `size` bytes, in `slot`, is about to run.
  void block(size_t slot, uint32_t addr, uint32_t size, uint64_t cycles, uint64_t instructions) {
    Slot &s = slots_[slot];
    if (slot == again_slot_ && s.addr == addr && s.size == size) {
      // The block that ran last, again from its own end (a loop of one
      // block), on the same stack: nothing changes but its counts.
      ++s.counts.runs;
      s.counts.taken += s.loops_to_itself;
      return;
    }
    blockAnew(slot, addr, size, cycles, instructions);
  }
  /// The block running stopped before `pc` (its instructions from there on
  /// did not run, and the engine took their cycles back).
  void stoppedInside(uint32_t block_addr, uint32_t pc);
  /// An exception's entry, before its stacking cycles are charged.
  void exceptionEntry(uint64_t cycles, uint64_t instructions) {
    charge(cycles, instructions);
    again_slot_ = SIZE_MAX;
  }
  /// The handler of `exception` (its code at handler_pc) is entered: what
  /// runs from here on, the entry's cycles first, is on its own stack.
  void handlerStarted(int exception, uint32_t handler_pc);
  /// An exception return, before its cycles are charged (they go to the
  /// handler's root).
  void exceptionReturn(uint64_t cycles, uint64_t instructions);
  /// The core sleeps (wfi: WFI or SLEEPONEXIT, else WFE) from now on.
  void sleeping(bool wfi, uint64_t cycles, uint64_t instructions);
  /// The core idles in the branch to itself at pc, fast-forwarded.
  void selfLoop(uint32_t pc, uint64_t cycles, uint64_t instructions);
  /// A reset: the stacks start afresh; at a power-on reset the counters
  /// restart from 0. Counts stay.
  void reset(uint64_t cycles, uint64_t instructions, bool power_on);
  /// Charges what ran since the last event (before reading the counts).
  void settle(uint64_t cycles, uint64_t instructions) { charge(cycles, instructions); }

  // ---- the counts

  /// A function of the call tree: from the image, or made for what it
  /// does not name (a handler's root "[SysTick_Handler]", "[WFI]", code
  /// outside every function by its address).
  struct Function {
    std::string name;
    int image_index = -1;  // in ImageDebugInfo::functions(), -1 for a made one
  };
  /// A node of the call tree: a function reached by one path from a root.
  struct Node {
    uint32_t parent = 0;  // 0: a root (node 0 is the tree's top and has no function)
    uint32_t function = 0;
    uint64_t cycles = 0, instructions = 0;  // its own, not its callees'
    uint64_t calls = 0;                     // times it was entered by a call, an interrupt or a tail call
    uint32_t call_site = 0;                 // the call instruction's address (0: not reached by a call)
  };
  const std::vector<Function> &functions() const { return functions_; }
  const std::vector<Node> &nodes() const { return nodes_; }

  /// What ran of one block of code (the same bytes at the same address),
  /// over the whole run. Time is kept by function (the nodes), not by block:
  /// cycles and instructions are those of idling only (idleTotals).
  struct BlockTotals {
    uint64_t runs = 0;                  // times it ran to its end
    uint64_t taken = 0, not_taken = 0;  // its closing conditional branch's outcomes
    uint64_t cycles = 0, instructions = 0;
  };
  /// Every block that ran, keyed by (address << 16 | size); a block the
  /// engine cut short counts as the shorter block it ran.
  std::map<uint64_t, BlockTotals> blockTotals() const;
  /// Cycles and instructions of idling in a branch to itself, by its address.
  const std::map<uint32_t, BlockTotals> &idleTotals() const { return idle_; }

 private:
  enum End : uint8_t { kPlain, kCall, kBranch };
  struct Counts {
    uint64_t runs = 0, taken = 0, not_taken = 0;
  };
  // 64 bytes: one cache line per block.
  struct Slot {
    uint32_t addr = UINT32_MAX;
    uint16_t size = 0;
    End end = kPlain;
    bool loops_to_itself = false;  // a conditional branch back to the block's start
    // Frames whose calls return to an address of this slot (whatever block
    // holds it): only a block with some is looked for among the frames.
    uint16_t returns_here = 0;
    uint32_t target = 0;  // a conditional branch's target
    uint32_t last = 0;    // the address of its last instruction
    uint32_t function = 0;
    // The block's node under the two parents it ran under last, the latest first.
    uint32_t parent[2] = {UINT32_MAX, UINT32_MAX}, node[2] = {0, 0};
    Counts counts;
  };
  static_assert(sizeof(Slot) == 64, "a slot fills a cache line");
  struct Frame {
    uint32_t ret = 0;
    uint32_t sp = 0;
    uint32_t caller = 0;  // node of the block that made the call
  };
  struct Context {
    uint32_t base = 0;  // the root node: 0 for the thread, a handler's root node
    std::vector<Frame> frames;
    uint32_t last_node = 0;  // of the block that ran last here
    size_t prev = SIZE_MAX;  // slot of that block, SIZE_MAX when it did not run to its end
    uint32_t prev_addr = 0;  // its address (the slot may hold another block since)
  };
  static constexpr size_t kMaxFrames = 4096;

  void charge(uint64_t cycles, uint64_t instructions) {
    const uint64_t dc = cycles >= mark_cycles_ ? cycles - mark_cycles_ : 0;
    const uint64_t di = instructions >= mark_instructions_ ? instructions - mark_instructions_ : 0;
    mark_cycles_ = cycles;
    mark_instructions_ = instructions;
    Node &n = nodes_[cur_node_];
    n.cycles += dc;
    n.instructions += di;
    if (cur_idle_ != 0) {
      BlockTotals &t = idleAt(cur_idle_);
      t.cycles += dc;
      t.instructions += di;
    }
  }
  BlockTotals &idleAt(uint32_t pc);
  void blockAnew(size_t slot, uint32_t addr, uint32_t size, uint64_t cycles, uint64_t instructions);
  void fill(size_t slot, uint32_t addr, uint32_t size);
  /// The node of code at addr (in `function`) entered now in the current
  /// context: the previous block's branch outcome or call taken, a return
  /// found; cache (a block's slot) keeps the node by its parent.
  uint32_t arrive(uint32_t addr, uint32_t function, Slot *cache);
  /// Pops the frames down to one whose call returns to addr now; true when one did.
  bool returnTo(Context &c, uint32_t addr);
  uint32_t child(uint32_t parent, uint32_t function);
  uint32_t functionAt(uint32_t address);
  uint32_t madeFunction(const std::string &name);
  /// The slot an address's block has (the engine's blockSlot).
  Slot &slotOf(uint32_t addr) { return slots_[(addr >> 1) & (slots_.size() - 1)]; }
  void popFrame(Context &c);

  Core core_;
  std::vector<Slot> slots_;
  std::map<uint64_t, BlockTotals> evicted_;  // of blocks that lost their slot, and the runs cut short
  std::map<uint32_t, BlockTotals> idle_;
  std::vector<Function> functions_;
  std::vector<uint32_t> image_function_ids_;  // image index -> function id
  std::unordered_map<std::string, uint32_t> made_;
  std::unordered_map<uint32_t, uint32_t> address_functions_;  // code outside every function, by block address
  const ImageDebugInfo *image_ = nullptr;
  std::vector<Node> nodes_;
  std::unordered_map<uint64_t, uint32_t> children_;
  std::vector<Context> contexts_;
  std::vector<uint32_t> handler_roots_;  // function id of each exception's root, 0 unknown yet
  uint32_t cur_node_ = 0;
  // The slot of the block that ran last when it can run again at once
  // with nothing to look at but its counts: it makes no call, no frame
  // returns to it, nothing else happened since (SIZE_MAX otherwise).
  size_t again_slot_ = SIZE_MAX;
  uint32_t cur_idle_ = 0;
  uint64_t mark_cycles_ = 0, mark_instructions_ = 0;
};

}  // namespace boardsim
