// A machine without a terminal, for tests: keys come from a script, the grid
// can be read at any point of it, tones and pauses are recorded, the clock
// and the display kind are set by the test.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Backend.h"

namespace plat {

// Thrown when the program waits for a key after the script's last one.
struct ScriptEnded {};

class HeadlessMachine : public Backend {
public:
    using Check = std::function<void(const DisplayState&)>;

    // Script steps, taken in order as the program asks for keys.
    HeadlessMachine& Type(const std::string& keys);  // each byte one key
    HeadlessMachine& Key(uint8_t ch);
    HeadlessMachine& Ext(uint8_t scan);              // an extended key
    // A key that is already waiting when the program asks whether one is.
    HeadlessMachine& Ahead(uint8_t ch, uint8_t scan = 0);
    // Runs when the program next waits for a key, on the grid it shows then.
    HeadlessMachine& Then(Check check);
    // The terminal goes away at the next key wait: the wait throws HangUp
    // with this signal, as the terminal backend does after SIGHUP.
    HeadlessMachine& HangUpAt(int signal);

    void Present(const DisplayState& display) override;
    KeyEvent WaitKey() override;
    bool KeyWaiting() override;
    void Tone(int hz, int ms) override { Tones.emplace_back(hz, ms); }
    void Delay(int ms) override { Delays.push_back(ms); }
    CivilDate Today() override { return Date; }
    bool Monochrome() override { return Mono; }
    void Restore() override { Restored = true; }
    void SetTitle(const std::string& title) override { Titles.push_back(title); }

    CivilDate Date{1988, 3, 7};
    bool Mono = false;
    bool Restored = false;
    std::vector<std::pair<int, int>> Tones;  // (Hz, ms)
    std::vector<int> Delays;
    std::vector<DisplayState> Waits;         // the grid at every key wait
    std::vector<std::string> Titles;         // every window title set, in order
    size_t KeysRead = 0;

private:
    struct Step {
        bool IsCheck;
        KeyEvent Key;
        bool Ahead;
        Check Fn;
        int Signal = 0;  // a hang-up instead of a key
    };
    void RunChecks();
    std::deque<Step> steps_;
    DisplayState last_{};
};

// Text of a row (or part of it), and of the whole grid.
std::string RowText(const DisplayState& d, int row, int col = 1, int len = kCols);
std::string ScreenText(const DisplayState& d);  // all 25 rows, one line each

}  // namespace plat
