#include "profile/reports.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "profile/thumb_code.h"

namespace boardsim {
namespace {

using Node = ExecutionObserver::Node;

std::vector<std::string> pathOf(const ExecutionObserver &o, uint32_t node) {
  std::vector<std::string> names;
  for (uint32_t k = node; k != 0; k = o.nodes()[k].parent) names.push_back(o.functions()[o.nodes()[k].function].name);
  std::reverse(names.begin(), names.end());
  return names;
}

// Each node's costs with its callees', from the leaves up (a node is made
// after its parent, so a later index is never an ancestor).
std::vector<std::pair<uint64_t, uint64_t>> inclusive(const ExecutionObserver &o) {
  const std::vector<Node> &nodes = o.nodes();
  std::vector<std::pair<uint64_t, uint64_t>> sum(nodes.size());
  for (size_t k = nodes.size(); k-- > 1;) {
    sum[k].first += nodes[k].cycles;
    sum[k].second += nodes[k].instructions;
    sum[nodes[k].parent].first += sum[k].first;
    sum[nodes[k].parent].second += sum[k].second;
  }
  return sum;
}

std::string decimal(uint64_t v) { return std::to_string(v); }

// The instructions of [addr, addr + size): address, size and the timing
// table's cycles (1 where the code cannot be read).
struct Insn {
  uint32_t address;
  uint32_t cycles;
};
std::vector<Insn> instructionsOf(uint32_t addr, uint32_t size, const CodeReader &code,
                                 const InstructionDecoder *decoder) {
  std::vector<uint8_t> bytes(size);
  std::vector<Insn> out;
  if (size && code(addr, bytes.data(), size)) {
    if (decoder) {
      for (const InstructionInfo &x : decoder->decode(bytes.data(), size, addr))
        out.push_back(Insn{x.address, std::max<uint32_t>(x.cycles, 1)});
      return out;
    }
    for (uint32_t a = 0; a < size;) {
      const uint16_t hw = static_cast<uint16_t>(bytes[a] | bytes[std::min<size_t>(a + 1, size - 1)] << 8);
      out.push_back(Insn{addr + a, 1});
      a += thumb::is32Bit(hw) ? 4 : 2;
    }
    return out;
  }
  for (uint32_t a = 0; a < size; a += 2) out.push_back(Insn{addr + a, 1});
  return out;
}

uint16_t halfAt(const CodeReader &code, uint32_t address) {
  uint8_t b[2] = {0, 0};
  code(address, b, 2);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

// Splits `total` over weights so that the parts add up to it exactly.
std::vector<uint64_t> split(uint64_t total, const std::vector<uint64_t> &weights) {
  uint64_t sum = 0;
  for (uint64_t w : weights) sum += w;
  std::vector<uint64_t> parts(weights.size(), 0);
  if (weights.empty()) return parts;
  uint64_t given = 0;
  for (size_t k = 0; k < weights.size(); ++k) {
    parts[k] = sum ? static_cast<uint64_t>(static_cast<unsigned __int128>(total) * weights[k] / sum) : 0;
    given += parts[k];
  }
  parts[0] += total - given;  // the rounding, to the first
  return parts;
}

}  // namespace

std::vector<ProfileStack> profileStacks(const ExecutionObserver &o) {
  std::map<std::vector<std::string>, std::pair<uint64_t, uint64_t>> merged;
  for (size_t k = 1; k < o.nodes().size(); ++k) {
    const Node &n = o.nodes()[k];
    if (n.cycles == 0 && n.instructions == 0) continue;
    auto &m = merged[pathOf(o, static_cast<uint32_t>(k))];
    m.first += n.cycles;
    m.second += n.instructions;
  }
  std::vector<ProfileStack> out;
  for (const auto &[frames, cost] : merged) out.push_back(ProfileStack{frames, cost.first, cost.second});
  return out;
}

std::string foldedStacks(const std::vector<ProfileStack> &stacks) {
  std::string out;
  for (const ProfileStack &s : stacks) {
    if (s.cycles == 0) continue;
    for (size_t k = 0; k < s.frames.size(); ++k) out += (k ? ";" : "") + s.frames[k];
    out += " " + decimal(s.cycles) + "\n";
  }
  return out;
}

std::string profileTable(const ExecutionObserver &o, size_t rows) {
  const std::vector<Node> &nodes = o.nodes();
  const auto sub = inclusive(o);
  struct Row {
    uint64_t self = 0, incl = 0, instructions = 0, calls = 0;
  };
  std::vector<Row> by_function(o.functions().size());
  uint64_t total = 0, total_instructions = 0;
  for (size_t k = 1; k < nodes.size(); ++k) {
    const Node &n = nodes[k];
    Row &r = by_function[n.function];
    r.self += n.cycles;
    r.instructions += n.instructions;
    r.calls += n.calls;
    total += n.cycles;
    total_instructions += n.instructions;
    // Inclusive once per outermost appearance: a recursive call's cost is
    // already in its caller's.
    bool outermost = true;
    for (uint32_t a = n.parent; a != 0 && outermost; a = nodes[a].parent) outermost = nodes[a].function != n.function;
    if (outermost) r.incl += sub[k].first;
  }
  std::vector<size_t> order;
  for (size_t f = 1; f < by_function.size(); ++f)
    if (by_function[f].self || by_function[f].incl) order.push_back(f);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (by_function[a].self != by_function[b].self) return by_function[a].self > by_function[b].self;
    return o.functions()[a].name < o.functions()[b].name;
  });
  auto share = [&](uint64_t v) { return total ? 100.0 * static_cast<double>(v) / static_cast<double>(total) : 0.0; };
  char line[512];
  std::snprintf(line, sizeof line,
                "profile: %" PRIu64 " cycles, %" PRIu64 " instructions; the top %zu functions by their own cycles:\n",
                total, total_instructions, std::min(rows, order.size()));
  std::string out = line;
  out += "     own cycles      %   with callees      %   instructions      calls  function\n";
  for (size_t i = 0; i < order.size() && i < rows; ++i) {
    const Row &r = by_function[order[i]];
    std::snprintf(line, sizeof line, "%15" PRIu64 " %6.2f %14" PRIu64 " %6.2f %14" PRIu64 " %10" PRIu64 "  %s\n",
                  r.self, share(r.self), r.incl, share(r.incl), r.instructions, r.calls,
                  o.functions()[order[i]].name.c_str());
    out += line;
  }
  return out;
}

