// SButton against a model of its machine: random pin levels, external
// states, queries, settings and time steps (wrap of the millisecond count
// included) must give the same answer from both, query by query. The model
// keeps the four phases and the click series in plain variables, so a
// disagreement names the first query where the machine went astray.
#include <cstdio>
#include <cstdlib>

#include "fuzz_input.h"
#include "sbutton.h"

namespace {

struct Model {
  bool type, inv, tick_mode = true;
  bool deb = false, hold = false, counter_flag = false, holded_f = false, release_f = false, press_f = false,
       step = false, one_click = false, one_f = false, counter_reset = false;
  uint16_t debounce = 60, timeout = 500, click_timeout = 500, step_timeout = 400;
  uint8_t counter = 0, last_counter = 0, last_hold_counter = 0;
  uint32_t timer = 0;
  bool state = false, flag = false;

  void advance(uint32_t now) {
    if (state && !flag) {
      if (!deb) {
        deb = true;
        timer = now;
      } else if (now - timer >= debounce) {
        flag = press_f = one_click = true;
      }
    } else {
      deb = false;
    }
    if (!state && flag) {
      flag = false;
      if (!hold) {
        ++counter;
      }
      hold = false;
      release_f = true;
      timer = now;
      if (step) {
        last_counter = counter = 0;
        step = false;
      }
      if (one_click) {
        one_click = false;
        one_f = true;
      }
    }
    if (flag && state && now - timer >= timeout && !hold) {
      hold = holded_f = step = true;
      last_hold_counter = counter;
      one_click = false;
      timer = now;
    }
    if (now - timer >= click_timeout && counter != 0 && !state) {
      last_counter = counter;
      counter = 0;
      counter_flag = true;
    }
    if (counter_reset) {
      last_counter = 0;
      counter_flag = counter_reset = false;
    }
  }
  void tick_pin(bool pin, uint32_t now) {
    state = (!pin) != (type != inv);
    advance(now);
  }
  bool take(bool &f) {
    const bool was = f;
    f = false;
    return was;
  }
  bool series(bool found) {
    if (found) {
      counter_reset = true;
    }
    return found;
  }
};

void fail(int op, int got, int want) {
  std::fprintf(stderr, "operation %d: button says %d, model says %d\n", op, got, want);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput in(data, size);
  tamsel::host::reset();
  const uint8_t wiring = in.take<uint8_t>();
  Model m;
  m.type = wiring & 1;
  m.inv = (wiring >> 1) & 1;
  uint32_t now = in.take<uint32_t>();  // anywhere, near the wrap included
  tamsel::host::set_millis(now);
  bool pin = false;
  SButton b(GPIOA, GPIO_PIN_0, m.type, m.inv);

  auto auto_tick = [&] {
    if (m.tick_mode) {
      m.tick_pin(pin, now);
    }
  };
  while (!in.empty()) {
    const uint8_t op = in.take<uint8_t>();
    int got = 0, want = 0;
    switch (op % 24) {
      case 0:
      case 1:
      case 2:  // time passes, mostly in ticks of a few ms
        now += (op & 0x80) ? in.take<uint16_t>() : in.take<uint8_t>() % 16;
        tamsel::host::set_millis(now);
        break;
      case 3:
        pin = !pin;
        tamsel::host::set_pin_inputs(0, pin ? 1 : 0);
        break;
      case 4:
        b.tick();
        m.tick_pin(pin, now);
        break;
      case 5: {
        const bool s = op & 0x40;
        b.tick(s);
        m.state = s != m.inv;
        m.advance(now);
        break;
      }
      case 6:
        got = b.isPress();
        auto_tick();
        want = m.take(m.press_f);
        break;
      case 7:
        got = b.isRelease();
        auto_tick();
        want = m.take(m.release_f);
        break;
      case 8:
        got = b.isClick();
        auto_tick();
        want = m.take(m.one_f);
        break;
      case 9:
        got = b.isHolded();
        auto_tick();
        want = m.take(m.holded_f);
        break;
      case 10:
        got = b.isHold();
        auto_tick();
        want = m.step;
        break;
      case 11:
        got = b.state();
        auto_tick();
        want = m.state;
        break;
      case 12:
        got = b.isSingle();
        auto_tick();
        want = m.series(m.counter_flag && m.last_counter == 1);
        break;
      case 13:
        got = b.isDouble();
        auto_tick();
        want = m.series(m.counter_flag && m.last_counter == 2);
        break;
      case 14:
        got = b.isTriple();
        auto_tick();
        want = m.series(m.counter_flag && m.last_counter == 3);
        break;
      case 15:
        got = b.hasClicks();
        auto_tick();
        want = m.series(m.counter_flag);
        break;
      case 16:
        got = b.getClicks();
        want = m.last_counter;
        m.counter_reset = true;
        break;
      case 17:
        got = b.getHoldClicks();
        auto_tick();
        want = m.last_hold_counter;
        break;
      case 18: {
        const uint8_t clicks = in.take<uint8_t>() % 4;
        got = b.isStep(clicks);
        auto_tick();
        want = clicks == m.counter && m.step && now - m.timer >= m.step_timeout;
        if (want) {
          m.timer = now;
        }
        break;
      }
      case 19:
        b.resetStates();
        m.press_f = m.release_f = m.one_f = m.holded_f = m.step = m.counter_flag = false;
        m.last_hold_counter = m.last_counter = 0;
        break;
      case 20: {
        const uint16_t v = in.take<uint8_t>() * 4u;
        switch (op / 24 % 4) {
          case 0:
            b.setDebounce(v);
            m.debounce = v;
            break;
          case 1:
            b.setTimeout(v);
            m.timeout = v;
            break;
          case 2:
            b.setClickTimeout(v);
            m.click_timeout = v;
            break;
          default:
            b.setStepTimeout(v);
            m.step_timeout = v;
            break;
        }
        break;
      }
      case 21: {
        const bool dir = op & 0x40;
        b.setDirection(dir);
        m.inv = dir;
        break;
      }
      case 22: {
        const bool mode = op & 0x40;
        b.setTickMode(mode);
        m.tick_mode = mode;
        break;
      }
      default: break;
    }
    if (got != want) {
      fail(op % 24, got, want);
    }
  }
  return 0;
}
