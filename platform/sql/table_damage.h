// The words that say a table file is damaged (or is no file at all), and telling them apart from any other fault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vsql {

// What is wrong with a table file, as the rest of its message says it: "is damaged: ..." or "is a directory".
constexpr const char* kFewerRecords = "is damaged: it holds fewer records than its header declares";
constexpr const char* kCutInHeader = "is damaged: it is cut short inside its header";
constexpr const char* kNoDbaseTable = "is damaged: it is not a dBase table";
constexpr const char* kIsDirectory = "is a directory";

// "The table file <path> <what>".
std::string damaged_table_message(const std::string& path, const std::string& what);

// The table and what is wrong with it, from a message damaged_table_message made; none for any other message.
struct TableDamage {
    std::string path;
    std::string what;
};
std::optional<TableDamage> damage_named_in(const std::string& message);

// What is wrong with a file of `size` bytes whose header begins with `head` (its first 32 bytes, or fewer when the
// file is that short): empty when the header and every record it declares are whole. Bytes after the declared
// records (an end mark, anything else) do not matter. Only the sizes are checked: a field list shapelib refuses is
// for the caller to find.
std::string table_file_damage(const unsigned char* head, std::size_t head_bytes, std::uint64_t size);

}  // namespace vsql
