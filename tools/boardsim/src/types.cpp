// Pins, port names and stop reasons as text.
#include <cctype>
#include <string>

#include "boardsim/types.h"

namespace boardsim {
namespace {

std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Digits only, 0..max; -1 otherwise.
int number(const std::string &s, int max) {
  if (s.empty() || s.size() > 3) return -1;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v <= max ? v : -1;
}

}  // namespace

std::string Pin::name() const {
  return std::string("P") + static_cast<char>('A' + port) + std::to_string(index);
}

std::optional<Pin> Pin::parse(const std::string &text) {
  const std::string t = upper(text);
  if (t.size() < 3 || t[0] != 'P' || t[1] < 'A' || t[1] >= 'A' + kPortCount) return std::nullopt;
  const int index = number(t.substr(2), 15);
  if (index < 0) return std::nullopt;
  return Pin{static_cast<uint8_t>(t[1] - 'A'), static_cast<uint8_t>(index)};
}

std::vector<Pin> Pin::parseRange(const std::string &text) {
  const auto dash = text.find('-');
  if (dash == std::string::npos) {
    auto p = Pin::parse(text);
    return p ? std::vector<Pin>{*p} : std::vector<Pin>{};
  }
  auto first = Pin::parse(text.substr(0, dash));
  std::string rest = text.substr(dash + 1);
  int last = number(rest, 15);
  if (last < 0) {
    auto p = Pin::parse(rest);  // "PC8-PC11"
    if (!p || !first || p->port != first->port) return {};
    last = p->index;
  }
  if (!first || last < first->index) return {};
  std::vector<Pin> pins;
  for (int i = first->index; i <= last; ++i) pins.push_back(Pin{first->port, static_cast<uint8_t>(i)});
  return pins;
}

int parseUart(const std::string &text) {
  const std::string t = upper(text);
  std::string digits;
  if (t.rfind("USART", 0) == 0) digits = t.substr(5);
  else if (t.rfind("UART", 0) == 0) digits = t.substr(4);
  else digits = t;
  const int n = number(digits, 6);
  return n >= 1 ? n : 0;
}

std::string uartName(int port) {
  switch (port) {
    case 1: return "USART1";
    case 2: return "USART2";
    case 3: return "USART3";
    case 4: return "UART4";
    case 5: return "UART5";
    case 6: return "USART6";
    default: return "?";
  }
}

const char *stopReasonName(StopReason reason) {
  switch (reason) {
    case StopReason::CycleLimit: return "cycle or time limit";
    case StopReason::AddressReached: return "address reached";
    case StopReason::BytesReached: return "byte count reached";
    case StopReason::HandlerLoop: return "handler loop";
    case StopReason::Lockup: return "lockup";
    case StopReason::Returned: return "returned";
    case StopReason::Error: return "error";
  }
  return "?";
}

}  // namespace boardsim
