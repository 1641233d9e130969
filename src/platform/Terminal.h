// The machine on a real terminal, through ncursesw: the grid shown in the
// middle of the terminal, keys translated to DOS key codes, the bell for the
// speaker, the local clock. The bytes of each frame come from the screen
// writer; the signal guard keeps the terminal usable.
//
// After SIGHUP, SIGTERM, a terminal that has gone away, or Ctrl+C while the
// terminal is too small, the terminal is restored and the next call throws
// plat::HangUp. While the program works without reading a key, the last
// whole screen operation's grid is shown after 100 ms.
#pragma once
#include <memory>
#include <string>

#include "platform/Backend.h"

namespace plat {

class TerminalMachine : public Backend {
public:
    TerminalMachine();
    ~TerminalMachine() override;
    // Takes over the terminal; false (with a reason) when there is none or it
    // cannot place the cursor. Nothing is written to it then.
    bool Start(std::string& reason);

    void Present(const DisplayState& display) override;
    KeyEvent WaitKey() override;
    bool KeyWaiting() override;
    void Tone(int hz, int ms) override;
    void Delay(int ms) override;
    CivilDate Today() override;
    bool Monochrome() override;
    void Restore() override;
    void SetTitle(const std::string& title) override;

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace plat
