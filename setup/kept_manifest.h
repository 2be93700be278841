// The list a save onto a process writes of what it kept aside, read back at the next start to put the process back.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The columns of VT_INFO in the order of the table, as the header row is kept.
extern const char* const kHeaderColumns[13];
// Whether column `column` of kHeaderColumns holds a number (put back without quotes).
bool numeric_header_column(int column);
// A number as the table gives it back: digits with a sign and a decimal point, padding around it.
bool numeric_text(const std::string& text);

struct KeptPart {
    std::string table;  // the table it is, of a table file; "" for a plain file
    std::string path;   // where it belongs, relative to the working directory when inside it
    std::string copy;   // the copy's name in the folder of copies; "" when it was not there
    bool folder = false;  // a folder stood there: nothing replaces it, nor puts it back
};

struct KeptHeaderValue {
    bool null = false;
    std::string text;
    bool operator==(const KeptHeaderValue&) const = default;
};

struct KeptManifest {
    int process = 0;
    std::vector<KeptPart> parts;
    bool header_found = false;               // the process had a header row
    std::vector<KeptHeaderValue> header;     // its columns (kHeaderColumns), when found
};

// The manifest as text: a line naming the format, then a line a part; every field escaped so that any byte survives.
std::string manifest_text(const KeptManifest& manifest);
// The manifest read from `text`; nothing (with `why`) when it is cut short, garbled or holds what no save keeps.
std::optional<KeptManifest> parse_manifest(const std::string& text, std::string& why);
