// Text that came from a file, made safe to show on a terminal outside the
// program's grid (messages before and after the full screen, stderr).
#pragma once
#include <string>

namespace plat {

// Control characters (C0 with tab and line ends, DEL, the C1 range) and
// bytes that are not UTF-8 are shown as \xHH; DOS paths keep their plain
// backslashes (C:\TEMP stays C:\TEMP). Printable UTF-8 passes unchanged, so
// host paths with accented names stay readable. What comes out is printable
// text, so escaping it again changes nothing: each layer may escape what it
// shows without knowing what was escaped below.
std::string EscapeControls(const std::string& text);

}  // namespace plat
