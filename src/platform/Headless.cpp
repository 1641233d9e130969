#include "platform/Headless.h"

#include "platform/RunTime.h"

namespace plat {

HeadlessMachine& HeadlessMachine::Type(const std::string& keys) {
    for (unsigned char c : keys) Key(c);
    return *this;
}

HeadlessMachine& HeadlessMachine::Key(uint8_t ch) {
    steps_.push_back({false, {ch, 0}, false, {}});
    return *this;
}

HeadlessMachine& HeadlessMachine::Ext(uint8_t scan) {
    steps_.push_back({false, {0, scan}, false, {}});
    return *this;
}

HeadlessMachine& HeadlessMachine::Ahead(uint8_t ch, uint8_t scan) {
    steps_.push_back({false, {ch, scan}, true, {}});
    return *this;
}

HeadlessMachine& HeadlessMachine::Then(Check check) {
    steps_.push_back({true, {}, false, std::move(check)});
    return *this;
}

HeadlessMachine& HeadlessMachine::HangUpAt(int signal) {
    steps_.push_back({false, {0, 0}, false, {}, signal});
    return *this;
}

void HeadlessMachine::Present(const DisplayState& display) { last_ = display; }

void HeadlessMachine::RunChecks() {
    while (!steps_.empty() && steps_.front().IsCheck) {
        Check fn = std::move(steps_.front().Fn);
        steps_.pop_front();
        fn(last_);
    }
}

KeyEvent HeadlessMachine::WaitKey() {
    Waits.push_back(last_);
    RunChecks();
    if (steps_.empty()) throw ScriptEnded{};
    KeyEvent k = steps_.front().Key;
    int signal = steps_.front().Signal;
    steps_.pop_front();
    if (signal != 0) throw HangUp{signal};
    ++KeysRead;
    return k;
}

bool HeadlessMachine::KeyWaiting() {
    for (const Step& s : steps_)
        if (!s.IsCheck) return s.Ahead;
    return false;
}

std::string RowText(const DisplayState& d, int row, int col, int len) {
    std::string s;
    for (int c = col; c < col + len && c <= kCols; ++c) s += static_cast<char>(CharAt(d, c, row));
    return s;
}

std::string ScreenText(const DisplayState& d) {
    std::string s;
    for (int r = 1; r <= kRows; ++r) s += RowText(d, r) + "\n";
    return s;
}

}  // namespace plat
