// The ADC and the DAC on the simulated board, driven by a program of our
// own (images/analog.cpp): conversions of pins at known voltages at every
// resolution, the conversion time in the clock tree, VREFINT and its
// calibration word giving VDDA back, the temperature sensor through its
// calibration words, VBAT, a scan by circular DMA, the watchdog's and the
// overrun's interrupts, the DAC read back by the ADC, fed by DMA at a
// timer's triggers and making a triangle wave seen from outside.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "boardsim/cli.h"
#include "boardsim/scenario.h"
#include "image_call.h"
#include "run_command.h"

using namespace boardsim;

namespace {

constexpr uint64_t kCallLimit = 20'000'000;
constexpr uint32_t kAdc1 = 0x40012000, kAdc2 = 0x40012100, kAdc3 = 0x40012200;
constexpr Pin kPa1{0, 1}, kPa4{0, 4}, kPb0{1, 0}, kPc3{2, 3};

std::unique_ptr<Board> analogBoard(BoardOptions options = {}) {
  options.warnings_to_stderr = false;
  auto board = std::make_unique<Board>(options);
  std::string error;
  EXPECT_TRUE(board->loadElf(std::string(SIM_IMAGE_DIR) + "/analog.elf", &error)) << error;
  EXPECT_EQ(board->runUntilSymbol("Idle", 1'000'000).reason, StopReason::AddressReached);
  return board;
}

uint32_t call(Board &b, const std::string &fn, std::vector<uint32_t> args = {}) {
  return test_support::callImage(b, fn, args, kCallLimit).value_or(0xDEADBEEFu);
}

BoardOptions sources(std::vector<std::pair<Pin, double>> pins, double vdda = 3.3) {
  BoardOptions o;
  o.vdda = vdda;
  for (const auto &p : pins) o.analog.push_back(AnalogSource{p.first, {AnalogPoint{0, p.second}}});
  return o;
}

// A pin at a voltage and the channel of an ADC that reaches it.
struct Pad {
  Pin pin;
  uint32_t channel;
  uint32_t adc;
  double volts;
};

TEST(AnalogImage, PinsConvertWithinOneLsbOfTheIdealCodeAtEveryResolution) {
  // Pins of each port and each ADC that reaches them, at voltages across
  // the scale and two supplies.
  const Pad pads[] = {{kPa1, 1, kAdc1, 0.02}, {kPb0, 8, kAdc2, 1.234}, {kPc3, 13, kAdc3, 2.5}, {kPa4, 4, kAdc1, 2.79}};
  for (const double vdda : {3.3, 2.8}) {
    std::vector<std::pair<Pin, double>> pins;
    for (const Pad &p : pads) pins.emplace_back(p.pin, p.volts);
    auto board = analogBoard(sources(pins, vdda));
    for (const Pad &p : pads)
      for (uint32_t res = 0; res < 4; ++res)
        for (uint32_t left = 0; left < 2; ++left) {
          const unsigned bits = 12 - 2 * res;
          const double ideal = p.volts / vdda * (1u << bits);
          const uint32_t dr = call(*board, "convert", {p.adc, p.channel, res, left});
          const uint32_t code = left ? dr >> (bits == 6 ? 2 : 16 - bits) : dr;
          EXPECT_LE(std::fabs(code - ideal), 1.0)
              << p.pin.name() << " at " << p.volts << " V of " << vdda << ", " << bits << " bits"
              << (left ? " left" : "") << ": DR 0x" << std::hex << dr;
          if (left) {
            EXPECT_EQ(dr & ((1u << (bits == 6 ? 2 : 16 - bits)) - 1), 0u) << "the bits below the data";
          }
        }
  }
}

TEST(AnalogImage, AConversionTakesItsAdcClockCyclesInTheClockTree) {
  // 15 ADC clock cycles (3 of sampling, 12 bits). From reset everything
  // runs at 16 MHz and ADCPRE /2: 30 core cycles. At 168 MHz, APB2 at
  // 84 MHz: ADCPRE /4 makes 8 core cycles an ADC clock (120), /8 16 (240).
  struct Case {
    bool pll;
    uint32_t adcpre;
    uint32_t cycles;
  };
  for (const Case &c : {Case{false, 0, 30}, Case{true, 1, 120}, Case{true, 3, 240}}) {
    auto board = analogBoard(sources({{Pin{0, 0}, 1.0}}));
    if (c.pll) {
      ASSERT_EQ(call(*board, "clock_168", {c.adcpre}), 0u);
    }
    const uint32_t took = call(*board, "conversion_cycles");
    // The start's store and the polling loop's last pass come on top: at
    // 168 MHz a pass from flash with five wait states and an APB2 read.
    EXPECT_GE(took, c.cycles) << "ADCPRE " << c.adcpre;
    EXPECT_LE(took, c.cycles + (c.pll ? 40 : 16)) << "ADCPRE " << c.adcpre;
  }
}

TEST(AnalogImage, AdcClockAboveTheDatasheetsLimitWarns) {
  auto board = analogBoard(sources({{Pin{0, 0}, 1.0}}));
  ASSERT_EQ(call(*board, "clock_168", {0}), 0u);  // 84 MHz / 2: 42 MHz
  call(*board, "conversion_cycles");
  bool warned = false;
  for (const std::string &w : board->warnings())
    warned = warned || w.find("above the datasheet's 36 MHz") != std::string::npos;
  EXPECT_TRUE(warned);
}

TEST(AnalogImage, ATimersEventTriggersAConversionAtItsRate) {
  // TIM2's update (TRGO) and TIM3's channel 1 reference (CC1) at 1 kHz:
  // one conversion each millisecond, 16000 core cycles apart at 16 MHz.
  for (const uint32_t compare : {0u, 1u}) {
    SCOPED_TRACE(compare ? "TIM3_CC1" : "TIM2_TRGO");
    auto board = analogBoard(sources({{Pin{0, 0}, 1.0}}));
    const uint32_t n = call(*board, "timer_triggered", {compare, 12});
    EXPECT_GE(n, 11u);
    EXPECT_LE(n, 12u);
    const uint32_t stamps = *board->symbol("g_stamps"), codes = *board->symbol("g_codes");
    for (uint32_t k = 1; k < std::min<uint32_t>(n, 16); ++k) {
      // The handler's entry waits for the instruction under way (the
      // polling loop's) at each conversion's end: a few cycles either way.
      const auto apart = static_cast<int32_t>(board->read32(stamps + 4 * k) - board->read32(stamps + 4 * (k - 1)));
      EXPECT_NEAR(apart, 16000, 8) << "conversion " << k;
      EXPECT_EQ(board->read32(codes + 4 * k), 1241u);
    }
  }
}

TEST(AnalogImage, ARisingEdgeOfExtiLine11TriggersAConversion) {
  auto board = analogBoard(sources({{Pin{0, 0}, 1.0}}));
  call(*board, "exti_triggered");
  const double t = board->ms();
  const Pin pa11{0, 11};
  // Up at 1 ms, down at 2, up at 3: two rising edges, 2 ms apart.
  for (const auto &[dt, kind] :
       {std::pair{1.0, PinEvent::DriveHigh}, std::pair{2.0, PinEvent::DriveLow}, std::pair{3.0, PinEvent::DriveHigh}})
    ASSERT_TRUE(board->schedulePin(PinEvent{pa11, kind, t + dt}));
  ASSERT_EQ(board->runUntilMs(t + 4).reason, StopReason::CycleLimit);
  ASSERT_EQ(board->read32(*board->symbol("g_irq_count")), 2u);
  const uint32_t stamps = *board->symbol("g_stamps");
  EXPECT_NEAR(static_cast<int32_t>(board->read32(stamps + 4) - board->read32(stamps)), 32000, 8);
  EXPECT_EQ(board->read32(*board->symbol("g_codes")), 1241u);
}

TEST(AnalogImage, VrefintAndItsCalibrationWordGiveVddaBack) {
  for (const double vdda : {3.3, 3.0, 2.4, 1.8}) {
    BoardOptions o;
    o.vdda = vdda;
    auto board = analogBoard(o);
    const double mv = call(*board, "vdda_millivolts");
    EXPECT_NEAR(mv, vdda * 1000, vdda * 1000 * 0.002) << "VDDA " << vdda;
  }
}

TEST(AnalogImage, TheTemperatureSensorReadsTheBoardsTemperature) {
  for (const double celsius : {-20.0, 25.0, 85.0}) {
    for (const double vdda : {3.3, 2.7}) {
      BoardOptions o;
      o.temperature_c = celsius;
      o.vdda = vdda;
      auto board = analogBoard(o);
      const auto centi = static_cast<int32_t>(call(*board, "temperature_centi"));
      // One LSB of the sensor's code is about half a degree.
      EXPECT_NEAR(centi / 100.0, celsius, 0.8) << "at VDDA " << vdda;
    }
  }
}

TEST(AnalogImage, VbatIsConvertedThroughItsDividerByTwo) {
  for (const double vbat : {3.3, 2.0}) {
    BoardOptions o;
    o.vbat = vbat;
    auto board = analogBoard(o);
    EXPECT_NEAR(call(*board, "vbat_millivolts"), vbat * 1000, 2.0);
  }
}

TEST(AnalogImage, TheWatchdogsInterruptComesOnlyOutsideItsWindow) {
  struct Case {
    double volts;
    uint32_t low, high;
    uint32_t interrupts;
  };
  // 1.0 V is 1241.
  for (const Case &c : {Case{1.0, 1000, 1300, 0}, Case{1.0, 1300, 4000, 1}, Case{1.0, 0, 1200, 1}}) {
    auto board = analogBoard(sources({{kPa1, c.volts}}));
    EXPECT_EQ(call(*board, "watchdog", {1, c.low, c.high, 2000}), c.interrupts) << c.low << ".." << c.high;
    if (c.interrupts) {
      EXPECT_EQ(board->read32(*board->symbol("g_irq_sr")) & 1u, 1u) << "AWD in the handler";
    }
  }
}

TEST(AnalogImage, AnUnreadResultUnderEocsIsAnOverrunAndItsInterrupt) {
  auto board = analogBoard(sources({{Pin{0, 0}, 1.0}}));
  const uint32_t sr = call(*board, "overrun");
  EXPECT_EQ(sr & (1u << 5), 1u << 5) << "OVR";
  EXPECT_EQ(sr & (1u << 1), 1u << 1) << "EOC of the result not read";
}

TEST(AnalogImage, AScanOfThreeChannelsByCircularDmaRunsOnOnlyWithDds) {
  // Each conversion 15 ADC clock cycles at 8 MHz (16 MHz, ADCPRE /2): a
  // round of the stream's six items 11.25 us, 88 of them in a millisecond.
  // Without DDS the ADC stops requesting at the round's last transfer and
  // the stream waits; the conversions going on unread are no overrun
  // (RM0090: that is what DDS clear is for).
  struct Case {
    uint32_t dds;
    uint32_t rounds;
  };
  const Pad pads[] = {{kPa1, 1, kAdc1, 0.5}, {kPb0, 8, kAdc1, 1.0}, {kPc3, 13, kAdc1, 2.0}};
  for (const Case &c : {Case{1, 88}, Case{0, 1}}) {
    SCOPED_TRACE(c.dds ? "DDS" : "no DDS");
    std::vector<std::pair<Pin, double>> pins;
    for (const Pad &p : pads) pins.emplace_back(p.pin, p.volts);
    auto board = analogBoard(sources(pins));
    call(*board, "dma_scan", {c.dds});
    ASSERT_EQ(board->runUntilMs(board->ms() + 1).reason, StopReason::CycleLimit);
    const uint32_t rounds = board->read32(*board->symbol("g_rounds"));
    EXPECT_NEAR(rounds, c.rounds, c.dds ? 1 : 0);
    EXPECT_EQ((board->read32(kAdc1) >> 5) & 1u, 0u) << "OVR";
    const uint32_t scan = *board->symbol("g_scan");
    for (uint32_t k = 0; k < 6; ++k) {
      const double ideal = pads[k % 3].volts / 3.3 * 4096;
      EXPECT_LE(std::fabs((board->read32(scan + 2 * k) & 0xFFFFu) - ideal), 1.0) << "item " << k;
    }
    ASSERT_EQ(board->runUntilMs(board->ms() + 1).reason, StopReason::CycleLimit);
    EXPECT_EQ(board->read32(*board->symbol("g_rounds")) > rounds, c.dds == 1) << "a second millisecond";
  }
}

TEST(AnalogImage, TheDacsOutputIsReadBackByTheAdc) {
  auto board = analogBoard();
  for (const uint32_t value : {0u, 1u, 1000u, 2048u, 4000u, 4095u}) {
    const double ideal = value * 4096.0 / 4095.0;  // 3.3 V x value / 4095 on 4096 codes
    EXPECT_LE(std::fabs(call(*board, "dac_readback", {value}) - std::min(ideal, 4095.0)), 1.0) << value;
  }
}

TEST(AnalogImage, TheDacTakesAWaveByDmaAtEachTimerTrigger) {
  // Each 100 us trigger moves DHR to the output and asks for the next item,
  // which the stream writes into DHR: the wave's items in turn, 100 us
  // apart. With the stream off the second trigger finds the request still
  // standing: DMAUDR, and the output keeps what DHR held.
  const double wave[] = {500, 1500, 2500, 3500};
  for (const bool stream : {true, false}) {
    SCOPED_TRACE(stream ? "stream on" : "stream off");
    auto board = analogBoard();
    call(*board, "dac_dma", {stream ? 1u : 0u});
    ASSERT_EQ(board->runUntilMs(board->ms() + 2).reason, StopReason::CycleLimit);
    std::vector<AnalogChange> pa4;
    for (const AnalogChange &c : board->analogChanges())
      if (c.pin == kPa4 && c.driven && c.volts > 0) pa4.push_back(c);
    EXPECT_EQ((board->read32(0x40007434) >> 13) & 1u, stream ? 0u : 1u) << "DMAUDR1";
    if (!stream) {
      EXPECT_TRUE(pa4.empty()) << pa4.size() << " changes, the first to " << pa4.front().volts << " V";
      continue;
    }
    ASSERT_GE(pa4.size(), 16u) << "about 20 triggers in 2 ms";
    size_t at = 0;
    while (at < 4 && std::fabs(pa4[0].volts - wave[at] * 3.3 / 4095) > 1e-9) ++at;
    ASSERT_LT(at, 4u) << "the first change to " << pa4[0].volts << " V is none of the wave's";
    for (size_t k = 1; k < pa4.size(); ++k) {
      EXPECT_NEAR(pa4[k].volts, wave[(at + k) % 4] * 3.3 / 4095, 1e-9) << "change " << k;
      EXPECT_EQ(pa4[k].time_ps - pa4[k - 1].time_ps, 100'000'000u) << "change " << k;
    }
  }
}

TEST(AnalogImage, ATriangleWavesPeriodAndAmplitudeFromTheAnalogLog) {
  // MAMP 3: a triangle of amplitude 15 above 1000, a step every 1600 cycles
  // (100 us at 16 MHz): 30 steps a period, 3 ms.
  auto board = analogBoard();
  call(*board, "triangle", {3, 1000, 1600});
  ASSERT_EQ(board->runUntilMs(board->ms() + 20).reason, StopReason::CycleLimit);
  std::vector<AnalogChange> pa4;
  for (const AnalogChange &c : board->analogChanges())
    if (c.pin == kPa4) pa4.push_back(c);
  ASSERT_GT(pa4.size(), 150u);
  double low = 10, high = -10;
  std::vector<uint64_t> lows;  // the times the wave is at its base
  for (size_t i = 5; i < pa4.size(); ++i) {
    low = std::min(low, pa4[i].volts);
    high = std::max(high, pa4[i].volts);
    if (std::fabs(pa4[i].volts - 3.3 * 1000 / 4095) < 1e-9) lows.push_back(pa4[i].time_ps);
  }
  EXPECT_NEAR(low, 3.3 * 1000 / 4095, 1e-9);
  EXPECT_NEAR(high - low, 3.3 * 15 / 4095, 1e-9);
  ASSERT_GE(lows.size(), 3u);
  for (size_t i = 1; i < lows.size(); ++i) EXPECT_EQ(lows[i] - lows[i - 1], 3'000'000'000u) << "3 ms a period";
}

// A scenario's analog pin: its source from the board's options, then set
// by the steps, as the firmware's own conversions see it.
TEST(AnalogScenario, TheBoardsSourceAndSetAnalogReachTheFirmwaresConversions) {
  struct Case {
    const char *steps;
    int status;
    const char *message;
  };
  const Case cases[] = {
      {"  - delay: 1ms\n  - expect-symbol: {symbol: g_code, value: 621}\n"
       "  - set-analog: {pin: PA1, volts: 1.65}\n  - delay: 1ms\n  - expect-symbol: {symbol: g_code, value: 2048}\n",
       kExitLimit, ""},
      {"  - set-analog: {pin: PA1, volts: 3.4}\n", kExitStepFailed, "PA1 at 3.4 V: outside 0 to VDDA (3.3 V)"},
  };
  for (const Case &c : cases) {
    const std::string text = "name: analog\nimage: " + std::string(SIM_IMAGE_DIR) +
                             "/adc_watch.elf\nboard:\n  analog: PA1=0.5\nsteps:\n" + c.steps;
    Scenario s;
    ScenarioError e;
    ASSERT_TRUE(loadScenarioText(text, ::testing::TempDir() + "/analog_scenario.yaml", "", &s, &e)) << e.text();
    const ScenarioResult r = runScenario(s);
    EXPECT_EQ(r.status, c.status) << r.message << "\n" << r.block;
    EXPECT_NE(r.block.find(c.message), std::string::npos) << r.block;
  }
}

// The command: the DAC's voltage in the pin log and the VCD, and the
// analog options refused before the run with their reasons.
TEST(AnalogCommand, TheDacsVoltageIsInThePinLogAndTheVcd) {
  const std::string vcd = ::testing::TempDir() + "/analog_command.vcd";
  const test_support::CommandResult r =
      test_support::runCommand({BOARDSIM_COMMAND, "--pins", "PA4", "--vcd", vcd, "--analog", "PA1=1", "--until-ms", "2",
                                std::string(SIM_IMAGE_DIR) + "/adc_watch.elf"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("] PA4=0.825V\n"), std::string::npos) << r.out;  // 1024 / 4095 of 3.3 V
  std::ifstream in(vcd);
  std::stringstream text;
  text << in.rdbuf();
  // The pins and the serial lines come first; the voltage's identifier is
  // whatever the writer gave it, so it is read back from its declaration.
  std::smatch declared;
  const std::string dump = text.str();
  ASSERT_TRUE(std::regex_search(dump, declared, std::regex("\\$var real 64 (\\S+) PA4_V \\$end"))) << dump;
  EXPECT_NE(dump.find("\nr0.825201465 " + declared[1].str() + "\n"), std::string::npos) << dump;
}

TEST(AnalogCommand, BadAnalogOptionsEndWithUsageStatusBeforeTheRun) {
  const std::string image = std::string(SIM_IMAGE_DIR) + "/adc_watch.elf";
  struct Case {
    std::vector<std::string> args;
    const char *message;
  };
  const Case cases[] = {
      {{"--analog", "PB5=1"}, "--analog PB5=1: PB5 has no analog function"},
      {{"--analog", "PA1=3.5"}, "--analog PA1=3.5: 3.5 V is above VDDA, 3.3 V (--vdda sets it)"},
      {{"--analog", "PA1=-0.5"}, "--analog PA1=-0.5: below 0 V"},
      {{"--analog", "PA1=/no/such/points.txt"}, "--analog PA1=/no/such/points.txt: "},
      {{"--vdda", "5"}, "--vdda 5: VDDA is 1.8 to 3.6 V"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> argv{BOARDSIM_COMMAND};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.insert(argv.end(), {"--until-ms", "1", image});
    const test_support::CommandResult r = test_support::runCommand(argv);
    EXPECT_EQ(r.status, kExitUsage) << c.args[0] << " " << c.args[1];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << "nothing ran: " << r.out;
  }
}

}  // namespace
