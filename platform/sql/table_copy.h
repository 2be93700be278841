// Tables read, replaced and removed whole while the programs sharing the folder keep to their turns on each file.
#pragma once

#include <string>

namespace vsql {

// The turn on a table about to be replaced or removed whole: the file there now is locked exclusively, after at
// most Pack's wait for another program's statement, until this goes, so the other program's next statement finds
// the new file and no statement of it is cut in two. A statement cut short in the table is taken back first, as
// any opening of it does: replayed onto the new file, its journal would put the old table's bytes into it.
class ReplacementTurn {
public:
    ReplacementTurn() = default;
    ~ReplacementTurn();
    ReplacementTurn(ReplacementTurn&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ReplacementTurn& operator=(ReplacementTurn&&) = delete;
    ReplacementTurn(const ReplacementTurn&) = delete;
    ReplacementTurn& operator=(const ReplacementTurn&) = delete;
    // True when the turn is held, or no file is there; false with `error` ("... Nothing was changed.").
    bool take(const std::string& path, std::string& error);

private:
    int fd_ = -1;
};

// The whole table file at `path`, read under its shared lock (at most Pack's wait), with a statement cut short in it
// taken back first. False with `error` when it is not there, cannot be read or its turn did not come.
bool read_table_file(const std::string& path, std::string& content, std::string& error);

// Copies the table file `from` over `to` (made when missing), the copy put in place in the target's turn. False with
// `error` when another program's statement held either past Pack's wait, a statement cut short could not be taken
// back, or a file cannot be read or written; `to` is then as it was.
bool copy_table_file(const std::string& from, const std::string& to, std::string& error);

// Removes the table file at `path` in its turn; true when it is gone or was not there.
bool remove_table_file(const std::string& path, std::string& error);

}  // namespace vsql
