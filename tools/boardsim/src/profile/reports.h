// The files and the table made from an ExecutionObserver's counts: folded
// stacks (one line per call stack and its cycles, what flame-graph tools
// read), a callgrind profile (KCachegrind, callgrind_annotate: the cycles
// and instructions of every function by source line, and its calls), the
// top-N table, and an lcov tracefile of the lines and branches run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "boardsim/types.h"
#include "engine/instruction_timing.h"
#include "profile/debug_info.h"
#include "profile/observer.h"

namespace boardsim {

/// The board's memory as the core reads code: false when [address,
/// address + length) is not all memory.
using CodeReader = std::function<bool(uint32_t address, uint8_t *out, size_t length)>;

/// Every call stack that ran code, outermost function first, with its own
/// cycles and instructions (not its callees'), in the order of their names;
/// stacks that read the same are one.
std::vector<ProfileStack> profileStacks(const ExecutionObserver &observer);

/// The stacks as folded lines: "main;work 1234\n" (names joined by ';',
/// then the cycles).
std::string foldedStacks(const std::vector<ProfileStack> &stacks);

/// The callgrind profile: events Cycles and Instructions, each function's
/// own costs by source line (line 0 where the image has none), its calls
/// with their counts and inclusive costs at the line of the call.
std::string callgrindProfile(const ExecutionObserver &observer, const ImageDebugInfo &info, const CodeReader &code,
                             const InstructionDecoder &decoder, const std::string &command);

/// At most `rows` functions by their own cycles: own and inclusive cycles,
/// their shares of the total, instructions and calls; lines of at most
/// about 100 columns, each ending in a newline.
std::string profileTable(const ExecutionObserver &observer, size_t rows);

/// The lcov tracefile of the run: for every source file of the image's
/// code, each line with code and the times it ran (the most any of its
/// instructions ran: 0 for a line never reached), each conditional branch
/// with its taken and not-taken counts ('-' when it never ran), each
/// function with the times it was entered. Test name: `test_name` with
/// every character but letters, digits and '_' made '_'. An image without
/// line information gives its functions only, under the image's own path.
std::string lcovTracefile(const ExecutionObserver &observer, const ImageDebugInfo &info, const CodeReader &code,
                          const std::string &test_name);

}  // namespace boardsim
