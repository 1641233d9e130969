// A fresh temporary directory for one test, removed afterwards.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <stdlib.h>

// The bytes of a host file (empty when it cannot be read).
inline std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct TempDir {
    std::filesystem::path Path;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "voldex-test-XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        Path = made != nullptr ? made : tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& name) const { return (Path / name).string(); }
    std::string Str() const { return Path.string(); }

    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(Path / name, std::ios::binary);
        out << bytes;
    }
    std::string Read(const std::string& name) const { return ReadFileBytes(Path / name); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Path / name); }
};
