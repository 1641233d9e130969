// The machine on a real terminal, through ncursesw: the grid shown at the
// top-left of the terminal, keys translated to DOS key codes, the bell for
// the speaker, the local clock.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "platform/Backend.h"

namespace plat {

class TerminalMachine : public Backend {
public:
    TerminalMachine();
    ~TerminalMachine() override;
    // Takes over the terminal; false (with a reason) when there is none.
    bool Start(std::string& reason);

    void Present(const DisplayState& display) override;
    KeyEvent WaitKey() override;
    bool KeyWaiting() override;
    void Tone(int hz, int ms) override;
    void Delay(int ms) override;
    CivilDate Today() override;
    bool Monochrome() override;
    void Restore() override;

    // Bytes written to the terminal so far (screen updates, bell, cursor
    // shape, the closing line).
    size_t BytesSent() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace plat
