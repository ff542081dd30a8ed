// RX files: any text is refused with a message naming its line, or read
// into bursts that, written back as hexadecimal lines, read back the same
// (times to the bit, every byte).
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "boardsim/cli.h"
#include "sim_fuzz_checks.h"

using namespace boardsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    std::vector<RxBurst> bursts;
    std::string error;
    if (!parseRxFile(in, 3, &bursts, &error)) {
        checkMessage(error, "line ");
        return 0;
    }
    std::string text = "# written back\n";
    for (const RxBurst &b : bursts) {
        if (b.port != 3 || b.bytes.empty() || !(b.at_ms >= 0 && b.at_ms <= 1e12)) fuzzFail("bad burst", "");
        char head[40];
        std::snprintf(head, sizeof head, "%.17g", b.at_ms);
        text += head;
        for (uint8_t byte : b.bytes) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", byte);
            text += hex;
        }
        text += "  # a comment\n";
    }
    std::istringstream again(text);
    std::vector<RxBurst> back;
    if (!parseRxFile(again, 3, &back, &error)) fuzzFail("written back, refused", error);
    if (back.size() != bursts.size()) fuzzFail("written back, other bursts", text);
    for (size_t i = 0; i < back.size(); ++i)
        if (back[i].at_ms != bursts[i].at_ms || back[i].bytes != bursts[i].bytes) fuzzFail("burst changed", text);
    return 0;
}
