// The rollback journal of a table: the bytes a statement overwrites, kept beside the table until it ends.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vsql {

// What the table file held before a statement: its size and the bytes at the places it changes.
struct Journal {
    std::uint64_t size = 0;
    std::vector<std::pair<std::uint64_t, std::string>> pieces;  // offset, bytes as they were
};

// Beside the table, named after it: RUNS.DBF keeps RUNS.DBJ.
std::string journal_path(const std::string& table_path);
bool journal_exists(const std::string& table_path);

// Writes the journal whole and puts it on disk (with the folder's entry) before the table is touched.
bool write_journal(const std::string& table_path, const Journal& journal, std::string& error);

enum class JournalRead { none, whole, torn, unreadable };
// `torn`: cut short or damaged, as a crash while it was written leaves it; the table was not touched yet then.
// `unreadable`: there but not read (no permission, no descriptor left, a read error): it may be whole, so it is
// neither replayed nor dropped.
JournalRead read_journal(const std::string& table_path, Journal& out);

// Puts the journal's bytes back into the table open as `fd` and on disk, checking every write.
bool apply_journal(int fd, const std::string& table_path, const Journal& journal, std::string& error);

// Ends the statement: without the journal its changes stand. False when it is still there (and would be replayed),
// or when its removal could not be put on disk.
bool drop_journal(const std::string& table_path);

}  // namespace vsql
