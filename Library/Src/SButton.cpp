// Debounced push-button.
#include "sbutton.h"

#if !defined(TAMSEL_HOST)
// One object per button, usually a global: keep it small on the target.
static_assert(sizeof(SButton) <= 28, "SButton grew beyond 28 bytes");
#endif
static_assert(sizeof(SButtonFlags) == 2, "the fifteen flags must pack into two bytes");

namespace {

// Unsigned 32-bit difference against the zero-extended interval: stays right
// when millis() wraps between the two readings.
inline bool reached(uint32_t now, uint32_t since, uint16_t interval) {
  return now - since >= static_cast<uint32_t>(interval);
}

}  // namespace

SButton::SButton(GPIO_TypeDef *GPIOx, uint16_t GPIO_PIN, bool type, bool dir) {
  _debounce = 60;
  _timeout = 500;
  _click_timeout = 500;
  _step_timeout = 400;
  btn_counter = 0;
  last_counter = 0;
  last_hold_counter = 0;
  btn_timer = 0;
  btn_state = false;
  btn_flag = false;

  _GPIOx_IN = GPIOx;
  _GPIO_Pin_IN = GPIO_PIN;
  flags = SButtonFlags{};  // noPin and every flag not set below start false

  _SetPin(GPIOx, GPIO_PIN, Input, type ? Pull_Down : Pull_Up);

  flags.type = type;
  flags.mode = false;
  flags.tickMode = true;
  flags.inv_state = dir;
}

void SButton::setDebounce(uint16_t debounce) { _debounce = debounce; }
void SButton::setTimeout(uint16_t new_timeout) { _timeout = new_timeout; }
void SButton::setClickTimeout(uint16_t new_timeout) { _click_timeout = new_timeout; }
void SButton::setStepTimeout(uint16_t step_timeout) { _step_timeout = step_timeout; }
void SButton::setDirection(bool dir) { flags.inv_state = dir; }
void SButton::setTickMode(bool tickMode) { flags.tickMode = tickMode; }

void SButton::tick() {
  // Pressed is the pin's inactive level: low for a pull-up (HIGH_PULL),
  // high for a pull-down (LOW_PULL); a normally closed contact inverts it.
  if (!flags.mode && !flags.noPin) {
    btn_state = !_DigitalReadBit(_GPIOx_IN, _GPIO_Pin_IN) ^ flags.type ^ flags.inv_state;
  }

  // One reading for the whole tick, so no step sees a later time than the
  // step before it.
  const uint32_t now = millis();

  // Press and debounce. The first pressed reading starts both the debounce
  // interval and the hold time.
  if (btn_state && !btn_flag) {
    if (!flags.btn_deb) {
      flags.btn_deb = true;
      btn_timer = now;
    } else if (reached(now, btn_timer, _debounce)) {
      btn_flag = true;
      flags.isPress_f = true;
      flags.oneClick_f = true;
    }
  } else {
    flags.btn_deb = false;
  }

  // Release, taken at once: only the press needs debouncing.
  if (!btn_state && btn_flag) {
    btn_flag = false;
    if (!flags.hold_flag) {
      ++btn_counter;
    }
    flags.hold_flag = false;
    flags.isRelease_f = true;
    btn_timer = now;
    if (flags.step_flag) {
      // A hold ends its series: nothing of it is reported as clicks.
      last_counter = 0;
      btn_counter = 0;
      flags.step_flag = false;
    }
    if (flags.oneClick_f) {
      flags.oneClick_f = false;
      flags.isOne_f = true;
    }
  }

  // Hold, once per press. btn_counter is kept: it tells isStep and
  // getHoldClicks how many clicks came before the hold.
  if (btn_flag && btn_state && !flags.hold_flag && reached(now, btn_timer, _timeout)) {
    flags.hold_flag = true;
    last_hold_counter = btn_counter;
    flags.isHolded_f = true;
    flags.step_flag = true;
    flags.oneClick_f = false;
    btn_timer = now;
  }

  // End of a click series: the button has stayed up long enough.
  if (btn_counter != 0 && !btn_state && reached(now, btn_timer, _click_timeout)) {
    last_counter = btn_counter;
    btn_counter = 0;
    flags.counter_flag = true;
  }

  // A query took the finished series during the last pass; forget it.
  if (flags.counter_reset) {
    last_counter = 0;
    flags.counter_flag = false;
    flags.counter_reset = false;
  }
}

void SButton::tick(bool state) {
  flags.mode = true;
  btn_state = state != flags.inv_state;
  tick();
  flags.mode = false;
}

void SButton::autoTick() {
  if (flags.tickMode) {
    tick();
  }
}

bool SButton::isPress() {
  autoTick();
  if (flags.isPress_f) {
    flags.isPress_f = false;
    return true;
  }
  return false;
}

bool SButton::isRelease() {
  autoTick();
  if (flags.isRelease_f) {
    flags.isRelease_f = false;
    return true;
  }
  return false;
}

bool SButton::isClick() {
  autoTick();
  if (flags.isOne_f) {
    flags.isOne_f = false;
    return true;
  }
  return false;
}

bool SButton::isHolded() {
  autoTick();
  if (flags.isHolded_f) {
    flags.isHolded_f = false;
    return true;
  }
  return false;
}

bool SButton::isHold() {
  autoTick();
  return flags.step_flag;
}

bool SButton::state() {
  autoTick();
  return btn_state;
}

// A series query that answers yes has taken the series.
bool SButton::takeSeries(bool found) {
  if (found) {
    flags.counter_reset = true;
  }
  return found;
}

bool SButton::isSingle() {
  autoTick();
  return takeSeries(flags.counter_flag && last_counter == 1);
}

bool SButton::isDouble() {
  autoTick();
  return takeSeries(flags.counter_flag && last_counter == 2);
}

bool SButton::isTriple() {
  autoTick();
  return takeSeries(flags.counter_flag && last_counter == 3);
}

bool SButton::hasClicks() {
  autoTick();
  return takeSeries(flags.counter_flag);
}

uint8_t SButton::getClicks() {
  flags.counter_reset = true;
  return last_counter;
}

uint8_t SButton::getHoldClicks() {
  autoTick();
  return last_hold_counter;
}

bool SButton::isStep(uint8_t clicks) {
  autoTick();
  if (clicks == btn_counter && flags.step_flag && reached(millis(), btn_timer, _step_timeout)) {
    // Counted from this call, not from the last period's end: slow
    // polling stretches the period rather than bunching steps.
    btn_timer = millis();
    return true;
  }
  return false;
}

void SButton::resetStates() {
  flags.isPress_f = false;
  flags.isRelease_f = false;
  flags.isOne_f = false;
  flags.isHolded_f = false;
  flags.step_flag = false;
  flags.counter_flag = false;
  last_hold_counter = 0;
  last_counter = 0;
}
