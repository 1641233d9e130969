// What the program needs of the machine it runs on: a place to show the grid,
// a keyboard that speaks DOS key codes, a speaker, a clock and the display
// probe. The terminal backend and the headless test backend implement it.
#pragma once
#include <cstdint>
#include <string>

#include "platform/Display.h"

namespace plat {

// One key as the PC's keyboard service delivers it: a character, or for an
// extended key a zero character and the scan code.
struct KeyEvent {
    uint8_t Ch;
    uint8_t Scan;
};

struct CivilDate {
    int Year;
    int Month;
    int Day;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Shows the grid; called whenever the program waits for a key or pauses.
    virtual void Present(const DisplayState& display) = 0;
    // Blocks until a key arrives.
    virtual KeyEvent WaitKey() = 0;
    virtual bool KeyWaiting() = 0;
    virtual void Tone(int hz, int ms) = 0;
    virtual void Delay(int ms) = 0;
    virtual CivilDate Today() = 0;
    // True for a monochrome text display (video mode 7).
    virtual bool Monochrome() = 0;
    // Gives the terminal back as it was found, with waiting input drained.
    virtual void Restore() = 0;
    // The window title (UTF-8), where the terminal has one; outside the grid.
    virtual void SetTitle(const std::string& title) { (void)title; }
};

// The backend the program runs on; set by the program entry for one run.
Backend& Machine();
void AttachMachine(Backend* backend);

}  // namespace plat
