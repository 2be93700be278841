// The list of what a save onto a process kept aside: written whole, read back only when every line is sound.
#include "setup/kept_manifest.h"

#include <cstring>

#include "platform/sys/format.h"
#include "setup/setup_paths.h"

// parse_manifest expects the column lines in exactly this order and checks entry 0, RUN_NUM,
// against the process, so reordering or renaming an entry makes manifests already written
// unreadable.
const char* const kHeaderColumns[13] = {"RUN_NUM",  "NUM_WAF",  "RATE",    "SYSTEM_ID", "RECIPE",
                                        "TRACE_ID", "CHANNELS", "SAV_DATE", "SAV_TIME", "COMMENT",
                                        "TRACE_DEL", "COMPLETE", "CASSETTE"};

namespace {

// The exact first line: parse_manifest refuses any text whose first line differs, so a changed
// format must change this line.
constexpr const char* kFirstLine = "VANTREL SAVE AS KEPT 1";

// '%', spaces, line ends and every byte that is not printable go as %XX.
std::string escaped(const std::string& text)
{
    // Escaping spaces is what lets fields_of split a line on single spaces; for example "a b%"
    // becomes "a%20b%25", always with uppercase hex digits, the only kind hex_digit accepts.
    std::string out;
    for (unsigned char ch : text) {
        if (ch <= ' ' || ch >= 0x7f || ch == '%')
            out += vsys::strprintf("%%%02X", static_cast<unsigned>(ch));
        else
            out += static_cast<char>(ch);
    }
    return out;
}

// Only digits and uppercase A to F count, matching what escaped writes; anything else, lower case
// included, gives -1 and makes unescaped refuse the field.
int hex_digit(char ch)
{
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Nothing when a byte appears raw that escaped would have encoded, or a '%' is not followed by two
// hex digits; for example "a%20b" gives "a b".
std::optional<std::string> unescaped(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(field[i]);
        if (ch <= ' ' || ch >= 0x7f) return std::nullopt;
        if (ch != '%') {
            out += static_cast<char>(ch);
            continue;
        }
        // Fewer than two characters after the '%': "%4" has size 2 and 0 + 2 >= 2, so it is
        // refused, while "%41" passes.
        if (i + 2 >= field.size()) return std::nullopt;
        const int high = hex_digit(field[i + 1]), low = hex_digit(field[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// A value that may be missing: "-" for none, "=" and the escaped text for one.
std::string optional_field(bool present, const std::string& text) { return present ? "=" + escaped(text) : "-"; }

// Fills present and text and returns true only for "-" or a field starting with '='; a bare "="
// gives a present, empty text, which parse_manifest refuses for a copy name.
bool read_optional(const std::string& field, bool& present, std::string& text)
{
    if (field == "-") {
        present = false;
        text.clear();
        return true;
    }
    if (field.empty() || field[0] != '=') return false;
    const auto value = unescaped(field.substr(1));
    if (!value) return false;
    present = true;
    text = *value;
    return true;
}

// Splits on every single space, so two spaces in a row or a trailing space yield an empty field
// and an empty line yields one empty field; when no space remains, substr takes the rest of the
// line.
std::vector<std::string> fields_of(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t space = line.find(' ', start);
        fields.push_back(line.substr(start, space - start));
        if (space == std::string::npos) break;
        start = space + 1;
    }
    return fields;
}

// At most nine characters, sign included, so stol cannot overflow a long; leading zeros pass and a
// '+' does not, so "-0042" in the range -9999 to -1 gives -42.
bool whole_number(const std::string& text, long low, long high, long& value)
{
    if (text.empty() || text.size() > 9) return false;
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    for (std::size_t j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9') return false;
    value = std::stol(text);
    return value >= low && value <= high;
}

}  // namespace

// Trims spaces only, then allows a '-' just at the first kept character, one decimal point and
// digits, needing at least one digit: "  -12.5 " passes, while "-.", "1-2" and "1 2" do not.
bool numeric_text(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return false;
    const std::size_t last = text.find_last_not_of(' ');
    bool digit = false, point = false;
    for (std::size_t i = first; i <= last; ++i) {
        const char ch = text[i];
        if (ch >= '0' && ch <= '9')
            digit = true;
        else if (ch == '.' && !point)
            point = true;
        else if (!(ch == '-' && i == first))
            return false;
    }
    return digit;
}

namespace {

// An exact, case-sensitive match against one of kProcessTables.
bool known_table(const std::string& table)
{
    for (const char* t : kProcessTables)
        if (table == t) return true;
    return false;
}

// A place no save writes to: empty, or leading out of where it was through "..".
bool sound_path(const std::string& path)
{
    // Splits on '/' and refuses only a segment that is exactly "..", so "a/../b" fails while
    // "..a", empty segments and a leading '/' pass.
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        if (path.substr(start, slash - start) == "..") return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

// Empty means no copy; otherwise the name must be one plain entry, never ".", "..", "KEPT", "DONE"
// or anything holding a slash or a NUL.
bool sound_copy_name(const std::string& name)
{
    return name.empty() || (name != "." && name != ".." && name != "KEPT" && name != "DONE" &&
                            name.find('/') == std::string::npos && name.find('\0') == std::string::npos);
}

}  // namespace

// column must lie in 0 to 12; parse_manifest passes its loop index.
bool numeric_header_column(int column)
{
    const std::string name = kHeaderColumns[column];
    return name == "RUN_NUM" || name == "NUM_WAF" || name == "RATE" || name == "TRACE_DEL" || name == "COMPLETE" ||
           name == "CASSETTE";
}

// Each part line is "part", table, path, copy and kind, with an empty table or copy written as
// "-"; parse_manifest reads exactly 13 column lines, so a manifest with header_found must carry 13
// header values, and the closing "end" line repeats the part count.
std::string manifest_text(const KeptManifest& manifest)
{
    std::string text = std::string(kFirstLine) + "\n";
    text += vsys::strprintf("process %d\n", manifest.process);
    for (const KeptPart& part : manifest.parts)
        text += "part " + optional_field(!part.table.empty(), part.table) + " " + escaped(part.path) + " " +
                optional_field(!part.copy.empty(), part.copy) + " " + (part.folder ? "folder" : "file") + "\n";
    text += manifest.header_found ? "header found\n" : "header none\n";
    if (manifest.header_found)
        for (std::size_t i = 0; i < manifest.header.size(); ++i)
            text += std::string("column ") + kHeaderColumns[i] + " " +
                    optional_field(!manifest.header[i].null, manifest.header[i].text) + "\n";
    text += vsys::strprintf("end %zu\n", manifest.parts.size());
    return text;
}

// Reads in the order manifest_text writes, first line, process, parts, header flag, columns and
// end, and refuses any text with a line left over or a check failed on the way.
std::optional<KeptManifest> parse_manifest(const std::string& text, std::string& why)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Every line, the last included, must end in a newline; empty text leaves no lines and so
    // fails the first-line check.
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            why = "its last line is cut short";
            return std::nullopt;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::size_t at = 0;
    // Reports the failing line counted from 1.
    const auto garbled = [&](std::size_t line) {
        why = vsys::strprintf("line %zu is not one it writes", line + 1);
        return std::nullopt;
    };
    if (lines.empty() || lines[0] != kFirstLine) {
        why = "it is not a list of kept copies of this version";
        return std::nullopt;
    }
    KeptManifest manifest;
    ++at;
    long number = 0;
    if (at >= lines.size()) return garbled(at);
    // The process number must be a whole number from 1 to 9999.
    if (const auto f = fields_of(lines[at]); f.size() != 2 || f[0] != "process" || !whole_number(f[1], 1, 9999, number))
        return garbled(at);
    manifest.process = static_cast<int>(number);
    // Part lines run for as long as a line begins with "part "; rfind from position 0 is a prefix
    // test.
    for (++at; at < lines.size() && lines[at].rfind("part ", 0) == 0; ++at) {
        const auto f = fields_of(lines[at]);
        KeptPart part;
        bool table = false, copy = false;
        std::string path;
        if (f.size() != 5 || !read_optional(f[1], table, part.table) || !read_optional(f[3], copy, part.copy) ||
            (f[4] != "folder" && f[4] != "file"))
            return garbled(at);
        const auto place = unescaped(f[2]);
        if (!place || !sound_path(*place) || (table && !known_table(part.table)) || (copy && part.copy.empty()) ||
            !sound_copy_name(part.copy))
            return garbled(at);
        part.path = *place;
        part.folder = f[4] == "folder";
        // A folder part never carries a copy.
        if (part.folder && copy) return garbled(at);
        manifest.parts.push_back(std::move(part));
    }
    if (at >= lines.size()) {
        why = "it is cut short";
        return std::nullopt;
    }
    if (lines[at] == "header found")
        manifest.header_found = true;
    else if (lines[at] != "header none")
        return garbled(at);
    ++at;
    if (manifest.header_found) {
        for (int column = 0; column < 13; ++column, ++at) {
            if (at >= lines.size()) {
                why = "it is cut short";
                return std::nullopt;
            }
            const auto f = fields_of(lines[at]);
            KeptHeaderValue value;
            bool present = false;
            if (f.size() != 3 || f[0] != "column" || f[1] != kHeaderColumns[column] ||
                !read_optional(f[2], present, value.text))
                return garbled(at);
            value.null = !present;
            if (present && numeric_header_column(column) && !numeric_text(value.text)) return garbled(at);
            manifest.header.push_back(std::move(value));
        }
        // The row is the process's own: no other row is put in its place.
        long run = 0;
        // at is now past the 13 column lines, so at - 13 is the RUN_NUM line.
        if (manifest.header[0].null) return garbled(at - 13);
        std::string run_text = manifest.header[0].text;
        // Padding is trimmed before the check; a value of all spaces trims to empty, which
        // whole_number refuses.
        run_text.erase(0, run_text.find_first_not_of(' '));
        run_text.erase(run_text.find_last_not_of(' ') + 1);
        // RUN_NUM must be the negative of the process number: for process 7, "  -7" passes, while
        // "7" or "-8" fails.
        if (!whole_number(run_text, -9999, -1, run) || run != -manifest.process) return garbled(at - 13);
    }
    if (at >= lines.size()) {
        why = "it is cut short";
        return std::nullopt;
    }
    // The count on the end line must match the parts read, which catches a part line that went
    // missing.
    if (lines[at] != vsys::strprintf("end %zu", manifest.parts.size())) return garbled(at);
    // Nothing may follow the end line.
    if (at + 1 != lines.size()) return garbled(at + 1);
    return manifest;
}
