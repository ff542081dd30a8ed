// Script files: any text is refused with a message naming its line, or read
// into pin events (each press a start followed by its later end) that,
// written back as script lines, read back the same.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "boardsim/cli.h"
#include "sim_fuzz_checks.h"

using namespace boardsim;

namespace {

const char *word(PinEvent::Kind k) {
    switch (k) {
        case PinEvent::DriveHigh: return "drive high";
        case PinEvent::DriveLow: return "drive low";
        case PinEvent::Release: return "drive none";
        case PinEvent::PullUp: return "pull up";
        case PinEvent::PullDown: return "pull down";
        case PinEvent::PullNone: return "pull none";
        default: return nullptr;
    }
}

bool near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::fmax(1.0, std::fabs(a)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    std::vector<PinEvent> events;
    std::string error;
    if (!parseScriptFile(in, &events, &error)) {
        checkMessage(error, "line ");
        return 0;
    }
    std::string text;
    for (size_t i = 0; i < events.size(); ++i) {
        const PinEvent &e = events[i];
        if (e.pin.port >= kPortCount || e.pin.index > 15 || !(e.at_ms >= 0)) fuzzFail("bad event", e.pin.name());
        char line[128];
        if (e.kind == PinEvent::PressLow) {
            if (i + 1 >= events.size() || events[i + 1].kind != PinEvent::PressLowEnd || !(events[i + 1].pin == e.pin) ||
                !(events[i + 1].at_ms > e.at_ms))
                fuzzFail("a press without its later end", e.pin.name());
            std::snprintf(line, sizeof line, "%.17g press %s %.17g # held\n", e.at_ms, e.pin.name().c_str(),
                          events[i + 1].at_ms - e.at_ms);
            ++i;
        } else if (word(e.kind)) {
            const std::string w = word(e.kind);
            std::snprintf(line, sizeof line, "%.17g %s %s %s\n", e.at_ms, w.substr(0, w.find(' ')).c_str(),
                          e.pin.name().c_str(), w.substr(w.find(' ') + 1).c_str());
        } else {
            fuzzFail("a script gave an event it cannot write", "");
        }
        text += line;
    }
    std::istringstream again(text);
    std::vector<PinEvent> back;
    if (!parseScriptFile(again, &back, &error)) fuzzFail("written back, refused", error + "\n" + text);
    if (back.size() != events.size()) fuzzFail("written back, other events", text);
    for (size_t i = 0; i < back.size(); ++i)
        if (back[i].kind != events[i].kind || !(back[i].pin == events[i].pin) || !near(back[i].at_ms, events[i].at_ms))
            fuzzFail("event changed", text);
    return 0;
}