std::string callgrindProfile(const ExecutionObserver &o, const ImageDebugInfo &info, const CodeReader &code,
                             const InstructionDecoder &decoder, const std::string &command) {
  const std::vector<Node> &nodes = o.nodes();
  struct Cost {
    uint64_t cycles = 0, instructions = 0;
  };
  // Own costs by function, then by (file, line); file -1 where none is known.
  std::map<uint32_t, std::map<std::pair<int, uint32_t>, Cost>> own;
  std::vector<uint32_t> image_ids(info.functions().size(), 0);
  for (size_t f = 1; f < o.functions().size(); ++f)
    if (o.functions()[f].image_index >= 0) image_ids[static_cast<size_t>(o.functions()[f].image_index)] = f;
  auto functionOf = [&](uint32_t address) -> uint32_t {
    const int k = info.functionAt(address);
    return k >= 0 ? image_ids[static_cast<size_t>(k)] : 0;
  };
  auto charge = [&](uint32_t function, uint32_t address, uint64_t cycles, uint64_t instructions) {
    const ImageLineRange *l = info.lineAt(address);
    Cost &c = own[function][l ? std::make_pair(static_cast<int>(l->file), l->line) : std::make_pair(-1, 0u)];
    c.cycles += cycles;
    c.instructions += instructions;
  };
  // Each function's own costs, exact, from the nodes. A made function's
  // (handlers' roots, sleep, unnamed code) has no line; an image function's
  // is spread over the instructions that ran: idling where it idled, the
  // rest by the times each instruction ran, cycles weighted by the timing
  // table, so that its lines add up to it.
  std::map<uint32_t, Cost> total;
  for (size_t k = 1; k < nodes.size(); ++k) {
    Cost &c = total[nodes[k].function];
    c.cycles += nodes[k].cycles;
    c.instructions += nodes[k].instructions;
  }
  for (const auto &[pc, t] : o.idleTotals()) {
    const uint32_t f = functionOf(pc);
    if (f == 0) continue;
    charge(f, pc, t.cycles, t.instructions);
    total[f].cycles -= std::min(total[f].cycles, t.cycles);
    total[f].instructions -= std::min(total[f].instructions, t.instructions);
  }
  struct Ran {
    std::vector<uint32_t> address;
    std::vector<uint64_t> cycle_weight, runs;
  };
  std::map<uint32_t, Ran> ran;
  for (const auto &[key, t] : o.blockTotals()) {
    const uint32_t addr = static_cast<uint32_t>(key >> 16), size = static_cast<uint32_t>(key & 0xFFFF);
    const uint32_t f = functionOf(addr);
    if (f == 0 || t.runs == 0) continue;
    Ran &r = ran[f];
    for (const Insn &x : instructionsOf(addr, size, code, &decoder)) {
      r.address.push_back(x.address);
      r.cycle_weight.push_back(t.runs * x.cycles);
      r.runs.push_back(t.runs);
    }
  }
  for (const auto &[f, c] : total) {
    if (c.cycles == 0 && c.instructions == 0) continue;
    const int k = o.functions()[f].image_index;
    auto it = ran.find(f);
    if (k < 0) {
      Cost &none = own[f][std::make_pair(-1, 0u)];
      none.cycles += c.cycles;
      none.instructions += c.instructions;
      continue;
    }
    if (it == ran.end()) {
      charge(f, info.functions()[static_cast<size_t>(k)].begin, c.cycles, c.instructions);
      continue;
    }
    const Ran &r = it->second;
    const std::vector<uint64_t> cycles = split(c.cycles, r.cycle_weight), counts = split(c.instructions, r.runs);
    for (size_t i = 0; i < r.address.size(); ++i) charge(f, r.address[i], cycles[i], counts[i]);
  }
  // Calls: caller -> (callee, line of the call) -> count and inclusive costs.
  const auto sub = inclusive(o);
  struct Call {
    uint64_t calls = 0;
    Cost inclusive;
  };
  std::map<uint32_t, std::map<std::tuple<uint32_t, int, uint32_t>, Call>> calls;
  for (size_t k = 1; k < nodes.size(); ++k) {
    const Node &n = nodes[k];
    if (n.parent == 0) continue;
    const ImageLineRange *l = n.call_site ? info.lineAt(n.call_site) : nullptr;
    Call &c = calls[nodes[n.parent].function][{n.function, l ? static_cast<int>(l->file) : -1, l ? l->line : 0}];
    c.calls += n.calls;
    c.inclusive.cycles += sub[k].first;
    c.inclusive.instructions += sub[k].second;
  }
  uint64_t total_cycles = 0, total_instructions = 0;
  for (const Node &n : nodes) {
    total_cycles += n.cycles;
    total_instructions += n.instructions;
  }
  auto fileName = [&](int file) { return file >= 0 ? info.files()[static_cast<size_t>(file)] : std::string("???"); };
  // A function's file: that of its entry's line, else of its costliest line.
  auto homeFile = [&](uint32_t f) -> int {
    const int k = o.functions()[f].image_index;
    if (k >= 0)
      if (const ImageLineRange *l = info.lineAt(info.functions()[static_cast<size_t>(k)].begin))
        return static_cast<int>(l->file);
    auto it = own.find(f);
    if (it != own.end() && !it->second.empty()) return it->second.begin()->first.first;
    return -1;
  };
  std::string out = "# callgrind format\nversion: 1\ncreator: boardsim\n";
  out += "cmd: " + command + "\npositions: line\nevents: Cycles Instructions\n";
  out += "summary: " + decimal(total_cycles) + " " + decimal(total_instructions) + "\n";
  std::set<uint32_t> functions;
  for (const auto &kv : own) functions.insert(kv.first);
  for (const auto &kv : calls) functions.insert(kv.first);
  for (uint32_t f : functions) {
    const int home = homeFile(f);
    out += "\nfl=" + fileName(home) + "\nfn=" + o.functions()[f].name + "\n";
    int file = home;
    auto at = [&](int line_file) {
      if (line_file != file) out += "fi=" + fileName(line_file) + "\n";
      file = line_file;
    };
    if (auto it = own.find(f); it != own.end())
      for (const auto &[where, c] : it->second) {
        at(where.first);
        out += decimal(where.second) + " " + decimal(c.cycles) + " " + decimal(c.instructions) + "\n";
      }
    if (auto it = calls.find(f); it != calls.end())
      for (const auto &[key, c] : it->second) {
        const auto &[callee, call_file, call_line] = key;
        at(call_file);
        out += "cfl=" + fileName(homeFile(callee)) + "\ncfn=" + o.functions()[callee].name + "\n";
        out += "calls=" + decimal(c.calls) + " 0\n";
        out += decimal(call_line) + " " + decimal(c.inclusive.cycles) + " " + decimal(c.inclusive.instructions) + "\n";
      }
  }
  return out;
}

