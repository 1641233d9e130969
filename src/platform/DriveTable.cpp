#include "platform/DriveTable.h"

#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/Dos.h"

namespace plat {

namespace {

std::string gStartDir;     // host path of C:, ends without '/'
std::string gBinding[26];  // host paths; empty = unbound
std::string gPrinterPath;

const char* kDefaultTable =
    "# VOLDEX drive table: which host path stands behind each DOS drive letter.\n"
    "# One binding a line, \"X: path\"; # starts a comment. A path may be a\n"
    "# diskette image (.img, .ima, .vfd), a block device such as a USB floppy\n"
    "# drive (/dev/sdX) or a host directory; relative paths are relative to this\n"
    "# directory. C: is always this directory and cannot be rebound. A drive\n"
    "# whose image or directory is missing reads as a drive with no diskette.\n"
    "# LPT1: names the file or device that printed listings are appended to.\n"
    "A: A.IMG\n"
    "LPT1: LPT1.PRN\n";

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string Absolute(const std::string& p) {
    if (!p.empty() && p[0] == '/') return p;
    return gStartDir + "/" + p;
}

bool IsDirectory(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string InitDrives(const std::string& startDir) {
    gStartDir = startDir;
    while (gStartDir.size() > 1 && gStartDir.back() == '/') gStartDir.pop_back();
    for (auto& b : gBinding) b.clear();
    gBinding['C' - 'A'] = gStartDir;
    gPrinterPath = gStartDir + "/LPT1.PRN";
    SelectDrive('C');

    std::string tablePath = gStartDir + "/" + kDriveTableName;
    std::ifstream in(tablePath);
    std::string text;
    if (!in) {
        std::ofstream out(tablePath);
        out << kDefaultTable;
        if (!out) return std::string(kDriveTableName) + ": cannot be created in " + gStartDir;
        text = kDefaultTable;
    } else {
        std::stringstream ss;
        ss << in.rdbuf();
        text = ss.str();
    }
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::string t = Trim(line.substr(0, line.find('#')));
        if (t.empty()) continue;
        std::string where = std::string(kDriveTableName) + " line " + std::to_string(number) + ": ";
        size_t colon = t.find(':');
        if (colon == std::string::npos) return where + "expected \"X: path\", found \"" + t + "\"";
        std::string name = t.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string target = Trim(t.substr(colon + 1));
        if (target.empty()) return where + "no path after \"" + name + ":\"";
        if (name == "LPT1") {
            gPrinterPath = Absolute(target);
        } else if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') {
            if (name[0] == 'C') return where + "C: is always the start-up directory";
            gBinding[name[0] - 'A'] = Absolute(target);
        } else {
            return where + "unknown drive \"" + name + ":\" (A: to Z: or LPT1:)";
        }
    }
    return "";
}

const std::string& StartHostDir() { return gStartDir; }

DriveKind KindOfDrive(char letter) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (letter < 'A' || letter > 'Z') return DriveKind::Unbound;
    if (letter == 'C') return DriveKind::HostDir;
    const std::string& b = gBinding[letter - 'A'];
    if (b.empty()) return DriveKind::Unbound;
    return IsDirectory(b) ? DriveKind::HostDir : DriveKind::Diskette;
}

std::string DriveHostPath(char letter) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (letter < 'A' || letter > 'Z') return "";
    return gBinding[letter - 'A'];
}

std::string PrinterHostPath() { return gPrinterPath; }

}  // namespace plat
