/*
 * Holds the host paths bound to the 26 drive letters and the printer path, as state shared by all
 * the functions here. InitDrives clears that state, reads the table text (or takes the default)
 * and parses it line by line into lists of images. The lookups then answer from those lists, and a
 * swap just moves an index, so no drive object is touched here. InitDrives has to run before the
 * rest, because relative paths are joined to the start-up directory it sets.
 */
#include "platform/DriveTable.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/Backend.h"
#include "platform/Dos.h"
#include "platform/DosError.h"
#include "platform/Escape.h"
#include "platform/RunTime.h"
#include "platform/SafeFile.h"

namespace plat {

namespace {

struct Binding {
    std::vector<std::string> Images;  // host paths; none = unbound
    // Index into Images of the one now in the drive. It means something only while Images is not
    // empty, so readers test that first.
    size_t Current = 0;
};

std::string gStartDir;  // host path of C:, ends without '/'
// Indexed by letter - 'A'. InitDrives puts the start-up directory in the slot of C:, and both
// ParseTable and BindDrive refuse to replace it.
Binding gBinding[26];
std::string gPrinterPath;

// Also parsed as it stands when the file is missing, so it has to stay valid input for ParseTable.
const char* kDefaultTable =
    "# VOLDEX drive table: which host path stands behind each DOS drive letter.\n"
    "# One binding a line, \"X: path\"; # starts a comment. A path may be a\n"
    "# diskette image (.img, .ima, .vfd), a block device such as a USB floppy\n"
    "# drive (/dev/sdX) or a host directory; relative paths are relative to this\n"
    "# directory. C: is always this directory and cannot be rebound. A drive\n"
    "# whose image or directory is missing reads as a drive with no diskette.\n"
    "# A drive may hold a swap list: several images (\"A: disk1.img disk2.img\",\n"
    "# a name with blanks in double quotes) or a pattern (\"A: sets/game-*.img\",\n"
    "# in name order). Ctrl+F4 puts the next image of the list in the drive.\n"
    "# LPT1: names the file or device that printed listings are appended to.\n"
    "A: A.IMG\n"
    "LPT1: LPT1.PRN\n";

// "\r" is among the blanks because getline leaves it at the end of a line from a table with DOS
// line ends. An all-blank string gives "".
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Joins text and nothing more: "A.IMG" under /home/v gives "/home/v/A.IMG", whether or not it
// exists, and ".." stays in the path.
std::string Absolute(const std::string& p) {
    if (!p.empty() && p[0] == '/') return p;
    return gStartDir + "/" + p;
}

bool IsDirectory(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

std::string TooLong() {
    return std::string(kDriveTableName) + ": longer than " + std::to_string(kMaxDriveTableBytes / 1024) +
           " KB; a drive table is a short text file";
}

// Writes the default table where there is none; never over one made meanwhile,
// and never leaving a partial one behind.
std::string WriteDefaultTable(const std::string& path) {
    // With O_EXCL a valid descriptor proves that this call created the file, which is what
    // entitles the unlink below to remove it.
    int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    int error = out < 0 ? errno : 0;
    const size_t len = std::strlen(kDefaultTable);
    for (size_t done = 0; error == 0 && done < len;) {
        ssize_t n = ::write(out, kDefaultTable + done, len - done);  // a short write leaves errno unset: write again
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        else done += static_cast<size_t>(n);
    }
    // A write error may surface only at close, so that counts as a failure too. An earlier error
    // is kept, being the first cause.
    if (out >= 0 && ::close(out) != 0 && error == 0) error = errno;
    if (out >= 0 && error != 0) ::unlink(path.c_str());
    if (error != 0)
        return "cannot create " + std::string(kDriveTableName) + " in " + gStartDir + ": " + std::strerror(error);
    return "";
}

// The table's text, written first when there is none. Read only as a regular
// file of bounded size, so that a FIFO or a device in its place is refused at once.
std::string ReadTableText(std::string& text, bool writeMissing) {
    const std::string path = gStartDir + "/" + kDriveTableName;
    unsigned mode = 0;
    int code = ReadSmallFile(path, kMaxDriveTableBytes, text, &mode);
    if (code == 0) return "";
    // A missing table is no problem in itself: the defaults hold. If writing them fails, though,
    // that reason is returned and InitDrives does not parse the text.
    if (code == err::FileNotFound) {
        text = kDefaultTable;
        return writeMissing ? WriteDefaultTable(path) : "";
    }
    // The type is tested before the length message, so that what still has a mode at the next test
    // is a regular file.
    if (mode != 0 && (mode & S_IFMT) != S_IFREG)
        return std::string(kDriveTableName) + ": " + FileKindName(mode) + ", not a text file";
    if (mode != 0) return TooLong();
    return std::string(kDriveTableName) + ": cannot be read: " + IoReason(code);
}

// Makes a path literal for glob: "/home/a[1]" becomes "/home/a\[1]". The "]" needs no escape,
// since without an open bracket it stands for itself.
std::string GlobEscaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '*' || c == '?' || c == '[' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// The words of a binding: blanks separate them, double quotes keep blanks
// inside one. Returns false on an unclosed quote.
bool SplitWords(const std::string& target, std::vector<std::string>& words, std::vector<bool>& quoted) {
    std::string cur;
    bool inWord = false, inQuote = false, wasQuoted = false;
    for (char c : target) {
        if (c == '"') {
            inQuote = !inQuote;
            // A quote starts a word even with nothing in it, so "" counts as an empty word. Quotes
            // may also sit inside a word: x"b c"d is the single word xb cd, marked as quoted.
            inWord = wasQuoted = true;
        } else if ((c == ' ' || c == '\t') && !inQuote) {
            if (inWord) {
                words.push_back(cur);
                quoted.push_back(wasQuoted);
            }
            cur.clear();
            inWord = wasQuoted = false;
        } else {
            cur += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(cur);
        quoted.push_back(wasQuoted);
    }
    // On an unclosed quote the last word has been stored all the same; the caller must drop the
    // lists when this is false.
    return !inQuote;
}

// The images a drive line binds, in order: each word a path, or a pattern
// whose matches come in name order. A pattern that matches nothing stays
// bound as it is and reads as a drive with no diskette.
std::string ImagesOf(const std::string& target, std::vector<std::string>& images) {
    // A table written before swap lists may bind one path with blanks in it.
    if (target.find_first_of(" \t") != std::string::npos && target.find('"') == std::string::npos &&
        Exists(Absolute(target))) {
        images.push_back(Absolute(target));
        return "";
    }
    std::vector<std::string> words;
    std::vector<bool> quoted;
    if (!SplitWords(target, words, quoted)) return "a double quote is not closed";
    for (size_t i = 0; i < words.size(); ++i) {
        std::string path = Absolute(words[i]);
        // A quoted word is never a pattern, which is how a table names a file with "*", "?" or "["
        // in its name.
        if (quoted[i] || words[i].find_first_of("*?[") == std::string::npos) {
            images.push_back(path);
            continue;
        }
        // A pattern lists one directory, never a tree: a pattern in a
        // directory part could have glob walk the whole host.
        size_t slash = words[i].find_last_of('/');
        if (slash != std::string::npos && words[i].find_first_of("*?[") < slash)
            return "a pattern may name the files of one directory only, not \"" + words[i] + "\"";
        // Only the word is a pattern: the start-up directory before it is
        // taken as it is spelt, brackets and all.
        std::string pattern = words[i][0] == '/' ? words[i] : GlobEscaped(gStartDir) + "/" + words[i];
        glob_t g{};
        // With no flags glob sorts the matches itself, and a wildcard does not match a leading
        // dot. A directory that cannot be opened counts as no match.
        int rc = ::glob(pattern.c_str(), 0, nullptr, &g);
        if (rc == 0) {
            for (size_t k = 0; k < g.gl_pathc; ++k) images.push_back(g.gl_pathv[k]);
        } else if (rc == GLOB_NOMATCH) {
            images.push_back(path);
        } else {
            ::globfree(&g);
            return "the pattern \"" + words[i] + "\" cannot be read";
        }
        ::globfree(&g);
    }
    if (images.empty()) return "no path";
    return "";
}

// A line as a message quotes it: a long one is cut.
std::string Quoted(const std::string& line) {
    constexpr size_t kShown = 60;
    return "\"" + (line.size() > kShown ? line.substr(0, kShown) + "..." : line) + "\"";
}

// Stops at the first bad line and returns its reason; bindings made by the lines before it stay in
// place.
std::string ParseTable(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // The cut at "#" comes before any look at quotes, so a path cannot hold that character
        // even when quoted.
        std::string t = Trim(line.substr(0, line.find('#')));
        if (t.empty()) continue;
        std::string where = std::string(kDriveTableName) + " line " + std::to_string(number) + ": ";
        // The first colon ends the name; any later one belongs to the path.
        size_t colon = t.find(':');
        if (colon == std::string::npos) return where + "expected \"X: path\", found " + Quoted(t);
        std::string name = t.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string target = Trim(t.substr(colon + 1));
        if (target.empty()) return where + "no path after \"" + name + ":\"";
        if (name == "LPT1") {
            gPrinterPath = Absolute(target);
        } else if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') {
            if (name[0] == 'C') return where + "C: is always the start-up directory";
            Binding b;
            std::string problem = ImagesOf(target, b.Images);
            if (!problem.empty()) return where + problem + " in " + Quoted(t);
            // Stored only once the whole line has been accepted. A second line for the same letter
            // replaces the first one's list rather than adding to it.
            gBinding[name[0] - 'A'] = b;
        } else {
            return where + "unknown drive \"" + name + ":\" (A: to Z: or LPT1:)";
        }
    }
    return "";
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string InitDrives(const std::string& startDir, bool writeMissing) {
    gStartDir = startDir;
    while (gStartDir.size() > 1 && gStartDir.back() == '/') gStartDir.pop_back();
    // Bindings of an earlier call go first, so a letter absent from the new table ends up unbound.
    for (auto& b : gBinding) b = Binding{};
    gBinding['C' - 'A'].Images.push_back(gStartDir);
    gPrinterPath = gStartDir + "/LPT1.PRN";
    // SelectDrive asks DriveOf for C:, which reads the start-up directory, so gStartDir must be
    // set by now.
    SelectDrive('C');

    std::string text;
    std::string problem = ReadTableText(text, writeMissing);
    if (problem.empty()) problem = ParseTable(text);
    return problem;
}

void BindDrive(char letter, const std::string& hostPath) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (letter < 'A' || letter > 'Z' || letter == 'C') return;
    // A fresh binding drops any swap list and its index. The path is taken literally, without
    // words or patterns; DriveOf sees the changed path at its next call and makes a new drive.
    gBinding[letter - 'A'] = Binding{};
    gBinding[letter - 'A'].Images.push_back(Absolute(hostPath));
}

const std::string& StartHostDir() { return gStartDir; }

DriveKind KindOfDrive(char letter) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (letter < 'A' || letter > 'Z') return DriveKind::Unbound;
    if (letter == 'C') return DriveKind::HostDir;
    std::string b = DriveHostPath(letter);
    if (b.empty()) return DriveKind::Unbound;
    // Asks the host at each call. A missing path is no directory and so counts as a diskette
    // drive, the same choice DriveOf makes.
    return IsDirectory(b) ? DriveKind::HostDir : DriveKind::Diskette;
}

std::string DriveHostPath(char letter) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (letter < 'A' || letter > 'Z') return "";
    const Binding& b = gBinding[letter - 'A'];
    return b.Images.empty() ? "" : b.Images[b.Current];
}