std::string lcovTracefile(const ExecutionObserver &o, const ImageDebugInfo &info, const CodeReader &code,
                          const std::string &test_name) {
  // How often each instruction ran: every run of a block counts for each
  // of its instructions (a run the engine cut short is a shorter block).
  std::map<uint32_t, uint64_t> ran;
  struct Outcome {
    uint64_t taken = 0, not_taken = 0;
  };
  std::map<uint32_t, Outcome> outcomes;  // by the branch's address
  for (const auto &[key, t] : o.blockTotals()) {
    const uint32_t addr = static_cast<uint32_t>(key >> 16), size = static_cast<uint32_t>(key & 0xFFFF);
    if (t.runs == 0 && t.taken == 0 && t.not_taken == 0) continue;
    const std::vector<Insn> insns = instructionsOf(addr, size, code, nullptr);
    for (const Insn &x : insns) ran[x.address] += t.runs;
    if (!insns.empty() && (t.taken || t.not_taken)) {
      Outcome &b = outcomes[insns.back().address];
      b.taken += t.taken;
      b.not_taken += t.not_taken;
    }
  }
  for (const auto &[pc, t] : o.idleTotals()) ran[pc] += t.runs;
  auto count = [&](uint32_t a) {
    auto it = ran.find(a);
    return it == ran.end() ? uint64_t{0} : it->second;
  };

  std::string name = test_name;
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
  std::string out;
  if (!info.hasLines()) {
    out += "TN:" + name + "\nSF:" + info.path() + "\n";
    size_t hit = 0;
    for (const ImageFunction &f : info.functions()) {
      out += "FN:0," + f.mangled + "\nFNDA:" + decimal(count(f.begin)) + "," + f.mangled + "\n";
      hit += count(f.begin) != 0;
    }
    out += "FNF:" + decimal(info.functions().size()) + "\nFNH:" + decimal(hit) + "\nLF:0\nLH:0\nend_of_record\n";
    return out;
  }

  struct Branch {
    uint64_t taken = 0, not_taken = 0;
    bool ran = false;
  };
  struct File {
    std::map<uint32_t, uint64_t> lines;
    std::map<uint32_t, std::vector<Branch>> branches;         // by line, in address order
    std::vector<std::pair<uint32_t, std::string>> functions;  // entry line, name
    std::map<std::string, uint64_t> entered;
  };
  std::map<uint32_t, File> files;
  std::set<uint32_t> seen;
  auto visit = [&](uint32_t a, uint16_t hw1, uint16_t hw2) {
    const ImageLineRange *l = info.lineAt(a);
    if (!l || !seen.insert(a).second) return;
    File &f = files[l->file];
    uint64_t &line = f.lines[l->line];
    line = std::max(line, count(a));
    if (thumb::classify(hw1, hw2, a).kind != thumb::Branch::kConditional) return;
    Branch b;
    b.ran = count(a) != 0;
    if (auto it = outcomes.find(a); it != outcomes.end()) {
      b.taken = it->second.taken;
      b.not_taken = it->second.not_taken;
    }
    f.branches[l->line].push_back(b);
  };
  // Every instruction of every function (literal pools, marked $d, skipped),
  // so that code never reached reads 0; then whatever ran outside them.
  for (const ImageFunction &fn : info.functions()) {
    for (uint32_t a = fn.begin; a < fn.end;) {
      if (info.isData(a)) {
        a += 2;
        continue;
      }
      const uint16_t hw1 = halfAt(code, a);
      const bool wide = thumb::is32Bit(hw1);
      visit(a, hw1, wide ? halfAt(code, a + 2) : 0);
      a += wide ? 4 : 2;
    }
    if (const ImageLineRange *l = info.lineAt(fn.begin)) {
      File &f = files[l->file];
      f.functions.emplace_back(l->line, fn.mangled);
      f.entered[fn.mangled] += count(fn.begin);
    }
  }
  for (const auto &[a, n] : ran) {
    const uint16_t hw1 = halfAt(code, a);
    visit(a, hw1, thumb::is32Bit(hw1) ? halfAt(code, a + 2) : 0);
  }
  for (const auto &[index, f] : files) {
    out += "TN:" + name + "\nSF:" + info.files()[index] + "\n";
    std::set<std::string> listed;
    size_t functions_hit = 0;
    for (const auto &[line, fn] : f.functions) {
      if (!listed.insert(fn).second) continue;
      out += "FN:" + decimal(line) + "," + fn + "\n";
    }
    for (const std::string &fn : listed) {
      const uint64_t n = f.entered.at(fn);
      out += "FNDA:" + decimal(n) + "," + fn + "\n";
      functions_hit += n != 0;
    }
    out += "FNF:" + decimal(listed.size()) + "\nFNH:" + decimal(functions_hit) + "\n";
    size_t branches = 0, branches_hit = 0;
    for (const auto &[line, list] : f.branches) {
      for (size_t k = 0; k < list.size(); ++k) {
        const Branch &b = list[k];
        const std::string block = decimal(line) + "," + decimal(k) + ",";
        out += "BRDA:" + block + "0," + (b.ran ? decimal(b.taken) : "-") + "\n";
        out += "BRDA:" + block + "1," + (b.ran ? decimal(b.not_taken) : "-") + "\n";
        branches += 2;
        branches_hit += (b.taken != 0) + (b.not_taken != 0);
      }
    }
    if (branches) out += "BRF:" + decimal(branches) + "\nBRH:" + decimal(branches_hit) + "\n";
    size_t lines_hit = 0;
    for (const auto &[line, n] : f.lines) {
      out += "DA:" + decimal(line) + "," + decimal(n) + "\n";
      lines_hit += n != 0;
    }
    out += "LF:" + decimal(f.lines.size()) + "\nLH:" + decimal(lines_hit) + "\nend_of_record\n";
  }
  return out;
}

}  // namespace boardsim
