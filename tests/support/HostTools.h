// Host tools the tests take their fixtures and judgements from (mkfs.fat,
// mtools, fsck.fat, arc, tmux, dsktrans). A test that needs one that is not on
// PATH skips, naming it; with VOLDEX_REQUIRE_TOOLS set (CI sets it) it fails
// instead, so a suite cannot go green by skipping.
//
//   TEST(Update, Something) {
//       NEED_IMAGE_TOOLS();
//       NEED_TOOLS("arc");
//       ...
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

namespace hosttools {

inline bool OnPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    size_t from = 0;
    while (from <= dirs.size()) {
        size_t to = dirs.find(':', from);
        if (to == std::string::npos) to = dirs.size();
        std::string dir = dirs.substr(from, to - from);
        if (dir.empty()) dir = ".";
        if (::access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
        from = to + 1;
    }
    return false;
}

// The first of tools that is not on PATH, or "".
inline std::string FirstMissing(std::initializer_list<const char*> tools) {
    for (const char* t : tools)
        if (!OnPath(t)) return t;
    return "";
}

inline bool Required() {
    const char* v = std::getenv("VOLDEX_REQUIRE_TOOLS");
    return v != nullptr && *v != '\0' && std::string(v) != "0";
}

}  // namespace hosttools

// Skips (or, with VOLDEX_REQUIRE_TOOLS, fails) the running test when one of
// the named tools is missing. In a test body or a fixture's SetUp.
#define NEED_TOOLS(...)                                                                       \
    do {                                                                                      \
        const std::string missingTool_ = hosttools::FirstMissing({__VA_ARGS__});              \
        if (!missingTool_.empty()) {                                                          \
            if (hosttools::Required()) FAIL() << missingTool_ << " not found (VOLDEX_REQUIRE_TOOLS is set)"; \
            GTEST_SKIP() << missingTool_ << " not found";                                     \
        }                                                                                     \
    } while (0)

// What the diskette image helpers (support/DiskImages.h) run.
#define NEED_IMAGE_TOOLS() NEED_TOOLS("mkfs.fat", "mcopy", "mdir", "mattrib", "mmd", "mdel", "mlabel", "minfo", "fsck.fat")
