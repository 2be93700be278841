// Tables replaced whole while the programs sharing the folder keep to their turns on each file.
#pragma once

#include <string>

namespace vsql {

// The turn on a table about to be replaced whole: the file there now is locked exclusively, after at most Pack's
// wait for another program's statement, until this goes, so the other program's next statement finds the new file
// and no statement of it is cut in two. A file with a journal beside it is refused: replayed onto the new file,
// the journal would put the old table's bytes into it.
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

// Copies the table file `from` over `to` (made when missing): the source read whole under its shared lock, the
// copy put in place in the target's turn. False with `error` when another program's statement held either past
// Pack's wait, a statement cut short still waits to be put back in either, or a file cannot be read or written;
// `to` is then as it was.
bool copy_table_file(const std::string& from, const std::string& to, std::string& error);

}  // namespace vsql
