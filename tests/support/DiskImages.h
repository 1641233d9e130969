// Diskette images for tests, made and inspected with the host's FAT tools
// (mkfs.fat, mtools, fsck.fat), so that what our code reads and writes is
// judged by programs that are not ours.
//
//   NEED_IMAGE_TOOLS();  // first in the test: skips, or fails, without the tools
//   TempDir dir;
//   DiskImage img = MakeImage(dir, "A.IMG", 1440, "WORK1",
//                             {SizedFile("README.TXT", 1234, "1988-03-07 09:05:30"),
//                              SizedFile("HIDDEN.DAT", 10).With("h")});
//   img.Listing();  img.FreeBytes();  img.Fsck();
#pragma once
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/FileTime.h"
#include "support/HostTools.h"
#include "support/TempDir.h"

struct ShellResult {
    int Code = -1;
    std::string Out;  // standard output and standard error
};

// A DOS packed date and time in the forms the mtools listings are read into.
inline std::string DateText(uint16_t d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", (d >> 9) + 1980, (d >> 5) & 15, d & 31);
    return buf;
}
inline std::string TimeText(uint16_t t) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d:%02d", t >> 11, (t >> 5) & 63);
    return buf;
}

inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// Runs a shell command; mtools is told to take any geometry the image has.
inline ShellResult RunShell(const std::string& command) {
    ShellResult r;
    std::string full = "MTOOLS_SKIP_CHECK=1 MTOOLS_LOWER_CASE=0 TZ=UTC0 " + command + " 2>&1";
    FILE* p = ::popen(full.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.Out.append(buf, n);
    int status = ::pclose(p);
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline ShellResult MustRun(const std::string& command) {
    ShellResult r = RunShell(command);
    if (r.Code != 0) throw std::runtime_error("command failed: " + command + "\n" + r.Out);
    return r;
}

// One thing to put in the root directory of an image.
struct ImageFile {
    std::string Name;     // as mtools is to store it (a long name gets a short one made up)
    std::string Content;
    std::string Attrs;    // any of r, h, s, a: set with mattrib
    std::string When = "1988-03-07 09:05:30";  // modification time (UTC), for mcopy -m
    bool Directory = false;

    ImageFile With(const std::string& attrs) const {
        ImageFile f = *this;
        f.Attrs = attrs;
        return f;
    }
};

// A file whose bytes depend on its name and position, so that a mix-up shows.
inline ImageFile SizedFile(const std::string& name, size_t size, const std::string& when = "1988-03-07 09:05:30") {
    ImageFile f;
    f.Name = name;
    f.Content.resize(size);
    for (size_t i = 0; i < size; ++i) f.Content[i] = static_cast<char>((i * 7 + name.size() * 13 + name[0]) & 0xFF);
    f.When = when;
    return f;
}

inline ImageFile TextFile(const std::string& name, const std::string& content,
                          const std::string& when = "1988-03-07 09:05:30") {
    ImageFile f;
    f.Name = name;
    f.Content = content;
    f.When = when;
    return f;
}

inline ImageFile SubDir(const std::string& name) {
    ImageFile f;
    f.Name = name;
    f.Directory = true;
    return f;
}

// One line of `mdir -a`.
struct MdirEntry {
    std::string Name;  // "NAME.EXT", upper case
    bool Directory = false;
    long Size = 0;
    std::string Date;  // YYYY-MM-DD
    std::string Time;  // H:MM
    std::string LongName;
};

struct DiskImage {
    std::string Path;

    std::string I() const { return "-i " + ShellQuote(Path) + " "; }
    std::string Mdir() const { return MustRun("mdir -a " + I() + "::").Out; }
    std::string Minfo() const { return MustRun("minfo " + I() + "::").Out; }
    ShellResult Fsck() const { return RunShell("fsck.fat -n " + ShellQuote(Path)); }
    // The label as mlabel shows it ("" when the diskette has none).
    std::string MtoolsLabel() const {
        std::string out = MustRun("mlabel -s " + I() + "::").Out;
        const std::string is = " Volume label is ";
        size_t at = out.find(is);
        if (at == std::string::npos) return "";
        std::string l = out.substr(at + is.size());
        while (!l.empty() && (l.back() == '\n' || l.back() == ' ')) l.pop_back();
        return l;
    }

    std::vector<MdirEntry> Listing() const {
        std::vector<MdirEntry> list;
        std::istringstream in(Mdir());
        std::string line;
        while (std::getline(in, line)) {
            if (line.size() < 13 || line[0] == ' ' || line.rfind("Directory for", 0) == 0) continue;
            MdirEntry e;
            auto trim = [](std::string s) {
                while (!s.empty() && s.back() == ' ') s.pop_back();
                for (char& c : s)
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
                return s;
            };
            std::string base = trim(line.substr(0, 8));
            std::string ext = trim(line.substr(9, 3));
            e.Name = ext.empty() ? base : base + "." + ext;
            std::istringstream rest(line.substr(12));
            std::string size;
            rest >> size >> e.Date >> e.Time;
            e.Directory = size == "<DIR>";
            if (!e.Directory) e.Size = std::stol(size);
            std::getline(rest, e.LongName);
            size_t b = e.LongName.find_first_not_of(' ');
            e.LongName = b == std::string::npos ? "" : e.LongName.substr(b);
            list.push_back(e);
        }
        return list;
    }

    // Free bytes as mdir reports them.
    long FreeBytes() const {
        std::istringstream in(Mdir());
        std::string line;
        while (std::getline(in, line)) {
            size_t at = line.find(" bytes free");
            if (at == std::string::npos) continue;
            std::string digits;
            for (char c : line.substr(0, at))
                if (c >= '0' && c <= '9') digits += c;
            return std::stol(digits);
        }
        return -1;
    }

    std::string Bytes() const {
        std::ifstream in(Path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void WriteBytes(const std::string& bytes) const {
        std::ofstream out(Path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    void Patch(size_t offset, const std::string& bytes) const {
        std::string all = Bytes();
        all.replace(offset, bytes.size(), bytes);
        WriteBytes(all);
    }

    // Adds files in order, each in the first free slot of the root, as mtools does.
    void Add(const std::vector<ImageFile>& files, const std::string& staging) const {
        std::vector<std::string> batch;
        auto flush = [&] {
            if (batch.empty()) return;
            std::string cmd = "mcopy -m -o " + I();
            for (const std::string& b : batch) cmd += ShellQuote(b) + " ";
            MustRun(cmd + "::");
            batch.clear();
        };
        for (const ImageFile& f : files) {
            if (f.Directory) {
                flush();
                MustRun("mmd " + I() + ShellQuote("::" + f.Name));
                continue;
            }
            std::string host = staging + "/" + f.Name;
            {
                std::ofstream out(host, std::ios::binary | std::ios::trunc);
                out << f.Content;
            }
            if (!f.When.empty()) SetFileTime(host, f.When);
            batch.push_back(host);
        }
        flush();
        for (const ImageFile& f : files) {
            if (f.Attrs.empty()) continue;
            std::string flags;
            for (char a : f.Attrs) flags += std::string(" +") + a;
            MustRun("mattrib" + flags + " " + I() + ShellQuote("::" + f.Name));
        }
    }
};

// Makes an image of the given size in KB (360, 720, 1200, 1440, 2880, or a
// hard-disk size for FAT16) with a label ("" for none) and files.
inline DiskImage MakeImage(const TempDir& dir, const std::string& name, int kilobytes, const std::string& label,
                           const std::vector<ImageFile>& files = {}, const std::string& mkfsOptions = "") {
    DiskImage img{dir / name};
    std::string cmd = "mkfs.fat -C -i 1234ABCD ";
    if (!label.empty()) cmd += "-n " + ShellQuote(label) + " ";
    MustRun(cmd + mkfsOptions + " " + ShellQuote(img.Path) + " " + std::to_string(kilobytes));
    std::string staging = dir / (name + ".files");
    MustRun("mkdir -p " + ShellQuote(staging));
    img.Add(files, staging);
    return img;
}
