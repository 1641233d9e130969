#include "shell/Config.h"

#include <sys/stat.h>

#include <cctype>
#include <string>
#include <vector>

#include "catalog/Catalog.h"
#include "catalog/CatalogFile.h"
#include "platform/Dos.h"
#include "platform/RunTime.h"
#include "platform/SafeFile.h"
#include "screen/Console.h"
#include "screen/Screen.h"
#include "screen/Shared.h"
#include "shell/CatalogGuard.h"

namespace {


void CheckCfg(int code, const std::string& place, const std::string& path) {
    if (code != 0) plat::RunError(code, place, path, plat::IoReason(code));
}

constexpr size_t kConfigLimit = 64 * 1024;  // far more than three lines ever need

void WriteConfigFile(const std::string& path, char drive, const std::string& catPath, int maxVolumes) {
    std::string host;
    CheckCfg(plat::HostPathOf(path, host), "ConfigFile", path);
    std::string text = std::string(1, drive) + "\r\n" + catPath + "\r\n" + std::to_string(maxVolumes) + "\r\n";
    CheckCfg(plat::ReplaceFile(host, text), "ConfigFile", path);
}

// A whole number as the run-time's reader takes it: optional blanks, a sign,
// digits. Returns false for anything else.
bool ParseWhole(const std::string& text, long& value) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return false;
    std::string t = text.substr(b, text.find_last_not_of(" \t") - b + 1);
    bool negative = t[0] == '-';
    size_t p = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (p >= t.size() || t.find_first_not_of("0123456789", p) != std::string::npos) return false;
    // Anything of ten digits or more is out of every range asked for here.
    value = t.size() - p > 9 ? 1000000000L : std::stol(t.substr(p));
    if (negative) value = -value;
    return true;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else if (c == '\r') {
            // a carriage return ends the line; a line feed after it is part of the end
            lines.push_back(cur);
            cur.clear();
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == 0x1A) {
            break;  // DOS end-of-file mark
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

uint8_t ReadUpperKey() { return static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(ReadPlainKey()))); }

}  // namespace

void ReadConfiguration(bool writeMissing) {
    StartDrive = plat::CurrentDrive();
    // The start-up directory is the root of C:. Assigned as one character:
    // GCC 12 at -O3 takes the assignment from a literal for an overlapping copy.
    StartDir.assign(1, '\\');

    std::string host, text;
    int code = plat::HostPathOf(kConfigName, host);
    if (code == 0) code = plat::ReadSmallFile(host, kConfigLimit, text);
    // Something there that is no configuration file (a FIFO, a device, a
    // directory, a huge file) is reported, never replaced by the defaults.
    if (code != 0 && code != 2) {
        struct stat st;
        if (::stat(host.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kConfigLimit)))
            CheckCfg(code, "ReadConfiguration", kConfigName);
    }
    if (code == 0) {
        std::vector<std::string> lines = SplitLines(text);
        DiskDrive = !lines.empty() && !lines[0].empty() ? lines[0][0] : StartDrive;
        CatalogPath = lines.size() > 1 ? lines[1].substr(0, 64) : "";
        CatalogPathOrigin = lines.size() > 1 ? std::string(kConfigName) + " line 2" : std::string(kConfigName) + " has no line 2";
        MaxVolumes = kMaxVolumesLimit;
        if (lines.size() > 2 && lines[2].find_first_not_of(" \t") != std::string::npos) {
            long value = 0;
            if (!ParseWhole(lines[2], value))
                plat::RunError(106, "ReadConfiguration", kConfigName, "Invalid numeric format in line 3");
            MaxVolumes = static_cast<int16_t>(value < 0 || value > kMaxVolumesLimit ? kMaxVolumesLimit : value);
        }
    } else {
        DiskDrive = StartDrive;
        CatalogPath = (std::string(1, StartDrive) + ":" + StartDir + "VOLDEX.CAT").substr(0, 64);
        MaxVolumes = kMaxVolumesLimit;
        if (writeMissing) WriteConfigFile(kConfigName, DiskDrive, CatalogPath, kMaxVolumesLimit);
    }
    plat::SelectDrive(DiskDrive);
}

void ChangeConfiguration() {
    ClrScr();
    WriteAt('H', "Change Configuration", 1, 1, 0x0A);
    WriteAt('H', "Current defaults:", 5, 2, TitleAttr);
    WriteAt('H', std::string("Load diskette from Drive: ") + DiskDrive, 5, 4, 0x02);
    WriteAt('H', "Catalog Path\\Name: " + CatalogPath, 5, 6, 0x02);
    WriteAt('H', "Maximum Number of Volumes: " + std::to_string(MaxVolumes), 5, 8, 0x02);

    GotoXY(31, 4);
    uint8_t k;
    do {
        k = ReadUpperKey();
    } while (!((k >= 'A' && k <= 'F') || k == 13));
    ConWrite(std::string(1, static_cast<char>(k)));
    char newDrive = k == 13 ? DiskDrive : static_cast<char>(k);

    GotoXY(24, 6);
    std::string newPath = ReadLine().substr(0, 64);
    if (newPath.empty()) newPath = CatalogPath;

    long newMax = 0;
    for (;;) {
        GotoXY(32, 8);
        std::string answer = ReadLine().substr(0, 4);
        if (answer.empty()) answer = std::to_string(MaxVolumes);
        // A run with a raised index keeps its size on Enter; the file reads
        // anything above 120 as 120 again.
        const long top = MaxVolumes > kMaxVolumesLimit ? MaxVolumes : kMaxVolumesLimit;
        if (ParseWhole(answer, newMax) && newMax >= 1 && newMax <= top) break;
        Beep();
    }

    WriteAt('H', "Save to Configuration file?", 5, 12, 0x0A);
    const bool save = AskYesNo();
    ConWrite(std::string(1, LastKey));
    if (save) {
        std::string path = std::string(1, StartDrive) + ":" + StartDir + kConfigName;
        WriteAt('H', "Saving to " + path, 1, 13, 0x0A);
        WriteConfigFile(path, newDrive, newPath, static_cast<int>(newMax));
    }
    plat::SelectDrive(newDrive);
    DiskDrive = newDrive;
    const bool moved = newPath != CatalogPath;
    CatalogPath = newPath;
    if (moved) {
        CatalogPathOrigin = "typed in Change Configuration";
        ClaimCatalog(false);  // one writer per catalogue, also for the new one
    }
}
