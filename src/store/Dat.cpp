#include "store/Dat.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cctype>
#include <cstring>

#include "platform/CodePage.h"

namespace store {

namespace {

std::string Utf8Of(const std::string& cp437) {
    return plat::Cp437ToUtf8(reinterpret_cast<const uint8_t*>(cp437.data()), cp437.size());
}

std::string Trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Attr(xmlNode* n, const char* name) {
    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    if (v == nullptr) return "";
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool Is(xmlNode* n, const char* name) {
    return n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

std::string Content(xmlNode* n) {
    xmlChar* v = xmlNodeGetContent(n);
    if (v == nullptr) return "";
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

// libxml2 writes some errors (a file that cannot be read) to stderr on its
// own; ours are reported through the reason instead.
void Quiet(void*, const char*, ...) {}

}  // namespace

std::string XmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string DatRomName(const StoredVolume& v) {
    std::string base = BaseName(v.Path);
    if (v.Format == "raw" || v.Format == "device") return base.empty() ? Trimmed(Utf8Of(v.Label)) + ".img" : base;
    // A packed image has one extension more: disk.imd.gz stands for disk.img.
    for (int i = 0; i < 2; ++i) {
        size_t dot = base.find_last_of('.');
        if (dot == std::string::npos || dot == 0) break;
        bool packed = Lower(base.substr(dot)) == ".gz";
        base = base.substr(0, dot);
        if (!packed) break;
    }
    return base + ".img";
}

void WriteDat(std::FILE* out, const std::vector<StoredVolume>& volumes, const std::string& name,
              const std::string& date) {
    std::fprintf(out,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
                 "\"http://www.logiqx.com/Dats/datafile.dtd\">\n"
                 "<datafile>\n"
                 "\t<header>\n"
                 "\t\t<name>%s</name>\n"
                 "\t\t<description>%s</description>\n"
                 "\t\t<version>%s</version>\n"
                 "\t\t<date>%s</date>\n"
                 "\t\t<author>voldex</author>\n"
                 "\t</header>\n",
                 XmlEscape(name).c_str(), XmlEscape(name + " (" + std::to_string(volumes.size()) + " images)").c_str(),
                 XmlEscape(date).c_str(), XmlEscape(date).c_str());
    for (const StoredVolume& v : volumes) {
        std::string label = Trimmed(Utf8Of(v.Label));
        std::string rom = DatRomName(v);
        std::fprintf(out,
                     "\t<game name=\"%s\">\n"
                     "\t\t<description>%s</description>\n"
                     "\t\t<rom name=\"%s\" size=\"%llu\" crc=\"%s\" md5=\"%s\" sha1=\"%s\"/>\n"
                     "\t</game>\n",
                     XmlEscape(label).c_str(), XmlEscape(label + " (" + BaseName(v.Path) + ")").c_str(),
                     XmlEscape(rom).c_str(), static_cast<unsigned long long>(v.Image.Size), v.Image.Crc32.c_str(),
                     v.Image.Md5.c_str(), v.Image.Sha1.c_str());
    }
    std::fprintf(out, "</datafile>\n");
}

bool ReadDat(const std::string& path, std::vector<DatRom>& roms, std::string& reason) {
    roms.clear();
    xmlSetGenericErrorFunc(nullptr, Quiet);
    xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
    if (doc == nullptr) {
        const xmlError* e = xmlGetLastError();
        reason = path + ": not well-formed XML";
        if (e != nullptr && e->message != nullptr) {
            std::string m = e->message;
            while (!m.empty() && m.back() == '\n') m.pop_back();
            reason += " (line " + std::to_string(e->line) + ": " + m + ")";
        }
        return false;
    }
    xmlNode* root = xmlDocGetRootElement(doc);
    if (root == nullptr || !Is(root, "datafile")) {
        xmlFreeDoc(doc);
        reason = path + ": not a DAT file (no <datafile>)";
        return false;
    }
    for (xmlNode* g = root->children; g != nullptr; g = g->next) {
        if (!Is(g, "game") && !Is(g, "machine")) continue;
        DatRom base;
        base.Game = Attr(g, "name");
        for (xmlNode* c = g->children; c != nullptr; c = c->next)
            if (Is(c, "description")) base.Description = Content(c);
        for (xmlNode* c = g->children; c != nullptr; c = c->next) {
            if (!Is(c, "rom")) continue;
            DatRom r = base;
            r.Name = Attr(c, "name");
            std::string size = Attr(c, "size");
            if (!size.empty() && size.find_first_not_of("0123456789") == std::string::npos && size.size() < 19)
                r.Size = std::stoll(size);
            r.Crc32 = Lower(Attr(c, "crc"));
            r.Md5 = Lower(Attr(c, "md5"));
            r.Sha1 = Lower(Attr(c, "sha1"));
            roms.push_back(r);
        }
    }
    xmlFreeDoc(doc);
    return true;
}

bool RomMatches(const DatRom& rom, const hash::Digests& image) {
    if (!rom.Sha1.empty() && !image.Sha1.empty()) return rom.Sha1 == image.Sha1;
    if (!rom.Md5.empty() && !image.Md5.empty()) return rom.Md5 == image.Md5;
    if (!rom.Crc32.empty() && rom.Size >= 0) return rom.Crc32 == image.Crc32 && static_cast<uint64_t>(rom.Size) == image.Size;
    return false;
}

}  // namespace store
