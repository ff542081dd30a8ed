#include "view_run.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <memory>

#include "boardsim/board.h"
#include "boardsim/cli.h"
#include "frames.h"
#include "protocol.h"
#include "recorder.h"
#include "server.h"

namespace boardsim::view {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr auto kFrameInterval = std::chrono::microseconds(1000000 / kFramesPerSecond);
// Host time one slice of the run aims at: short enough that a click is
// taken within a few milliseconds, long enough that the slices' own cost
// stays small.
constexpr double kSliceHostSeconds = 0.004;
constexpr uint64_t kMinSlicePs = 10'000'000ull;       // 10 us
constexpr uint64_t kMaxSlicePs = 100'000'000'000ull;  // 100 ms
// A paced run that falls this far behind its pace starts a new pace from
// where it is instead of racing to catch up.
constexpr double kMaxLagHostSeconds = 0.25;
// Serial output kept per port for pages that join later or fall behind.
constexpr size_t kSerialKept = 64 * 1024;
// At most this much of a port's output, and this many pin changes, in one
// frame: a page that has much to catch up on gets it over several frames.
constexpr size_t kSerialPerFrame = 16 * 1024;
constexpr size_t kTracePerFrame = 65536;
constexpr size_t kTraceScanPerFrame = size_t{1} << 20;
// A person's action takes effect at the next whole microsecond of simulated
// time, scheduled ahead as the command line's --press and --rx are: the
// board applies it where its run reaches that time, a point a replay of
// the recorded time reaches too. (Applied at the board's "now", the point
// would be where a slice of this run happened to end, which a replay's
// rounding of that time to a cycle need not hit.)
constexpr uint64_t kActionGridPs = 1'000'000;

// The USARTs' CR1 (RM0090, USART register map at offset 0x0C), read to tell
// which ports the firmware has enabled: UE (bit 13) is the port's enable.
namespace usart_cr1 {
constexpr uint32_t kOffset = 0x0C;
constexpr uint32_t UE = 1u << 13;
}  // namespace usart_cr1
// USART1..USART6 by number, from the memory map (RM0090, table 1).
constexpr std::array<uint32_t, kUartCount> kUartBase = {0x40011000, 0x40004400, 0x40004800,
                                                        0x40004C00, 0x40005000, 0x40011400};

double epochMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string dump(const Json &j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// One port's output: the last kSerialKept bytes and where its lines start.
class SerialLog {
 public:
  void add(uint8_t byte, uint64_t time_ps) {
    if (line_start_) starts_.push_back({total_, static_cast<double>(time_ps) / 1e9});
    line_start_ = byte == '\n';
    bytes_.push_back(static_cast<char>(byte));
    ++total_;
    if (bytes_.size() >= 2 * kSerialKept) {
      const size_t drop = bytes_.size() - kSerialKept;
      bytes_.erase(0, drop);
      while (!starts_.empty() && starts_.front().first < total_ - bytes_.size()) starts_.pop_front();
    }
  }
  uint64_t total() const { return total_; }
  uint64_t first() const { return total_ - bytes_.size(); }

  // A Frame::Serial of the bytes from `from` (at least first()) on, at most
  // kSerialPerFrame of them; *next is where the following one starts.
  std::string frame(int port, uint64_t from, uint64_t *next) const {
    from = std::max(from, first());
    const uint64_t to = std::min(total_, from + kSerialPerFrame);
    std::vector<std::pair<uint64_t, double>> starts;
    for (const auto &s : starts_)
      if (s.first >= from && s.first < to) starts.push_back(s);
    std::string out;
    put8(out, static_cast<unsigned>(Frame::Serial));
    put8(out, static_cast<unsigned>(port));
    put16(out, static_cast<unsigned>(std::min<size_t>(starts.size(), 0xFFFF)));
    for (size_t i = 0; i < starts.size() && i < 0xFFFF; ++i) {
      put32(out, static_cast<uint32_t>(starts[i].first - from));
      putDouble(out, starts[i].second);
    }
    out.append(bytes_, static_cast<size_t>(from - first()), static_cast<size_t>(to - from));
    *next = to;
    return out;
  }

 private:
  std::string bytes_;
  std::deque<std::pair<uint64_t, double>> starts_;  // index of a line's first byte, its ms
  uint64_t total_ = 0;
  bool line_start_ = true;
};

// What one page has been sent.
struct Viewer {
  bool watch_only = false;  // asked to watch (/?watch): never controls
  bool greeted = false;
  std::vector<uint8_t> picture;  // the display as the page has it
  std::array<uint64_t, kUartCount + 1> serial_sent{};
  std::vector<Pin> traced;
  size_t trace_index = 0;  // into the board's pin changes
  bool trace_levels_due = false;
  uint64_t generation = 0;  // the board's power-on this page's positions belong to
};

class ViewRun : public ServerListener {
 public:
  explicit ViewRun(const ViewConfig &config)
      : config_(config), server_(*this, ServerOptions{config.host, config.port, config.log}) {
    speed_ = config.speed;
    pause_at_ms_ = config.pause_at_ms;
  }

  int run() {
    std::string error;
    if (!powerOn(&error)) {
      log(error);
      return kExitLoad;
    }
    if (!server_.listen(&error)) {
      log("--view: " + error);
      return kExitView;
    }
    log("view: http://" + (config_.host == "0.0.0.0" ? std::string("127.0.0.1") : config_.host) + ":" +
        std::to_string(server_.port()) + "/ (Ctrl-C ends the run)");
    Clock::time_point next_frame = Clock::now();
    while (!config_.quit || !config_.quit()) {
      const bool ran = running_ && !idle_ ? runSlice() : false;
      const auto now = Clock::now();
      if (now >= next_frame) {
        sendFrames();
        next_frame = std::max(next_frame + kFrameInterval, now);
      }
      // Waiting costs nothing while the board has nothing to do; while it
      // runs the server is only polled.
      auto wait = std::chrono::duration_cast<std::chrono::microseconds>(next_frame - Clock::now());
      if (ran) wait = std::chrono::microseconds(0);
      if (running_ && !idle_ && speed_ > 0) wait = std::min(wait, std::chrono::microseconds(2000));
      server_.poll(std::max(wait, std::chrono::microseconds(0)));
    }
    log("view: ended at " + std::to_string(board_->ms()) + " ms");
    return 0;
  }

  // ---- ServerListener ---------------------------------------------------

  void joined(ClientId id, bool watch_only) override {
    Viewer &v = viewers_[id];
    v.watch_only = watch_only;
    if (!controller_ && !watch_only) controller_ = id;
    if (!started_) {
      // The board starts with the first page, so it sees the run from reset.
      started_ = true;
      running_ = true;
      run_started_ = Clock::now();
      anchor();
    }
    sendHello(id);
  }

  void left(ClientId id) override {
    viewers_.erase(id);
    if (controller_ == id) {
      controller_ = 0;
      for (const auto &v : viewers_)
        if (!v.second.watch_only) {
          controller_ = v.first;
          break;
        }
    }
  }

  void message(ClientId id, const std::string &text) override {
    Command c;
    std::string why;
    if (!parseCommand(text, &c, &why)) {
      server_.refuse(id, why);
      return;
    }
    Viewer &v = viewers_[id];
    if (c.kind == Command::Trace) {  // each page follows pins of its own
      v.traced = c.pins;
      v.trace_index = 0;
      v.trace_levels_due = true;
      return;
    }
    if (id != controller_) {
      server_.refuse(id, "this page watches: another page controls the board");
      return;
    }
    received_ms_ = epochMs();
    apply(id, c);
  }

 private:
  void log(const std::string &line) const {
    if (config_.log) config_.log(line);
  }

  uint64_t nowPs() const { return board_->timePs(); }

  // The board's time where the run pauses, if it is to.
  std::optional<uint64_t> pauseAtPs() const {
    if (!pause_at_ms_) return std::nullopt;
    return msToPs(*pause_at_ms_);
  }

  // What stopped the core, for the state message and the log.
  bool powerOn(std::string *error) {
    auto board = std::make_unique<Board>(config_.board);
    if (!board->loadElf(config_.image, error)) return false;
    board_ = std::move(board);
    ++generation_;
    serial_ = {};
    lit_from_ps_ = lit_to_ps_ = 0;
    for (size_t i = 0; i < kBoardLeds.size(); ++i) leds_[i].start(board_->pinLevel(kBoardLeds[i].pin), 0);
    board_->onPinChange([this](const PinChange &c) {
      for (size_t i = 0; i < kBoardLeds.size(); ++i)
        if (c.pin == kBoardLeds[i].pin) leds_[i].change(c.level, c.time_ps);
    });
    board_->onUartByte(
        [this](int port, const UartByte &b) { serial_[static_cast<size_t>(port)].add(b.byte, b.time_ps); });
    keys_down_ = {};
    touch_down_ = false;
    forced_.clear();
    idle_ = false;
    stopped_.clear();
    for (auto &v : viewers_) v.second.trace_levels_due = true;
    return true;
  }

  // The pace starts again from here (a change of speed, a pause, a reset).
  void anchor() {
    anchor_host_ = Clock::now();
    anchor_ps_ = nowPs();
  }

  // Runs one slice; false when there was nothing to run yet (a paced run
  // ahead of its pace).
  bool runSlice() {
    uint64_t target = nowPs() + slice_ps_;
    if (speed_ > 0) {
      const double host = std::chrono::duration<double>(Clock::now() - anchor_host_).count();
      uint64_t paced = anchor_ps_ + static_cast<uint64_t>(host * speed_ * 1e12);
      if (paced > nowPs() + static_cast<uint64_t>(kMaxLagHostSeconds * speed_ * 1e12)) {
        anchor();
        paced = nowPs();
      }
      if (paced <= nowPs()) return false;
      target = std::min(target, paced);
    }
    const std::optional<uint64_t> pause_at_ps = pauseAtPs();
    const bool pausing = pause_at_ps && target >= *pause_at_ps;
    if (pausing) target = *pause_at_ps;
    if (input_pending_) {
      // Where a person's action reaches the firmware: the figure of how long
      // that takes in host time.
      applied_ms_ = epochMs();
      input_pending_ = false;
    }
    const auto start = Clock::now();
    const uint64_t before = nowPs();
    const RunResult r =
        pausing ? board_->runUntilMs(*pause_at_ms_) : board_->runUntilMs(static_cast<double>(target) / 1e9);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    ran_host_s_ += took;
    if (speed_ == 0 && nowPs() > before && took > 0) {
      // As fast as possible: slices that take about kSliceHostSeconds each.
      const double scale = std::clamp(kSliceHostSeconds / took, 0.5, 2.0);
      slice_ps_ =
          std::clamp<uint64_t>(static_cast<uint64_t>(static_cast<double>(slice_ps_) * scale), kMinSlicePs, kMaxSlicePs);
    }
    if (r.reason == StopReason::CycleLimit && !r.detail.empty()) {
      idle_ = true;  // the core sleeps and nothing will wake it but the user
    } else if (r.reason != StopReason::CycleLimit) {
      running_ = false;
      stopped_ = describeStop(r);
      log("view: the run stopped at " + std::to_string(board_->ms()) + " ms: " + stopped_);
    }
    if (pause_at_ps && nowPs() >= *pause_at_ps) {
      running_ = false;
      // Host time since the run started, the view's own work included: the
      // figure of what a viewer costs the run.
      const double since = std::chrono::duration<double>(Clock::now() - run_started_).count();
      log("view: paused at " + std::to_string(board_->ms()) + " ms, " + std::to_string(since) +
          " s of host time after the run started (" + std::to_string(ran_host_s_) + " s in the board)");
      pause_at_ms_.reset();
    }
    return true;
  }

  // ---- the person's actions ----------------------------------------------

  void apply(ClientId id, const Command &c) {
    const uint64_t at_ps = (nowPs() / kActionGridPs + 1) * kActionGridPs;
    const double at_ms = static_cast<double>(at_ps) / 1e9;
    switch (c.kind) {
      case Command::Run:
        pause_at_ms_ = c.until_ms;
        if (pause_at_ms_ && *pauseAtPs() <= nowPs()) {
          server_.refuse(id, "run: the board is past " + std::to_string(*c.until_ms) + " ms already");
          pause_at_ms_.reset();
          return;
        }
        running_ = true;
        ran_host_s_ = 0;
        run_started_ = Clock::now();
        anchor();
        return;
      case Command::Pause: running_ = false; return;
      case Command::Step: {
        running_ = false;
        const RunResult r = board_->debugStep(true);
        if (r.reason != StopReason::CycleLimit) stopped_ = describeStop(r);
        return;
      }
      case Command::Reset:
        // The board's reset button (NRST), as a scenario's `reset` step
        // gives it: the firmware starts again, time and RAM go on.
        if (!board_->scheduleReset(OutsideReset{at_ms, false})) {
          server_.refuse(id, "reset: " + board_->lastError());
          return;
        }
        recorder_.reset(at_ps);
        return;
      case Command::Speed:
        speed_ = c.factor;
        anchor();
        return;
      case Command::Key: {
        const size_t k = static_cast<size_t>(c.key - kBoardKeys.data());
        if (keys_down_[k] == c.down) return;  // a key held down repeats: one press
        keys_down_[k] = c.down;
        const PinEvent::Kind kind = c.key->active_high ? (c.down ? PinEvent::PressHigh : PinEvent::PressHighEnd)
                                                       : (c.down ? PinEvent::PressLow : PinEvent::PressLowEnd);
        if (schedule(id, PinEvent{c.key->pin, kind, at_ms})) recorder_.key(at_ps, c.key->name, c.down);
        return;
      }
      case Command::Force: {
        static constexpr const char *kLevelNames[] = {"high", "low", "none"};
        const PinEvent::Kind kind = c.level == Command::High  ? PinEvent::DriveHigh
                                    : c.level == Command::Low ? PinEvent::DriveLow
                                                              : PinEvent::Release;
        if (!schedule(id, PinEvent{c.pin, kind, at_ms})) return;
        if (c.level == Command::Released) {
          forced_.erase(c.pin);
        } else {
          forced_[c.pin] = c.level == Command::High;
        }
        recorder_.force(at_ps, c.pin, kLevelNames[c.level]);
        return;
      }
      case Command::Serial:
        if (!board_->scheduleRx(RxBurst{c.port, at_ms, c.bytes})) {
          server_.refuse(id, "serial: " + board_->lastError());
          return;
        }
        wake();
        recorder_.serial(at_ps, c.port, c.bytes);
        return;
      case Command::Record:
        if (c.on) {
          // A recording replays from power-on: it starts there.
          std::string error;
          if (!powerOn(&error)) {
            server_.refuse(id, "record: " + error);
            return;
          }
          recorder_.start(config_.image, config_.board_options);
          running_ = true;
          anchor();
        } else if (recorder_.recording()) {
          server_.sendText(id, dump(Json{{"type", "scenario"}, {"yaml", recorder_.stop(nowPs())}}));
        }
        return;
      case Command::Touch: {
        // One finger: a second press, or a release without a press, is nothing.
        if (c.down == touch_down_) return;
        const int x = c.down ? c.x : touch_x_, y = c.down ? c.y : touch_y_;
        if (!board_->scheduleTouchEdge(at_ms, x, y, c.down)) {
          server_.refuse(id, "touch: " + board_->lastError());
          return;
        }
        touch_down_ = c.down;
        touch_x_ = x;
        touch_y_ = y;
        if (c.down) {
          recorder_.touchDown(at_ps, x, y);
        } else {
          recorder_.touchUp(at_ps);
        }
        wake();
        return;
      }
      case Command::Trace: return;  // handled before
    }
  }

  bool schedule(ClientId id, const PinEvent &e) {
    if (!board_->schedulePin(e)) {
      server_.refuse(id, board_->lastError());
      return false;
    }
    wake();
    return true;
  }

  // Something was scheduled: a core that slept with nothing to wake it has
  // something now.
  void wake() {
    idle_ = false;
    input_pending_ = true;
  }

  // ---- frames --------------------------------------------------------------

  void sendHello(ClientId id) {
    Json keys = Json::array(), leds = Json::array(), pins = Json::array();
    for (const BoardKey &k : kBoardKeys)
      keys.push_back({{"name", k.name}, {"pin", k.pin.name()}, {"active_high", k.active_high}});
    for (const BoardLed &l : kBoardLeds) leds.push_back({{"name", l.name}, {"pin", l.pin.name()}});
    for (uint8_t port = 0; port < kPortCount; ++port)
      for (uint8_t i = 0; i < 16; ++i) pins.push_back(Pin{port, i}.name());
    Json ports = Json::array();
    for (int p = 1; p <= kUartCount; ++p) ports.push_back(uartName(p));
    server_.sendText(id, dump(Json{{"type", "hello"},
                                   {"image", config_.image},
                                   {"keys", keys},
                                   {"leds", leds},
                                   // The stretch of simulated time the LEDs' shares are over.
                                   {"leds_from_ms", static_cast<double>(lit_from_ps_) / 1e9},
                                   {"leds_to_ms", static_cast<double>(lit_to_ps_) / 1e9},
                                   {"pins", pins},
                                   {"ports", ports},
                                   {"width", kLcdWidth},
                                   {"height", kLcdHeight},
                                   {"fps", kFramesPerSecond}}));
  }

  std::vector<int> portsInUse() {
    std::vector<int> ports;
    for (int p = 1; p <= kUartCount; ++p) {
      uint32_t cr1 = 0;
      const bool read = board_->debugRead(kUartBase[static_cast<size_t>(p - 1)] + usart_cr1::kOffset, &cr1, 4) == 4;
      if (serial_[static_cast<size_t>(p)].total() > 0 || (read && (cr1 & usart_cr1::UE))) ports.push_back(p);
    }
    return ports;
  }

  std::string stateMessage(ClientId id) {
    Json leds = Json::object();
    for (size_t i = 0; i < kBoardLeds.size(); ++i) leds[kBoardLeds[i].name] = lit_[i];
    Json keys = Json::object();
    for (size_t k = 0; k < kBoardKeys.size(); ++k) keys[kBoardKeys[k].name] = keys_down_[k];
    Json forced = Json::object();
    for (const auto &f : forced_) forced[f.first.name()] = f.second ? "high" : "low";
    Json ports = Json::array();
    for (int p : ports_) ports.push_back(uartName(p));
    const RunStats s = board_->stats();
    return dump(Json{{"type", "state"},
                     {"time_ms", board_->ms()},
                     {"time_ps", std::to_string(s.time_ps)},
                     {"cycles", std::to_string(s.cycles)},
                     {"instructions", std::to_string(s.instructions)},
                     {"pc", board_->reg(15)},
                     {"core_hz", board_->coreHz()},
                     {"running", running_ && started_},
                     {"idle", idle_},
                     {"stopped", stopped_},
                     {"generation", generation_},
                     {"speed", speed_},
                     {"pause_at_ms", pause_at_ms_ ? Json(*pause_at_ms_) : Json()},
                     {"leds", leds},
                     // The stretch of simulated time the LEDs' shares are over.
                     {"leds_from_ms", static_cast<double>(lit_from_ps_) / 1e9},
                     {"leds_to_ms", static_cast<double>(lit_to_ps_) / 1e9},
                     {"backlight", board_->lcdBacklight()},
                     {"keys", keys},
                     {"forced", forced},
                     {"ports", ports},
                     {"recording", recorder_.recording()},
                     {"control", id == controller_},
                     {"viewers", viewers_.size()},
                     {"input_received_ms", received_ms_},
                     {"input_applied_ms", applied_ms_}});
  }

  // The pin changes a page follows since it last got some, and first the
  // level each of its pins had at power-on.
  std::string traceFrame(Viewer &v) {
    const std::vector<PinChange> &changes = board_->pinChanges();
    std::string records;
    uint32_t count = 0;
    auto add = [&](Pin pin, bool level, uint8_t flags, uint64_t time_ps) {
      put8(records, pin.port);
      put8(records, pin.index);
      put8(records, level ? 1 : 0);
      put8(records, flags);
      putDouble(records, static_cast<double>(time_ps) / 1e3);
      ++count;
    };
    if (v.trace_levels_due) {
      v.trace_levels_due = false;
      v.trace_index = 0;
      for (const Pin &pin : v.traced) {
        const auto first =
            std::find_if(changes.begin(), changes.end(), [&](const PinChange &c) { return c.pin == pin; });
        add(pin, first == changes.end() ? board_->pinLevel(pin) : !first->level, 1, 0);
      }
    }
    const size_t end = std::min(changes.size(), v.trace_index + kTraceScanPerFrame);
    for (; v.trace_index < end && count < kTracePerFrame; ++v.trace_index) {
      const PinChange &c = changes[v.trace_index];
      if (std::find(v.traced.begin(), v.traced.end(), c.pin) != v.traced.end()) add(c.pin, c.level, 0, c.time_ps);
    }
    if (count == 0) return "";
    std::string out;
    put8(out, static_cast<unsigned>(Frame::Trace));
    put8(out, 0);
    put16(out, 0);
    put32(out, count);
    return out + records;
  }

  void sendFrames() {
    if (nowPs() > lit_to_ps_) {
      lit_from_ps_ = lit_to_ps_;
      lit_to_ps_ = nowPs();
    }
    for (size_t i = 0; i < kBoardLeds.size(); ++i) lit_[i] = leds_[i].take(nowPs());
    ports_ = portsInUse();
    bool picture_taken = false;
    for (auto &[id, v] : viewers_) {
      if (!server_.idle(id)) continue;  // still busy with its last frame: this one is dropped for it
      if (v.generation != generation_) {
        v.generation = generation_;
        v.serial_sent = {};
        v.trace_levels_due = true;
      }
      server_.sendText(id, stateMessage(id));
      for (int p = 1; p <= kUartCount; ++p) {
        const SerialLog &log = serial_[static_cast<size_t>(p)];
        uint64_t &sent = v.serial_sent[static_cast<size_t>(p)];
        if (log.total() > sent) server_.sendBinary(id, log.frame(p, sent, &sent));
      }
      if (!v.traced.empty() || v.trace_levels_due) {
        std::string t = traceFrame(v);
        if (!t.empty()) server_.sendBinary(id, std::move(t));
      }
      if (!picture_taken) {
        picture_ = board_->lcdPicture();
        picture_taken = true;
      }
      const std::vector<Rect> rects = changedRects(v.picture, picture_);
      if (!rects.empty()) {
        server_.sendBinary(id, displayFrame(rects, picture_));
        v.picture = picture_;
      }
    }
  }

  const ViewConfig &config_;
  ViewServer server_;
  std::unique_ptr<Board> board_;
  uint64_t generation_ = 0;
  std::map<ClientId, Viewer> viewers_;
  ClientId controller_ = 0;
  bool started_ = false;
  bool running_ = false;
  bool idle_ = false;
  std::string stopped_;
  double speed_ = 0;
  Clock::time_point anchor_host_, run_started_;
  uint64_t anchor_ps_ = 0;
  uint64_t slice_ps_ = 1'000'000'000ull;  // 1 ms to begin with
  double ran_host_s_ = 0;
  std::optional<double> pause_at_ms_;  // --until-ms or a run's until_ms, until reached
  std::array<LitMeter, kBoardLeds.size()> leds_;
  std::array<double, kBoardLeds.size()> lit_{};
  uint64_t lit_from_ps_ = 0, lit_to_ps_ = 0;
  std::array<bool, kBoardKeys.size()> keys_down_{};
  bool touch_down_ = false;  // the panel pressed from the page, at touch_x_, touch_y_
  int touch_x_ = 0, touch_y_ = 0;
  std::map<Pin, bool> forced_;
  std::array<SerialLog, kUartCount + 1> serial_;
  std::vector<int> ports_;
  std::vector<uint8_t> picture_;
  ScenarioRecorder recorder_;
  bool input_pending_ = false;
  double received_ms_ = 0, applied_ms_ = 0;
};

}  // namespace

int runView(const ViewConfig &config) {
  ViewRun run(config);
  return run.run();
}

}  // namespace boardsim::view
