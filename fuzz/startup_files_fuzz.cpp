// The start-up files from one input: VOLDEX.CFG, VOLDEX.DRV and the
// catalogue. The whole program runs on them headless through the load, both
// sorts, the volume list, the browse and the save, and ends with X. A saved
// catalogue is then loaded and saved again by a second run, which must keep
// it: the same volume rows in meaning, the entry rows byte for byte.
//
// Input: one flags byte (bit 0: a VOLDEX.CFG, bit 1: a VOLDEX.DRV), the
// lengths of the two files as little-endian 16-bit words, the two files, and
// the rest is the catalogue at the configured path (VOLDEX.CAT by default).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "catalog/Catalog.h"
#include "catalog/CatalogFile.h"
#include "catalog/ConfigValues.h"
#include "platform/Backend.h"
#include "platform/Display.h"
#include "platform/Headless.h"
#include "shell/Program.h"

namespace {

namespace fs = std::filesystem;

struct TooManyKeys {};

// A user who reads the screen: menu commands from a plan, a few keys inside
// each list, a space for every "Hit any key", Enter at the too-big warning,
// Y at the exit question.
class Driver : public plat::Backend {
public:
    explicit Driver(std::string plan) : plan_(std::move(plan)) {}
    bool Saved = false;

    void Present(const plat::DisplayState& d) override { screen_ = d; }
    plat::KeyEvent WaitKey() override {
        if (++waits_ > 400) throw TooManyKeys{};
        const std::string row24 = plat::RowText(screen_, 24), row25 = plat::RowText(screen_, 25);
        if (row25.compare(19, 23, "Hit any key to continue") == 0) {
            if (row24.find(" entries saved, ") != std::string::npos) Saved = true;
            return {' ', 0};
        }
        if (row25.compare(0, 20, "Do you want to Save?") == 0) return {'Y', 0};
        const std::string all = plat::ScreenText(screen_);
        if (all.find("This catalog is too big for memory.") != std::string::npos) return {13, 0};
        if (plat::RowText(screen_, 19, 20, 10) == "Selection:") {
            follow_.clear();
            char c = next_ < plan_.size() ? plan_[next_++] : 'X';
            if (c == 'W') follow_ = {{'L', 0}, {'S', 0}, {0, 0x51}, {0, 0x47}, {27, 0}};
            if (c == 'B') follow_ = {{0, 0x51}, {0, 0x4F}, {0, 0x49}, {27, 0}};
            return {static_cast<uint8_t>(c), 0};
        }
        if (!follow_.empty()) {
            plat::KeyEvent k = follow_.front();
            follow_.erase(follow_.begin());
            return k;
        }
        return {27, 0};
    }
    bool KeyWaiting() override { return false; }
    void Tone(int, int) override {}
    void Delay(int) override {}
    plat::CivilDate Today() override { return {1990, 6, 15}; }
    bool Monochrome() override { return false; }
    void Restore() override {}

private:
    std::string plan_;
    size_t next_ = 0;
    std::vector<plat::KeyEvent> follow_;
    plat::DisplayState screen_{};
    int waits_ = 0;
};

std::string ReadAll(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Bindings that could reach the host outside the test's directory (an
// absolute path, a climb with "..") are left out: the program must stay in
// its drives, but the fuzzer must not wander the host either.
std::string TameDriveTable(const std::string& text) {
    std::string out, line;
    std::istringstream in(text);
    while (std::getline(in, line))
        if (line.find('/') == std::string::npos && line.find("..") == std::string::npos) out += line + "\n";
    return out;
}

// The meaning of a saved catalogue: its volume rows' label, free space and
// date, then every entry row as it stands.
std::string Meaning(const std::string& file) {
    std::string out;
    size_t at = 0;
    bool separator = false;
    auto str = [&](size_t off, size_t max) {
        size_t len = static_cast<unsigned char>(file[off]);
        return file.substr(off + 1, len < max ? len : max);
    };
    for (; at + 76 <= file.size() && !separator; at += 76) {
        separator = str(at, 11) == "End.Vols...";
        if (!separator) out += str(at, 11) + "|" + str(at + 12, 11) + "|" + file.substr(at + 30, 2) + "\n";
    }
    return out + "--\n" + file.substr(at);
}

struct Bench {
    std::string Dir;
    Bench() {
        char tmpl[] = "/tmp/voldex-startfuzz-XXXXXX";
        Dir = ::mkdtemp(tmpl);
    }
    void Clear() const {
        std::error_code ec;
        for (auto& e : fs::directory_iterator(Dir, ec)) fs::remove_all(e.path(), ec);
    }
    // Runs the program; true when it ended in order having saved.
    bool Run(const std::string& plan) const {
        Driver driver(plan);
        RunOptions options;
        options.StartDir = Dir;
        int code = -1;
        try {
            code = RunVoldex(driver, options);
        } catch (const TooManyKeys&) {
            return false;
        }
        return code == 0 && driver.Saved;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Bench bench;
    if (size < 5) return 0;
    std::string in(reinterpret_cast<const char*>(data), size);
    const unsigned flags = static_cast<unsigned char>(in[0]);
    size_t cfgLen = static_cast<unsigned char>(in[1]) | static_cast<size_t>(static_cast<unsigned char>(in[2])) << 8;
    size_t drvLen = static_cast<unsigned char>(in[3]) | static_cast<size_t>(static_cast<unsigned char>(in[4])) << 8;
    size_t at = 5;
    cfgLen = std::min(cfgLen, size - at);
    const std::string cfg = in.substr(at, cfgLen);
    at += cfgLen;
    drvLen = std::min(drvLen, size - at);
    const std::string drv = in.substr(at, drvLen);
    at += drvLen;
    const std::string cat = in.substr(at);

    bench.Clear();
    if (flags & 1) std::ofstream(bench.Dir + "/VOLDEX.CFG", std::ios::binary) << cfg;
    std::ofstream(bench.Dir + "/VOLDEX.DRV", std::ios::binary) << TameDriveTable(flags & 2 ? drv : "A: A.IMG\n");
    std::ofstream(bench.Dir + "/VOLDEX.CAT", std::ios::binary) << cat;

    if (!bench.Run("NVWBS")) return 0;
    std::string host;
    if (CatalogHostPath(CatalogPath, host) != 0) return 0;
    const std::string first = ReadAll(host);
    // The saved file, loaded and saved once more, stays what it was.
    if (!bench.Run("S")) {
        std::fprintf(stderr, "the second run could not save what the first one saved\n");
        abort();
    }
    const std::string second = ReadAll(host);
    if (second.size() != first.size() || Meaning(second) != Meaning(first)) {
        std::fprintf(stderr, "saving the saved catalogue changed it (%zu bytes, then %zu)\n", first.size(),
                     second.size());
        abort();
    }
    return 0;
}
