// Debounced push-button on one GPIO pin: press, release, click, hold, steps
// while held, and finished click series (single, double, triple, any count).
//
// A polled state machine. Call tick() often (every pass of the main loop), or
// leave the tick mode at AUTO and let every query except getClicks and
// resetStates tick first. Time comes from millis(); every interval is
// measured as a 32-bit unsigned difference, so the millisecond counter's wrap
// after 2^32 ms changes nothing.
//
// With the defaults (debounce 60, hold 500, series end 500, step 400 ms):
//   - a press registers on the first tick that is 60 ms or more after the
//     first pressed reading; a released reading before that restarts it;
//   - a release is taken at once (no debounce on release);
//   - a press still down 500 ms after its first reading becomes a hold: no
//     click, and steps follow every 400 ms while it stays down;
//   - 500 ms after the last release, with the button up, the series of clicks
//     is finished; a series query takes it and the next tick forgets it.
// Each event is one flag: two events of a kind before their query read as one.
// Counts wrap from 255 to 0; a press is seen only if two ticks at least the
// debounce interval apart fall into it.
#ifndef TAMSEL_SBUTTON_H
#define TAMSEL_SBUTTON_H

#include <cstdint>

#include "STM32.h"

#define BTN_NO_PIN -1

// type: how the button is wired.
#define HIGH_PULL 0   // to ground; the pin gets the internal pull-up
#define LOW_PULL 1    // to the supply; the pin gets the internal pull-down
// dir: the contact.
#define NORM_OPEN 0   // normally open
#define NORM_CLOSE 1  // normally closed: the logical state is inverted
// Tick mode.
#define MANUAL 0      // queries only look at the state
#define AUTO 1        // queries tick first

// One bit each, so the whole machine's flags fit in two bytes.
struct SButtonFlags {
    bool btn_deb : 1;        // debounce interval running after a pressed reading
    bool hold_flag : 1;      // the current press has become a hold
    bool counter_flag : 1;   // a finished series waits in last_counter
    bool isHolded_f : 1;     // event: a hold began
    bool isRelease_f : 1;    // event: released
    bool isPress_f : 1;      // event: debounced press
    bool step_flag : 1;      // held and still down
    bool oneClick_f : 1;     // the current press can still become a click
    bool isOne_f : 1;        // event: a click
    bool inv_state : 1;      // NORM_CLOSE
    bool mode : 1;           // a tick(bool) is in progress
    bool type : 1;           // LOW_PULL
    bool tickMode : 1;       // AUTO
    bool noPin : 1;          // take no pin reading
    bool counter_reset : 1;  // the finished series was taken; forget it next tick
};

class SButton {
public:
    // Configures the pin as an input with the pull that `type` calls for
    // (HIGH_PULL: pull-up, LOW_PULL: pull-down); `dir` is NORM_OPEN or
    // NORM_CLOSE. Starts in AUTO tick mode.
    SButton(GPIO_TypeDef *GPIOx, uint16_t GPIO_PIN, bool type, bool dir);

    // Settings only store their argument.
    void setDebounce(uint16_t debounce);
    void setTimeout(uint16_t new_timeout);
    void setClickTimeout(uint16_t new_timeout);
    void setStepTimeout(uint16_t step_timeout);
    // Inverts (NORM_CLOSE) or not the logical state; the pull stays as built.
    void setDirection(bool dir);
    void setTickMode(bool tickMode);

    // Reads the pin and advances the machine.
    void tick();
    // Advances with a state given by the caller (true = pressed, unless the
    // direction is NORM_CLOSE); the pin and its pull are not looked at. Use
    // it with the MANUAL tick mode, or every query reads the pin again.
    void tick(bool state);

    // Events: true once, then cleared.
    bool isPress();
    bool isRelease();
    bool isClick();    // a press released before it became a hold
    bool isHolded();   // a hold began
    // Levels.
    bool isHold();     // held and still down
    bool state();      // the raw logical state, bounces included
    // Finished series: a true answer takes the series, the next tick forgets it.
    bool isSingle();
    bool isDouble();
    bool isTriple();
    bool hasClicks();
    // Does not tick, so it still sees a series that a query just took; takes
    // the series too.
    uint8_t getClicks();
    // Clicks made just before the last hold.
    uint8_t getHoldClicks();
    // True once per step period while a hold that followed `clicks` clicks
    // is down; the next period counts from this call.
    bool isStep(uint8_t clicks);

    // Clears the pending events, the held level and the finished series.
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
