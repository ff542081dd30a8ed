// What the simulator's parsers promise about their messages, for their fuzz
// targets: a refusal always says something, in printable ASCII (input bytes
// are shown escaped, never raw).
#ifndef TAMSEL_SIM_FUZZ_CHECKS_H
#define TAMSEL_SIM_FUZZ_CHECKS_H

#include <cstdio>
#include <cstdlib>
#include <string>

inline void fuzzFail(const char *what, const std::string &detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

inline void checkMessage(const std::string &error, const std::string &prefix) {
    if (error.empty()) fuzzFail("refused without a message", "");
    if (error.compare(0, prefix.size(), prefix) != 0) fuzzFail("message does not start with", prefix + " | " + error);
    for (char ch : error) {
        if (ch < 0x20 || ch >= 0x7F) fuzzFail("raw byte in the message", error);
    }
}

#endif
