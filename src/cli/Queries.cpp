/*
 * Answers the list, volumes, search, dupes and stats commands by loading the catalogue into a
 * CatalogData and turning its records into one Table for WriteTable. The commands check operands
 * and options first, so a mistyped call fails as a UsageError before the catalogue is opened,
 * while trouble in finding or reading it is a Failure. Selected entries travel as pointers into
 * CatalogData::Entries, so that vector must stay alive and unchanged until the rows are built.
 * List and search share WriteEntries, which adds the digest columns; dupes builds its own rows,
 * and hands over to RunDupesByHash when asked for --by-hash.
 */
#include "cli/Queries.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "catalog/CatalogFile.h"
#include "cli/Preserve.h"
#include "platform/CodePage.h"
#include "platform/Dos.h"
#include "platform/DriveTable.h"
#include "platform/RunTime.h"
#include "screen/Text.h"
#include "shell/Config.h"

namespace cli {

// The order here must match the values EntryValues returns, since rows are joined to columns by
// position alone. A column added here needs its value added there at the same place.
void AddEntryColumns(Table& t) {
    t.Add("volume", "Volume");
    t.Add("name", "Name");
    t.Add("size", "Size");
    t.Add("modified", "Modified");
    t.Add("description", "Description");
    t.Add("archive", "Archive");
    t.Add("method", "Method");
}

namespace {
// Gives a null instead of an empty string, so that a missing date can be told from text that
// happens to be empty.
Value TextOrNull(const std::string& s) { return s.empty() ? Value::None() : Value::Of(s); }
}  // namespace

// Text goes through Utf8 on its way out because the records hold code page 437. An empty
// description stays an empty string, whereas an undated entry and a negative method become nulls.
std::vector<Value> EntryValues(const CatRecord& e) {
    int method = MemberMethod(e);
    return {Value::Of(Utf8(LabelText(e.Volume.Str()))),
            Value::Of(Utf8(DisplayName(e.Name.Str()))),
            Value::Of(static_cast<int64_t>(e.Size)),
            TextOrNull(IsoDateTime(e.Date, e.Time)),
            Value::Of(Utf8(e.Descr.Str())),
            Value::Of(Utf8(ArchiveFile(e))),
            method < 0 ? Value::None() : Value::Of(static_cast<int64_t>(method))};
}

std::string CatalogHostPath(const Invocation& inv) {
    // A relative --catalog is taken from StartDir, and this path returns before any drive or
    // configuration is touched.
    if (!inv.Catalog.empty()) return inv.Catalog[0] == '/' ? inv.Catalog : inv.StartDir + "/" + inv.Catalog;
    // The drive table has to stand before the configuration is read and its DOS path is mapped to
    // a host path below.
    std::string reason = plat::InitDrives(inv.StartDir, false);
    if (!reason.empty()) throw Failure(reason);
    try {
        ResetConfigState();
        ReadConfiguration(false);
    } catch (const plat::RunTimeError& e) {
        // Run-time errors are turned into Failure here, so callers have one kind of error to
        // handle for a catalogue that cannot be located.
        throw Failure(e.Message);
    }
    std::string host;
    // The leading :: is needed: inside this namespace the plain name finds the one-argument
    // function being defined, which hides the global one.
    if (int code = ::CatalogHostPath(CatalogPath, host)) throw Failure(CatalogPath + ": " + plat::IoReason(code));
    return host;
}

CatalogData LoadCatalogData(const Invocation& inv) {
    CatalogData data;
    std::string error;
    if (!ReadCatalogData(CatalogHostPath(inv), data, error)) throw Failure(error);
    return data;
}

// Besides returning the format it throws on an unknown name, which is why some commands call it
// early and drop the result.
Format FormatOption(const Invocation& inv, const std::string& def) {
    Format f;
    std::string name = inv.Get("format", def);
    if (!ParseFormat(name, f)) throw UsageError("unknown format '" + name + "' (text, csv or json)");
    return f;
}

bool Utf8ToCp437(const std::string& utf8, std::string& cp437) {
    cp437.clear();
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // The lead byte's high bits give the sequence length. A stray continuation byte (80h-BFh)
        // or a lead of F8h and above gives 0 and is refused below.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + static_cast<size_t>(len) > utf8.size()) return false;
        // The mask keeps the payload bits of the lead byte: 1Fh, 0Fh or 07h for lengths 2, 3 and
        // 4. For C3h A9h this leaves 3, and the loop makes 3 * 64 + 29h = E9h, an e with acute
        // accent.
        char32_t u = len == 1 ? c : c & (0x7F >> len);
        for (int k = 1; k < len; ++k) {
            unsigned char d = static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]);
            if ((d & 0xC0) != 0x80) return false;
            u = u << 6 | (d & 0x3F);
        }
        i += static_cast<size_t>(len);
        // Plain ASCII stands for itself; the PC's glyphs for 01h-1Fh are not typed.
        int b = u < 0x80 ? static_cast<int>(u) : plat::UnicodeToCp437(u);
        if (b < 0) return false;
        cp437 += static_cast<char>(b);
    }
    return true;
}

