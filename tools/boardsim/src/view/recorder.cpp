#include "recorder.h"

#include <cstdio>

namespace boardsim::view {

std::string scenarioTime(uint64_t time_ps) {
  char text[48];
  std::snprintf(text, sizeof text, "%llu.%09llu", static_cast<unsigned long long>(time_ps / 1000000000ull),
                static_cast<unsigned long long>(time_ps % 1000000000ull));
  std::string t = text;
  while (t.back() == '0') t.pop_back();
  if (t.back() == '.') t.pop_back();
  return t + "ms";
}

std::string yamlQuoted(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u > 0x7E) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", u);
          out += hex;
        } else {
          out.push_back(c);
        }
    }
  }
  return out + "\"";
}

void ScenarioRecorder::start(std::string image, std::vector<std::pair<std::string, std::string>> board_options) {
  on_ = true;
  image_ = std::move(image);
  options_ = std::move(board_options);
  steps_.clear();
  serial_step_ = 0;
  touch_step_ = 0;
  last_ps_ = 0;
  waited_ = false;
}

void ScenarioRecorder::at(uint64_t time_ps) {
  // Actions at one time need one wait; the first one after a start at 0 none.
  if (time_ps == last_ps_ && (waited_ || time_ps == 0)) return;
  steps_.push_back("wait-until: " + scenarioTime(time_ps));
  last_ps_ = time_ps;
  waited_ = true;
}

void ScenarioRecorder::key(uint64_t time_ps, const std::string &key, bool down) {
  if (!on_) return;
  at(time_ps);
  steps_.push_back(std::string(down ? "press" : "release") + ": {key: " + key + "}");
}

void ScenarioRecorder::force(uint64_t time_ps, Pin pin, const char *level) {
  if (!on_) return;
  at(time_ps);
  if (std::string(level) == "none") {
    steps_.push_back("release-pin: {pin: " + pin.name() + "}");
  } else {
    steps_.push_back("set-pin: {pin: " + pin.name() + ", level: " + level + "}");
  }
}

void ScenarioRecorder::serial(uint64_t time_ps, int port, const std::vector<uint8_t> &bytes) {
  if (!on_ || bytes.empty()) return;
  // Keys typed within one slice of the run arrive at one time: one step.
  const bool more = serial_step_ != 0 && serial_step_ == steps_.size() && serial_port_ == port && time_ps == serial_ps_;
  at(time_ps);
  if (more) {
    steps_.pop_back();
  } else {
    serial_text_.clear();
  }
  serial_text_.append(bytes.begin(), bytes.end());
  serial_port_ = port;
  serial_ps_ = time_ps;
  steps_.push_back("write-serial: {port: " + uartName(port) + ", text: " + yamlQuoted(serial_text_) + "}");
  serial_step_ = steps_.size();
}

void ScenarioRecorder::touchDown(uint64_t time_ps, int x, int y) {
  if (!on_) return;
  at(time_ps);
  steps_.emplace_back();  // written at the release, when the hold is known
  touch_step_ = steps_.size();
  touch_x_ = x;
  touch_y_ = y;
  touch_ps_ = time_ps;
}

void ScenarioRecorder::touchUp(uint64_t time_ps) {
  if (!on_ || touch_step_ == 0) return;
  const uint64_t hold = time_ps > touch_ps_ ? time_ps - touch_ps_ : 1;
  steps_[touch_step_ - 1] = "touch: {x: " + std::to_string(touch_x_) + ", y: " + std::to_string(touch_y_) +
                            ", hold: " + scenarioTime(hold) + "}";
  touch_step_ = 0;
  // The replay's time stands at the release after the step.
  last_ps_ = touch_ps_ + hold;
}

void ScenarioRecorder::reset(uint64_t time_ps) {
  if (!on_) return;
  at(time_ps);
  steps_.push_back("reset: {}");
  last_ps_ = 0;
  waited_ = false;
}

std::string ScenarioRecorder::stop(uint64_t end_ps) {
  touchUp(end_ps);
  at(end_ps);
  on_ = false;
  std::string y = "# Recorded in boardsim --view on " + image_ + "\n";
  y += "name: " + yamlQuoted("recorded session") + "\n";
  if (!options_.empty()) {
    y += "board:\n";
    for (size_t i = 0; i < options_.size(); ++i) {
      const std::string &name = options_[i].first;
      std::vector<const std::string *> values;
      bool first = true;
      for (size_t j = 0; j < options_.size(); ++j)
        if (options_[j].first == name) {
          if (j < i) first = false;
          values.push_back(&options_[j].second);
        }
      if (!first) continue;
      if (values.size() == 1) {
        const std::string &v = *values[0];
        y += "  " + name + ": " + (v == "true" ? v : yamlQuoted(v)) + "\n";
        continue;
      }
      y += "  " + name + ":\n";
      for (const std::string *v : values) y += "    - " + yamlQuoted(*v) + "\n";
    }
  }
  y += "steps:\n";
  for (const std::string &s : steps_) y += "  - " + s + "\n";
  return y;
}

}  // namespace boardsim::view
