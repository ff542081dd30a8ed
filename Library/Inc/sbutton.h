/// @file
/// Debounced push-button on one GPIO pin: press, release, click, hold, steps
/// while held, and finished click series (single, double, triple, any count).
///
/// A polled state machine. Call tick() often (every pass of the main loop), or
/// leave the tick mode at AUTO and let every query except getClicks and
/// resetStates tick first. Time comes from millis(); every interval is
/// measured as a 32-bit unsigned difference, so the millisecond counter's wrap
/// after 2^32 ms changes nothing.
///
/// With the defaults (debounce 60, hold 500, series end 500, step 400 ms):
///   - a press registers on the first tick that is 60 ms or more after the
///     first pressed reading; a released reading before that restarts it;
///   - a release is taken at once (no debounce on release);
///   - a press still down 500 ms after its first reading becomes a hold: no
///     click, and steps follow every 400 ms while it stays down;
///   - 500 ms after the last release, with the button up, the series of clicks
///     is finished; a series query takes it and the next tick forgets it.
/// Each event is one flag: two events of a kind before their query read as one.
/// Counts wrap from 255 to 0; a press is seen only if two ticks at least the
/// debounce interval apart fall into it.
#ifndef TAMSEL_SBUTTON_H
#define TAMSEL_SBUTTON_H

#include <cstdint>

#include "STM32.h"

/// Kept for source compatibility: no operation of SButton takes it; the
/// constructor always configures the pin it is given.
#define BTN_NO_PIN -1

// type: how the button is wired.
#define HIGH_PULL 0  ///< type: to ground; the pin gets the internal pull-up
#define LOW_PULL 1   ///< type: to the supply; the pin gets the internal pull-down
// dir: the contact.
#define NORM_OPEN 0   ///< dir: normally open
#define NORM_CLOSE 1  ///< dir: normally closed; the logical state is inverted
// Tick mode.
#define MANUAL 0  ///< tick mode: queries only look at the state
#define AUTO 1    ///< tick mode: queries tick first

/// The state machine's flags, one bit each, so that they fit in two bytes.
/// Public only as the type of SButton's member; nothing outside SButton
/// reads or writes them.
struct SButtonFlags {
  bool btn_deb : 1;        ///< debounce interval running after a pressed reading
  bool hold_flag : 1;      ///< the current press has become a hold
  bool counter_flag : 1;   ///< a finished series waits in last_counter
  bool isHolded_f : 1;     ///< event: a hold began
  bool isRelease_f : 1;    ///< event: released
  bool isPress_f : 1;      ///< event: debounced press
  bool step_flag : 1;      ///< held and still down
  bool oneClick_f : 1;     ///< the current press can still become a click
  bool isOne_f : 1;        ///< event: a click
  bool inv_state : 1;      ///< NORM_CLOSE
  bool mode : 1;           ///< a tick(bool) is in progress
  bool type : 1;           ///< LOW_PULL
  bool tickMode : 1;       ///< AUTO
  bool noPin : 1;          ///< take no pin reading (nothing sets it)
  bool counter_reset : 1;  ///< the finished series was taken; forget it next tick
};

/// One debounced push-button, polled; see sbutton.h for the machine.
class SButton {
 public:
  /// Configures the pin as an input with the pull that `type` calls for,
  /// by _SetPin (its latch is preset from the GPIO layer's initial-level
  /// setting). Starts in AUTO tick mode with the default intervals
  /// (debounce 60, hold 500, series end 500, step 400 ms) and no event.
  /// @param GPIO_PIN the mask of one pin.
  /// @param type     HIGH_PULL (pull-up) or LOW_PULL (pull-down).
  /// @param dir      NORM_OPEN or NORM_CLOSE.
  SButton(GPIO_TypeDef *GPIOx, uint16_t GPIO_PIN, bool type, bool dir);

  /// Debounce interval in ms (default 60); stores its argument, which the
  /// next tick uses. With 0 a press registers on its second pressed tick.
  void setDebounce(uint16_t debounce);
  /// Hold time in ms (default 500): a press still down this long after its
  /// first pressed reading becomes a hold. Stores its argument.
  void setTimeout(uint16_t new_timeout);
  /// Series end in ms (default 500): the button up this long after the
  /// last release finishes the click series. Stores its argument.
  void setClickTimeout(uint16_t new_timeout);
  /// Step period in ms (default 400) while held. Stores its argument.
  void setStepTimeout(uint16_t step_timeout);
  /// Inverts (NORM_CLOSE) or not the logical state; the pull stays as built.
  void setDirection(bool dir);
  /// MANUAL (false) or AUTO (true): whether the queries tick first.
  void setTickMode(bool tickMode);

  /// Reads the pin and advances the machine, taking millis() once.
  void tick();
  /// Advances with a state given by the caller (true = pressed, unless the
  /// direction is NORM_CLOSE); the pin and its pull are not looked at. Use
  /// it with the MANUAL tick mode, or every query reads the pin again.
  void tick(bool state);

  /// Event: true once per debounced press, then cleared.
  bool isPress();
  /// Event: true once per release of a registered press, then cleared.
  bool isRelease();
  /// Event: a press released before it became a hold; true once.
  bool isClick();
  /// Event: a press has become a hold; true once.
  bool isHolded();
  /// Level: held and still down, from the hold until the release.
  bool isHold();
  /// Level: the logical state of the last reading (pressed is true),
  /// bounces included.
  bool state();
  /// A finished series of exactly one click; a true answer takes the
  /// series, and the next tick forgets it.
  bool isSingle();
  /// A finished series of exactly two clicks; taken as by isSingle.
  bool isDouble();
  /// A finished series of exactly three clicks; taken as by isSingle.
  bool isTriple();
  /// A finished series of any count; taken as by isSingle.
  bool hasClicks();
  /// The clicks of the finished series, 0 when there is none. Does not
  /// tick, so it still sees a series that a query just took; takes the
  /// series too.
  uint8_t getClicks();
  /// Clicks made just before the last hold, kept until the next hold or
  /// resetStates.
  uint8_t getHoldClicks();
  /// True once per step period while a hold that followed `clicks` clicks
  /// is down; the next period counts from this call, so slow polling
  /// stretches the period rather than bunching steps.
  bool isStep(uint8_t clicks);

  /// Clears the pending events, the held level (steps stop until the next
  /// hold), the finished series and the hold clicks. A press in progress
  /// goes on being tracked.
  void resetStates();

 private:
  void autoTick();
  bool takeSeries(bool found);

  GPIO_TypeDef *_GPIOx_IN;
  uint16_t _GPIO_Pin_IN;
  SButtonFlags flags;
  uint16_t _debounce;
  uint16_t _timeout;
  uint16_t _click_timeout;
  uint16_t _step_timeout;
  uint8_t btn_counter;
  uint8_t last_counter;
  uint8_t last_hold_counter;
  uint32_t btn_timer;
  bool btn_state;
  bool btn_flag;
};

#endif