// Walks both strings once and remembers only the latest star. On a mismatch that star swallows one
// more character and matching restarts behind it, with no recursion. For "*AB" on "AAB" the first
// try fails at the second A, the star then takes one A, and "AB" matches the rest. Case counts
// here, so callers fold both sides first.
bool GlobMatch(const std::string& pattern, const std::string& text) {
    size_t p = 0, t = 0, starP = std::string::npos, starT = 0;
    // Returns 1 for a match, 0 for none and -1 when the bracket is never closed; pp moves past the
    // closing bracket only in the first two cases.
    auto classMatch = [&](size_t& pp, unsigned char c) {
        size_t q = pp + 1;
        bool negate = q < pattern.size() && (pattern[q] == '!' || pattern[q] == '^');
        if (negate) ++q;
        bool hit = false, first = true;
        // A closing bracket in first place is a member of the set, so "[]A]" matches either ] or
        // A.
        for (; q < pattern.size() && (first || pattern[q] != ']'); ++q, first = false) {
            unsigned char lo = static_cast<unsigned char>(pattern[q]), hi = lo;
            // A dash makes a range only with a character on both sides; in "[A-]" it stands for
            // itself.
            if (q + 2 < pattern.size() && pattern[q + 1] == '-' && pattern[q + 2] != ']') {
                hi = static_cast<unsigned char>(pattern[q + 2]);
                q += 2;
            }
            if (c >= lo && c <= hi) hit = true;
        }
        if (q >= pattern.size()) return -1;  // no closing bracket: a plain '['
        pp = q + 1;
        return hit != negate ? 1 : 0;
    };
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
            continue;
        }
        if (p < pattern.size()) {
            unsigned char c = static_cast<unsigned char>(text[t]);
            if (pattern[p] == '?') {
                ++p, ++t;
                continue;
            }
            if (pattern[p] == '[') {
                size_t pp = p;
                int r = classMatch(pp, c);
                if (r == 1) {
                    p = pp, ++t;
                    continue;
                }
                if (r == -1 && c == '[') {
                    ++p, ++t;
                    continue;
                }
            } else if (static_cast<unsigned char>(pattern[p]) == c) {
                ++p, ++t;
                continue;
            }
        }
        // With no star to widen, a mismatch is final.
        if (starP == std::string::npos) return false;
        p = starP + 1;
        t = ++starT;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Text has run out, so only trailing stars may be left in the pattern; anything else still
    // wanted a character.
    return p == pattern.size();
}

namespace {

// The entries, with the store's digest and damage columns when the
// catalogue has a store beside it.
void WriteEntries(Invocation& inv, const CatalogData& data, const std::vector<const CatRecord*>& entries) {
    // The lookup is loaded before anything is printed, so a store that cannot be read leaves no
    // half-written listing.
    store::HashLookup hashes;
    std::string reason;
    if (!store::LoadHashLookup(CatalogHostPath(inv), data.Entries, hashes, reason)) throw Failure(reason);
    Table t;
    AddEntryColumns(t);
    if (hashes.HasStore) AddHashColumns(t);
    t.Rows.reserve(entries.size());
    for (const CatRecord* e : entries) {
        t.Rows.push_back(EntryValues(*e));
        if (hashes.HasStore) AppendHashValues(t.Rows.back(), store::HashesOf(hashes, *e));
    }
    WriteTable(inv.Io->Out, t, FormatOption(inv));
}

}  // namespace