std::string PrinterHostPath() { return gPrinterPath; }

bool HaveSwapLists() {
    for (const Binding& b : gBinding)
        if (b.Images.size() > 1) return true;
    return false;
}

bool SwapDiskettes() {
    if (!HaveSwapLists()) return false;
    // All swap lists advance together, each wrapping by its own length: with five images, index 4
    // gives (4 + 1) % 5 = 0. DriveOf notices the new path by itself.
    for (Binding& b : gBinding)
        if (b.Images.size() > 1) b.Current = (b.Current + 1) % b.Images.size();
    ShowDriveTitle();
    return true;
}

std::string DriveTitle() {
    std::string title;
    for (int i = 0; i < 26; ++i) {
        const Binding& b = gBinding[i];
        if (b.Images.size() < 2) continue;
        // Current counts from 0 and the title from 1. The two leading blanks set each drive off
        // from the one before it and from the program's name.
        title += "  " + std::string(1, static_cast<char>('A' + i)) + ": " + BaseName(b.Images[b.Current]) + " (" +
                 std::to_string(b.Current + 1) + " of " + std::to_string(b.Images.size()) + ")";
    }
    return title.empty() ? "" : "VOLDEX" + title;
}

void ShowDriveTitle() {
    // Host file names may hold control characters, so the title is escaped before it reaches the
    // window.
    if (HaveSwapLists()) Machine().SetTitle(EscapeControls(DriveTitle()));
}

}  // namespace plat
