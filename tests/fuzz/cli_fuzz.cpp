// The simulator's command line: any argument list, with any text behind the
// files --rx and --script name, is refused with a printable message or gives
// a configuration that keeps every rule the parser promises (limits met,
// each port and pin once, no contradictory pin events, ...).
//
// Input: arguments separated by NUL bytes; after a double NUL, the text
// every file holds.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "boardsim/cli.h"
#include "sim_fuzz_checks.h"

using namespace boardsim;

namespace {

bool validPin(const Pin &p) { return p.port < kPortCount && p.index < 16; }

void checkConfig(const CliConfig &c) {
  if (c.image.empty()) fuzzFail("accepted without an image", "");
  if (c.until_ms && !(*c.until_ms >= kMinUntilMs && *c.until_ms <= 1e12)) fuzzFail("until_ms out of range", "");
  if (c.until_bytes_port && (c.until_bytes_port < 1 || c.until_bytes_port > kUartCount || c.until_bytes == 0))
    fuzzFail("until_bytes out of range", "");
  if (!c.until_symbol.empty() && c.until_bytes_port) fuzzFail("two stop conditions", "");
  std::set<int> ports;
  for (const SerialSink &s : c.serial) {
    if (s.port < 1 || s.port > kUartCount || !ports.insert(s.port).second) fuzzFail("serial port twice or bad", "");
    if (s.file == "none") fuzzFail("none kept as a file name", "");
  }
  std::set<Pin> pins;
  for (const Pin &p : c.pins)
    if (!validPin(p) || !pins.insert(p).second) fuzzFail("pin logged twice or bad", p.name());
  if (!c.pins_log.empty() && c.pins.empty()) fuzzFail("pins log without pins", "");
  for (const PinEvent &e : c.board.pin_events) {
    if (!validPin(e.pin) || !(e.at_ms >= 0 && e.at_ms <= 2e12)) fuzzFail("bad pin event", e.pin.name());
  }
  const std::string conflict = pinEventConflict(c.board.pin_events);
  if (!conflict.empty()) fuzzFail("contradictory pin events accepted", conflict);
  for (const RxBurst &b : c.board.rx)
    if (b.port < 1 || b.port > kUartCount || b.bytes.empty() || !(b.at_ms >= 0)) fuzzFail("bad RX burst", "");
  if (c.board.hse_hz && (*c.board.hse_hz < 1000000 || *c.board.hse_hz > 50000000)) fuzzFail("crystal out of range", "");
  if (!(c.board.vdda >= kMinVdda && c.board.vdda <= kMaxVdda)) fuzzFail("VDDA out of range", "");
  std::set<Pin> analog;
  for (const AnalogSource &s : c.board.analog) {
    if (!hasAnalogFunction(s.pin) || !analog.insert(s.pin).second)
      fuzzFail("analog source twice or on a digital pin", s.pin.name());
    if (s.points.empty()) fuzzFail("an analog source without a point", s.pin.name());
    for (size_t i = 0; i < s.points.size(); ++i) {
      const AnalogPoint &p = s.points[i];
      if (!(p.volts >= 0 && p.volts <= c.board.vdda)) fuzzFail("an analog voltage outside 0..VDDA", s.pin.name());
      if (!(p.at_ms >= 0) || (i > 0 && p.at_ms < s.points[i - 1].at_ms))
        fuzzFail("analog points out of order", s.pin.name());
    }
  }
  const AdcErrors &e = c.board.adc_errors;
  if (!(std::fabs(e.offset_lsb) <= 100 && std::fabs(e.gain_lsb) <= 100 && e.noise_lsb >= 0 && e.noise_lsb <= 100))
    fuzzFail("ADC errors out of range", "");
  for (const auto &r : c.trace_ranges)
    if (r.second < r.first) fuzzFail("trace range backwards", "");
  if (c.vcd == "-" || c.trace_file == "-") fuzzFail("a file output on standard output", "");
  if (!c.lcd.empty()) {
    std::string tail = c.lcd.size() >= 5 ? c.lcd.substr(c.lcd.size() - 4) : "";
    for (char &ch : tail) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (tail != ".png") fuzzFail("a picture file not named .png", c.lcd);
  }
  if (!c.lcd_at.empty() && c.lcd.empty()) fuzzFail("pictures at times without a picture file", "");
  const std::string buses = serialBusFault(c.board.buses);
  if (!buses.empty()) fuzzFail("serial bus options with a fault accepted", buses);
  if (!c.spi_flash_file.empty() && !c.board.buses.spi_flash) fuzzFail("an SPI flash file without a flash", "");
  for (size_t i = 0; i < c.lcd_at.size(); ++i) {
    if (!(c.lcd_at[i] >= 0 && c.lcd_at[i] <= 1e12)) fuzzFail("picture time out of range", "");
    if (i > 0 && !(c.lcd_at[i - 1] < c.lcd_at[i])) fuzzFail("picture times not ascending and distinct", "");
    if (c.until_ms && c.lcd_at[i] > *c.until_ms) fuzzFail("a picture after the end of the run", "");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string input(reinterpret_cast<const char *>(data), size);
  std::string files;
  const size_t split = input.find(std::string("\0\0", 2));
  if (split != std::string::npos) {
    files = input.substr(split + 2);
    input.resize(split);
  }
  std::vector<std::string> args{"boardsim"};
  std::string arg;
  for (char ch : input) {
    if (ch == '\0') {
      args.push_back(arg);
      arg.clear();
    } else {
      arg.push_back(ch);
    }
  }
  args.push_back(arg);
  if (args.size() > 64) return 0;  // long lists add nothing but time
  const FileReader reader = [&](const std::string &path, std::string *text, std::string *error) {
    if (path.empty()) {
      *error = "an empty file name";
      return false;
    }
    *text = files;
    return true;
  };
  CliConfig config;
  std::string error;
  if (!parseCommandLine(args, &config, &error, reader)) {
    checkMessage(error, "");
    return 0;
  }
  if (!config.help) checkConfig(config);
  return 0;
}