namespace {
std::map<std::string, VolumeTotals> TotalsByVolume(const CatalogData& data) {
    std::map<std::string, VolumeTotals> totals;
    for (const CatRecord& e : data.Entries) {
        VolumeTotals& v = totals[e.Volume.Str()];
        ++v.Entries;
        // Members count as entries but add no bytes, because their data already lies within the
        // archive file's own size.
        if (!IsMember(e)) v.Bytes += e.Size;
    }
    return totals;
}

}  // namespace

Table VolumeTable(const CatalogData& data) {
    Table t;
    t.Add("label", "Label");
    t.Add("free", "Free");
    t.Add("cataloged", "Cataloged");
    t.Add("entries", "Entries");
    t.Add("bytes", "Bytes");
    auto totals = TotalsByVolume(data);
    for (const VolumeInfo& v : data.Volumes) {
        int64_t free = 0;
        // The key is the stored label, as in TotalsByVolume. A volume without entries gets a fresh
        // record here and so shows zeros.
        const VolumeTotals& tot = totals[v.Label.Str()];
        t.Rows.push_back({Value::Of(Utf8(LabelText(v.Label.Str()))),
                          FreeBytes(v, free) ? Value::Of(free) : Value::None(),
                          TextOrNull(IsoDate(v.DateCataloged)), Value::Of(tot.Entries), Value::Of(tot.Bytes)});
    }
    return t;
}

int RunList(Invocation& inv) {
    if (!inv.Operands.empty()) throw UsageError("list takes no arguments");
    FormatOption(inv);
    CatalogData data = LoadCatalogData(inv);
    std::vector<const CatRecord*> all;
    all.reserve(data.Entries.size());
    for (const CatRecord& e : data.Entries) all.push_back(&e);
    WriteEntries(inv, data, all);
    return 0;
}

int RunVolumes(Invocation& inv) {
    if (!inv.Operands.empty()) throw UsageError("volumes takes no arguments");
    Format f = FormatOption(inv);
    CatalogData data = LoadCatalogData(inv);
    WriteTable(inv.Io->Out, VolumeTable(data), f);
    return 0;
}

int RunSearch(Invocation& inv) {
    if (inv.Operands.size() != 1) throw UsageError("search takes one TEXT");
    FormatOption(inv);
    std::string text;
    if (!Utf8ToCp437(inv.Operands[0], text))
        throw UsageError("the search text has characters that code page 437 cannot hold");
    text = UpperStr(text);
    const bool glob = inv.Has("glob");
    bool names = inv.Has("names"), descrs = inv.Has("descriptions");
    // With neither field option, plain text searches names and descriptions, while a glob searches
    // names only. A glob always includes names, even when just --descriptions was given.
    if (!names && !descrs) names = descrs = !glob;
    if (glob) names = true;
    CatalogData data = LoadCatalogData(inv);
    std::vector<const CatRecord*> hits;
    for (const CatRecord& e : data.Entries) {
        bool hit = false;
        if (names)
            hit = glob ? GlobMatch(text, UpperStr(DisplayName(e.Name.Str())))
                       : UpperStr(e.Name.Str()).find(text) != std::string::npos;
        // Descriptions are searched for the text as a substring even under --glob, so wildcard
        // characters stand for themselves here.
        if (!hit && descrs) hit = UpperStr(e.Descr.Str()).find(text) != std::string::npos;
        if (hit) hits.push_back(&e);
    }
    WriteEntries(inv, data, hits);
    return 0;
}

