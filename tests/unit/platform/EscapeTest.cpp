// Text from files shown outside the grid: nothing in it reaches the terminal
// as a control.
#include "platform/Escape.h"

#include <gtest/gtest.h>

TEST(EscapeControls, ControlsAreShownAndTextStays) {
    struct Case {
        std::string In, Want;
    };
    const Case cases[] = {
        {"C:\\TEMP\\NEW.CAT", "C:\\TEMP\\NEW.CAT"},                  // DOS paths keep their backslashes
        {"A: \x1b]0;owned\x07 x", "A: \\x1B]0;owned\\x07 x"},        // a title-setting sequence
        {"line\r\nnext\ttab\x7f", "line\\x0D\\x0Anext\\x09tab\\x7F"},
        {std::string("nul\0in", 6), "nul\\x00in"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},   // UTF-8 passes
        {"\xc2\x9b" "2J", "\\xC2\\x9B2J"},                           // C1 CSI in UTF-8
        {"\x9b" "2J", "\\x9B2J"},                                    // a raw 8-bit CSI
        {"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80", "\\xC0\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80"},  // overlong, surrogate, too high
        {"ab\xe2\x80\xae" "cd", "ab\\xE2\\x80\\xAEcd"},              // right-to-left override
        {"cut \xe2\x82", "cut \\xE2\\x82"},                          // a sequence cut short
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::EscapeControls(c.In), c.Want) << c.Want;
        EXPECT_EQ(plat::EscapeControls(c.Want), c.Want) << "escaped twice: " << c.Want;
    }
}
