// voldex-mkdemo DIR: makes a ready start-up directory for trying the program:
// DIR/DEMO.IMG, a 1.44M diskette labelled DEMODISK with a dozen small files
// and one ARC archive; DIR/VOLDEX.DRV binding A: to it; DIR/VOLDEX.CFG.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Stamp {
    int Year, Month, Day, Hour, Minute, Second;
    uint16_t Date() const { return static_cast<uint16_t>(((Year - 1980) << 9) | (Month << 5) | Day); }
    uint16_t Time() const { return static_cast<uint16_t>((Hour << 11) | (Minute << 5) | (Second / 2)); }
};

struct DemoFile {
    std::string Name11;  // 8 + 3, blank-padded
    std::string Bytes;
    Stamp When;
    uint8_t Attr;
};

void Put16(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, size_t at, uint32_t v) {
    Put16(s, at, v & 0xFFFF);
    Put16(s, at + 2, v >> 16);
}
void Append16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void Append32(std::string& s, uint32_t v) {
    Append16(s, v & 0xFFFF);
    Append16(s, v >> 16);
}

// The CRC-16 that ARC keeps of each member (polynomial A001h, reflected).
uint16_t ArcCrc(const std::string& data) {
    uint16_t crc = 0;
    for (unsigned char c : data) {
        crc ^= c;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

std::string Text(const std::string& line, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += line + "\r\n";
    return s;
}

// An archive of stored (method 2) members, ended by 1Ah 00h.
std::string MakeArchive() {
    struct Member {
        const char* Name;
        std::string Data;
        Stamp When;
    };
    const Member members[] = {
        {"INSTALL.BAT", Text("COPY A:*.* C:\\GAMES", 3), {1987, 6, 15, 10, 30, 0}},
        {"PLAY.DOC", Text("Use the arrow keys to move.", 20), {1987, 6, 14, 18, 2, 44}},
        {"SCORES", std::string("\0\1\2\3\4\5\6\7", 8), {1988, 1, 2, 8, 0, 0}},
    };
    std::string arc;
    for (const Member& m : members) {
        arc += '\x1A';
        arc += '\x02';
        std::string name(13, '\0');
        std::memcpy(name.data(), m.Name, std::strlen(m.Name));
        arc += name;
        Append32(arc, static_cast<uint32_t>(m.Data.size()));
        Append16(arc, m.When.Date());
        Append16(arc, m.When.Time());
        Append16(arc, ArcCrc(m.Data));
        Append32(arc, static_cast<uint32_t>(m.Data.size()));
        arc += m.Data;
    }
    arc += '\x1A';
    arc += '\0';
    return arc;
}

std::vector<DemoFile> DemoFiles() {
    return {
        {"README  TXT", Text("This diskette belongs to the VOLDEX demonstration.", 12), {1988, 3, 7, 9, 5, 30}, 0x20},
        {"LETTER  DOC", Text("Dear Sir, thank you for your order.", 40), {1986, 11, 20, 14, 45, 10}, 0x20},
        {"BUDGET  WK1", std::string(3000, '\x07'), {1989, 1, 31, 23, 59, 58}, 0x20},
        {"GAME    EXE", std::string(12000, '\x90'), {1985, 5, 1, 0, 0, 0}, 0x20},
        {"AUTOEXECBAT", Text("PATH C:\\DOS;C:\\UTIL", 2), {1990, 7, 4, 7, 4, 0}, 0x20},
        {"CONFIG  SYS", Text("FILES=20", 1) + Text("BUFFERS=15", 1), {1990, 7, 4, 7, 5, 2}, 0x20},
        {"NOTES      ", Text("Call the printer shop on Monday.", 5), {1991, 2, 14, 12, 0, 0}, 0x20},
        {"PHOTO   PCX", std::string(20000, '\xC3'), {1992, 8, 30, 16, 20, 40}, 0x20},
        {"SOURCE  PAS", Text("program Demo; begin writeln('Hello') end.", 30), {1988, 12, 1, 11, 11, 10}, 0x20},
        {"SOURCE  BAK", Text("program Demo; begin end.", 30), {1988, 11, 30, 17, 3, 0}, 0x20},
        {"HIDDEN  DAT", std::string(600, 'h'), {1987, 9, 9, 9, 9, 8}, 0x22},
        {"READONLYTXT", Text("Do not change this file.", 3), {1984, 4, 4, 4, 4, 4}, 0x21},
        {"PROGS   ARC", MakeArchive(), {1988, 2, 29, 20, 15, 0}, 0x20},
    };
}

// A 1.44M FAT12 diskette: 512-byte sectors, one sector a cluster, two FATs
// of 9 sectors, 224 root entries, 2880 sectors.
std::string MakeImage(const std::vector<DemoFile>& files, std::string& problem) {
    const uint32_t bps = 512, total = 2880, fatSectors = 9, rootEntries = 224;
    const uint32_t rootStart = 1 + 2 * fatSectors, dataStart = rootStart + rootEntries * 32 / bps;
    const uint32_t clusters = total - dataStart;
    std::string img(total * bps, '\0');

    std::string& b = img;
    b[0] = '\xEB';
    b[1] = '\x3C';
    b[2] = '\x90';
    std::memcpy(&b[3], "VOLDEX  ", 8);
    Put16(b, 11, bps);
    b[13] = 1;
    Put16(b, 14, 1);
    b[16] = 2;
    Put16(b, 17, rootEntries);
    Put16(b, 19, total);
    b[21] = '\xF0';
    Put16(b, 22, fatSectors);
    Put16(b, 24, 18);  // sectors a track
    Put16(b, 26, 2);   // heads
    b[38] = '\x29';
    Put32(b, 39, 0x19880307);
    std::memcpy(&b[43], "DEMODISK   ", 11);
    std::memcpy(&b[54], "FAT12   ", 8);
    b[510] = '\x55';
    b[511] = '\xAA';

    std::vector<uint32_t> fat(clusters + 2, 0);
    fat[0] = 0xFF0;
    fat[1] = 0xFFF;
    uint32_t next = 2;
    std::vector<std::string> entries;
    {
        std::string label(32, '\0');
        std::memcpy(label.data(), "DEMODISK   ", 11);
        label[11] = 0x08;
        Put16(label, 22, Stamp{1988, 3, 7, 9, 0, 0}.Time());
        Put16(label, 24, Stamp{1988, 3, 7, 9, 0, 0}.Date());
        entries.push_back(label);
    }
    for (const DemoFile& f : files) {
        std::string e(32, '\0');
        std::memcpy(e.data(), f.Name11.data(), 11);
        e[11] = static_cast<char>(f.Attr);
        Put16(e, 22, f.When.Time());
        Put16(e, 24, f.When.Date());
        uint32_t count = static_cast<uint32_t>((f.Bytes.size() + bps - 1) / bps);
        if (next + count > clusters + 2) {
            problem = "the files do not fit";
            return "";
        }
        if (count > 0) {
            Put16(e, 26, next);
            for (uint32_t i = 0; i < count; ++i) fat[next + i] = i + 1 < count ? next + i + 1 : 0xFFF;
            std::memcpy(&img[(dataStart + next - 2) * bps], f.Bytes.data(), f.Bytes.size());
            next += count;
        }
        Put32(e, 28, static_cast<uint32_t>(f.Bytes.size()));
        entries.push_back(e);
    }
    for (size_t i = 0; i < entries.size(); ++i) std::memcpy(&img[rootStart * bps + i * 32], entries[i].data(), 32);
    for (uint32_t copy = 0; copy < 2; ++copy) {
        size_t base = (1 + copy * fatSectors) * bps;
        for (uint32_t c = 0; c < clusters + 2; ++c) {
            size_t at = base + c + c / 2;
            if (c & 1) {
                img[at] = static_cast<char>((img[at] & 0x0F) | ((fat[c] & 0x0F) << 4));
                img[at + 1] = static_cast<char>(fat[c] >> 4);
            } else {
                img[at] = static_cast<char>(fat[c] & 0xFF);
                img[at + 1] = static_cast<char>((img[at + 1] & 0xF0) | ((fat[c] >> 8) & 0x0F));
            }
        }
    }
    return img;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: voldex-mkdemo DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "voldex-mkdemo: cannot make %s: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }
    const std::vector<DemoFile> files = DemoFiles();
    std::string problem;
    std::string image = MakeImage(files, problem);
    if (image.empty()) {
        std::fprintf(stderr, "voldex-mkdemo: %s\n", problem.c_str());
        return 1;
    }
    const std::string drives =
        "# Drive table of the demonstration: A: is the diskette image beside it.\n"
        "A: DEMO.IMG\n"
        "LPT1: LPT1.PRN\n";
    if (!WriteFile(dir + "/DEMO.IMG", image) || !WriteFile(dir + "/VOLDEX.DRV", drives) ||
        !WriteFile(dir + "/VOLDEX.CFG", "A\r\nC:\\VOLDEX.CAT\r\n120\r\n")) {
        std::fprintf(stderr, "voldex-mkdemo: cannot write into %s\n", dir.c_str());
        return 1;
    }
    std::printf("Demo start-up directory ready: %s (run voldex there)\n", dir.c_str());
    return 0;
}