int RunDupes(Invocation& inv) {
    if (!inv.Operands.empty()) throw UsageError("dupes takes no arguments");
    if (inv.Has("by-hash")) return RunDupesByHash(inv);
    Format f = FormatOption(inv);
    CatalogData data = LoadCatalogData(inv);
    using Key = std::tuple<std::string, int32_t, uint16_t, uint16_t>;
    // The map is ordered, so groups come out by name, then size, date and time, and their numbers
    // are the same on each run over the same catalogue.
    std::map<Key, std::vector<const CatRecord*>> groups;
    for (const CatRecord& e : data.Entries) groups[{e.Name.Str(), e.Size, e.Date, e.Time}].push_back(&e);
    Table t;
    t.Add("group", "Group");
    AddEntryColumns(t);
    int64_t number = 0;
    for (const auto& [key, copies] : groups) {
        // A copy stands somewhere else when its volume or its archive differs.
        std::set<std::pair<std::string, std::string>> places;
        // Files outside archives share the empty archive name, so a loose file and a member on one
        // volume count as two places.
        for (const CatRecord* e : copies) places.insert({e->Volume.Str(), IsMember(*e) ? e->ArcName.Str() : ""});
        // Repeats in a single place are no duplicates; they are skipped before the number goes up,
        // which keeps group numbers without gaps.
        if (places.size() < 2) continue;
        ++number;
        for (const CatRecord* e : copies) {
            std::vector<Value> row{Value::Of(number)};
            for (Value& v : EntryValues(*e)) row.push_back(std::move(v));
            t.Rows.push_back(std::move(row));
        }
    }
    WriteTable(inv.Io->Out, t, f);
    return 0;
}

int RunStats(Invocation& inv) {
    if (!inv.Operands.empty()) throw UsageError("stats takes no arguments");
    Format f = FormatOption(inv);
    CatalogData data = LoadCatalogData(inv);
    int64_t members = 0, bytes = 0, memberBytes = 0, free = 0;
    std::string oldest, newest;
    for (const CatRecord& e : data.Entries) {
        if (IsMember(e)) {
            ++members;
            memberBytes += e.Size;
        } else {
            bytes += e.Size;
        }
        std::string when = IsoDateTime(e.Date, e.Time);
        // Undated entries still count in the totals but must not become the oldest, as an empty
        // string sorts before any date.
        if (when.empty()) continue;
        // Dates in ISO form sort as text in time order, so string comparison is enough.
        if (oldest.empty() || when < oldest) oldest = when;
        if (newest.empty() || when > newest) newest = when;
    }
    for (const VolumeInfo& v : data.Volumes) {
        int64_t b = 0;
        if (FreeBytes(v, b) && b > 0) free += b;
    }
    const int64_t entries = static_cast<int64_t>(data.Entries.size());
    Table t;
    std::vector<Value> row;
    // Adds a column and its value together, so the two lists stay in step for the single row.
    auto add = [&](const char* name, const char* title, Value v) {
        t.Add(name, title);
        row.push_back(std::move(v));
    };
    add("volumes", "Volumes", Value::Of(static_cast<int64_t>(data.Volumes.size())));
    add("entries", "Entries", Value::Of(entries));
    add("files", "Files", Value::Of(entries - members));
    add("members", "Archive members", Value::Of(members));
    add("bytes", "Bytes in files", Value::Of(bytes));
    add("member_bytes", "Bytes in members", Value::Of(memberBytes));
    add("free", "Free space", Value::Of(free));
    add("oldest", "Oldest", TextOrNull(oldest));
    add("newest", "Newest", TextOrNull(newest));
    if (f != Format::Text) {
        t.Rows.push_back(row);
        WriteTable(inv.Io->Out, t, f);
        return 0;
    }
    // For people one figure a line reads best.
    size_t w = 0;
    for (const Column& c : t.Columns) w = std::max(w, c.Title.size());
    for (size_t i = 0; i < row.size(); ++i) {
        std::string v = row[i].K == Value::Int ? std::to_string(row[i].I) : row[i].S;
        // The extra 1 makes room for the colon: the longest title, "Bytes in members", has 16
        // characters, so titles are padded to 17 and the figures line up.
        std::fprintf(inv.Io->Out, "%-*s  %s\n", static_cast<int>(w + 1), (t.Columns[i].Title + ":").c_str(), v.c_str());
    }
    return 0;
}

}  // namespace cli
