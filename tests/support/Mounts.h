// A small tmpfs mounted for one test (root only), taken away again after it.
// Tests that need one skip themselves where mounting is not allowed.
#pragma once
#include <sys/mount.h>
#include <sys/stat.h>

#include <string>

struct TmpfsMount {
    std::string Where;
    bool Mounted = false;

    TmpfsMount(const std::string& where, const std::string& options) : Where(where) {
        ::mkdir(where.c_str(), 0755);
        Mounted = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~TmpfsMount() {
        if (Mounted) ::umount2(Where.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool MakeReadOnly() {
        return ::mount(nullptr, Where.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
};
