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

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace hosttools {

// Plain C strings throughout: GCC 12 at -O3 takes several std::string forms
// here for overlapping copies (a false -Wrestrict).
inline bool OnPath(const char* tool) {
    const char* path = std::getenv("PATH");
    for (const char* dir = path != nullptr ? path : ""; ; ++dir) {
        const char* end = std::strchr(dir, ':');
        int len = static_cast<int>(end != nullptr ? end - dir : std::strlen(dir));
        char full[4096];
        if (len > 0) std::snprintf(full, sizeof full, "%.*s/%s", len, dir, tool);
        else std::snprintf(full, sizeof full, "./%s", tool);  // an empty entry is the current directory
        if (::access(full, X_OK) == 0) return true;
        if (end == nullptr) return false;
        dir = end;
    }
}

// The first of tools that is not on PATH, or nullptr.
inline const char* FirstMissing(std::initializer_list<const char*> tools) {
    for (const char* t : tools)
        if (!OnPath(t)) return t;
    return nullptr;
}

inline bool Required() {
    const char* v = std::getenv("VOLDEX_REQUIRE_TOOLS");
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

}  // namespace hosttools

// Skips (or, with VOLDEX_REQUIRE_TOOLS, fails) the running test when one of
// the named tools is missing. In a test body or a fixture's SetUp.
#define NEED_TOOLS(...)                                                                       \
    do {                                                                                      \
        const char* missingTool_ = hosttools::FirstMissing({__VA_ARGS__});                    \
        if (missingTool_ != nullptr) {                                                        \
            if (hosttools::Required()) FAIL() << missingTool_ << " not found (VOLDEX_REQUIRE_TOOLS is set)"; \
            GTEST_SKIP() << missingTool_ << " not found";                                     \
        }                                                                                     \
    } while (0)

// What the diskette image helpers (support/DiskImages.h) run.
#define NEED_IMAGE_TOOLS() NEED_TOOLS("mkfs.fat", "mcopy", "mdir", "mattrib", "mmd", "mdel", "mlabel", "minfo", "fsck.fat")
