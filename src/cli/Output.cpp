/*
 * Writes a Table of typed cells as CSV, JSON or aligned text, with WriteTable choosing the writer.
 * Cells belong to columns by position alone, so a row needs one Value for each column, in the
 * order of the Add calls. CSV and text go through Plain, where a null becomes an empty field; JSON
 * keeps null, numbers and strings apart.
 */
#include "cli/Output.h"

#include <algorithm>

namespace cli {

// format is left as it was when the name is unknown.
bool ParseFormat(const std::string& name, Format& format) {
    if (name == "text") format = Format::Text;
    else if (name == "csv") format = Format::Csv;
    else if (name == "json") format = Format::Json;
    else return false;
    return true;
}

size_t Table::Add(const std::string& name, const std::string& title) {
    Columns.push_back({name, title});
    return Columns.size() - 1;
}

// Quotes only where a comma, quote or line break requires it, and doubles inner quotes: say "hi"
// becomes "say ""hi""".
std::string CsvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

std::string JsonString(const std::string& s) {
    std::string q = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': q += "\\\""; break;
            case '\\': q += "\\\\"; break;
            case '\n': q += "\\n"; break;
            case '\r': q += "\\r"; break;
            case '\t': q += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    q += buf;
                } else {
                    q += static_cast<char>(c);
                }
        }
    }
    return q + "\"";
}

namespace {

std::string Plain(const Value& v) {
    switch (v.K) {
        case Value::Int: return std::to_string(v.I);
        case Value::Str: return v.S;
        default: return "";
    }
}

// Written by length, so a zero byte in the text does not cut it short.
void Put(std::FILE* out, const std::string& s) { std::fwrite(s.data(), 1, s.size(), out); }

}  // namespace

void WriteCsv(std::FILE* out, const Table& t) {
    std::string line;
    // Appended piece by piece: a literal + a temporary draws GCC 12's false -Wrestrict at -O3.
    for (size_t c = 0; c < t.Columns.size(); ++c) {
        if (c) line += ',';
        line += CsvField(t.Columns[c].Name);
    }
    Put(out, line + "\r\n");
    for (const auto& row : t.Rows) {
        line.clear();
        for (size_t c = 0; c < row.size(); ++c) {
            if (c) line += ',';
            line += CsvField(Plain(row[c]));
        }
        Put(out, line + "\r\n");
    }
}

void WriteJson(std::FILE* out, const Table& t) {
    if (t.Rows.empty()) {
        Put(out, "[]\n");
        return;
    }
    std::string buf = "[\n";
    for (size_t r = 0; r < t.Rows.size(); ++r) {
        buf += "  {";
        const auto& row = t.Rows[r];
        for (size_t c = 0; c < row.size(); ++c) {
            buf += (c ? ", " : "") + JsonString(t.Columns[c].Name) + ": ";
            const Value& v = row[c];
            buf += v.K == Value::Int ? std::to_string(v.I) : v.K == Value::Str ? JsonString(v.S) : "null";
        }
        // JSON allows no comma after the last element.
        buf += r + 1 < t.Rows.size() ? "},\n" : "}\n";
        // Written out in pieces of about 64 KiB, so a large table is not also held whole as text.
        if (buf.size() > 65536) {
            Put(out, buf);
            buf.clear();
        }
    }
    Put(out, buf + "]\n");
}

// Skips UTF-8 continuation bytes, whose top bits are 10: "é" is C3 A9 and counts as 1.
size_t TextWidth(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

void WriteText(std::FILE* out, const Table& t) {
    const size_t n = t.Columns.size();
    std::vector<size_t> width(n);
    // A column counts as numeric until a string turns up in it. Nulls do not change that, so gaps
    // among numbers keep the column right-aligned, its heading included.
    std::vector<bool> numeric(n, true);
    for (size_t c = 0; c < n; ++c) width[c] = TextWidth(t.Columns[c].Title);
    for (const auto& row : t.Rows)
        for (size_t c = 0; c < n; ++c) {
            width[c] = std::max(width[c], TextWidth(Plain(row[c])));
            if (row[c].K == Value::Str) numeric[c] = false;
        }
    auto line = [&](auto cell) {
        std::string s;
        for (size_t c = 0; c < n; ++c) {
            std::string text = cell(c);
            // Cannot go below zero, because width was taken over the title and all cells before
            // the first line is printed.
            std::string pad(width[c] - TextWidth(text), ' ');
            if (c) s += "  ";
            s += numeric[c] ? pad + text : (c + 1 < n ? text + pad : text);
        }
        while (!s.empty() && s.back() == ' ') s.pop_back();
        Put(out, s + "\n");
    };
    line([&](size_t c) { return t.Columns[c].Title; });
    for (const auto& row : t.Rows) line([&](size_t c) { return Plain(row[c]); });
}

void WriteTable(std::FILE* out, const Table& t, Format format) {
    switch (format) {
        case Format::Csv: WriteCsv(out, t); break;
        case Format::Json: WriteJson(out, t); break;
        default: WriteText(out, t); break;
    }
}

}  // namespace cli
