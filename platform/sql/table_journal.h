// The rollback journal of a table: the bytes a statement overwrites, kept beside the table until it ends.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vsql {

// What the table file held before a statement: its size and the bytes at the places it changes, with what tells
// that file from any other later found under its name.
struct Journal {
    std::uint64_t size = 0;
    std::vector<std::pair<std::uint64_t, std::string>> pieces;  // offset, bytes as they were
    // The fields below are known (the version before the last knew only what its header piece says).
    bool identified = false;
    std::uint64_t device = 0, inode = 0;
    std::uint64_t rows = 0;           // the record count the statement found
    std::uint64_t header_length = 0, record_length = 0;
    std::uint64_t append_bound = 0;   // the statement appends no more rows than this
    std::uint64_t fields_hash = 0;    // of the field descriptors
    std::vector<std::pair<std::uint64_t, std::string>> samples;  // the last version's: rows the statement left alone
    // Written by this version: what no other file put under the name shares with the one the statement wrote, so
    // that the journal can be proven to be of the file found (one of an earlier version cannot be).
    bool provable = false;
    std::uint64_t kinds = 0;          // kBirthTime, kGeneration: which of the two the file system gave
    std::uint64_t birth_ns = 0;       // the file's birth time
    std::uint64_t generation = 0;     // the inode's generation
    std::uint64_t block_rows = 0;     // the statement's rows in blocks of this many
    // Per block hashed, of its rows the statement did not change, as they were: every block (`sampled` false), or
    // those `hashed_blocks` names, ascending: the blocks of the rows the statement changes and a fixed sample across
    // the table, so that a journal costs what the statement changes, not what the table holds.
    std::vector<std::uint64_t> block_hashes;
    bool sampled = false;
    std::vector<std::uint64_t> hashed_blocks;
    // Per changed row's piece, at its offset: the hash of the bytes the statement writes there. At offset 0 (read by
    // earlier versions as no row's): the date the statement writes into the header, as header_date gives it.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> written;
    // The first rows the statement appended, known on disk when the journal last said so, and their hash (rows hashed
    // one after the other with journal_hash_on): rows found there otherwise are another program's.
    std::uint64_t appended_rows = 0;
    std::uint64_t appended_hash = 0;
    static constexpr std::uint64_t kBirthTime = 1, kGeneration = 2;
    // Stored among the kinds: the blocks hashed are named (`sampled`). A version that knows no such kind counts the
    // journal as another file's and never replays it.
    static constexpr std::uint64_t kSampledBlocks = 4;
};

// The date of a header as its bytes 2 to 4 give it (year since 1900, month, day), in one number that orders dates.
std::uint64_t header_date(int year_since_1900, int month, int day);
// What tells the field descriptors of a table apart: of its header's bytes from the 33rd on.
std::uint64_t fields_hash_of(const std::string& header);
// The hash journals keep of rows.
std::uint64_t journal_hash(const char* data, std::size_t n);
// The same hash of rows `n` bytes after those hashed into `h` (journal_hash_start() before the first).
std::uint64_t journal_hash_on(std::uint64_t h, const char* data, std::size_t n);
std::uint64_t journal_hash_start();

// Beside the table, named after it: RUNS.DBF keeps RUNS.DBJ.
std::string journal_path(const std::string& table_path);
bool journal_exists(const std::string& table_path);

// Where a journal written whole keeps its bound on appended rows, which is rewritten alone, in place, as a statement
// appends past it: two slots, the later one written taking the other's place, so that a write cut short leaves the
// one before whole.
struct JournalBound {
    std::uint64_t at = 0;          // of the first slot in the journal file
    std::uint64_t body_check = 0;  // of the rest of the journal, which each slot names
    std::uint64_t sequence = 0;    // of the slot written last
};

// Writes the journal whole and puts it on disk (with the folder's entry) before the table is touched. Written under a
// temporary name of this writer's own, which only it removes. `bound`, when given, is where its bound lies.
bool write_journal(const std::string& table_path, const Journal& journal, std::string& error, JournalBound* bound = nullptr);
// Rewrites only the bound of the journal `bound` tells of (written whole by this writer, which holds the table's
// lock): `append_bound`, `appended_rows` and `appended_hash` as in Journal. One small write, synced.
bool write_journal_bound(const std::string& table_path, JournalBound& bound, std::uint64_t append_bound,
                         std::uint64_t appended_rows, std::uint64_t appended_hash, std::string& error);
// Journals written whole by this process so far (each costs two syncs): what a statement pays for its safety.
std::uint64_t journals_written();
// Bounds rewritten alone (one sync each).
std::uint64_t journal_bounds_written();

enum class JournalRead { none, whole, empty, damaged, unreadable };
// `empty`: a journal that could not be removed and was emptied instead: its statement stands.
// `damaged`: cut short or changed after it was written whole (it is renamed into place only then): the table may
// hold half its statement.
// `unreadable`: there but not read (no permission, no descriptor left, a read error): it may be whole, so it is
// neither replayed nor dropped.
JournalRead read_journal(const std::string& table_path, Journal& out);

// Notes in the journal what tells the table file open as `fd` from another, from its `rows`, `header_length`,
// `record_length` and row pieces as the statement found them; false when the file could not be read for it.
bool identify_file(int fd, const std::string& table_path, Journal& journal);

// Whether the journal belongs to the table file open as `fd`, as its statement left it.
enum class JournalFit {
    whole,     // the file as the statement left it: put back whole
    in_place,  // grown by rows another program appended since, the statement appended none: its changed rows go back
    grown,     // grown by rows another program appended since, past rows the statement may have appended or over them
    other,     // another file (replaced, made anew, copied over) or the file changed since
    unproven,  // written by an earlier version, which kept too little to prove it is this file's
    unread,    // the file could not be read to tell (errno set)
};
JournalFit journal_fit(int fd, const std::string& table_path, const Journal& journal);

// Puts the journal's bytes back into the table open as `fd` and on disk, checking every write; with `in_place`,
// only the rows the statement found, leaving the size, header and rows after them as they are.
bool apply_journal(int fd, const std::string& table_path, const Journal& journal, std::string& error,
                   bool in_place = false);

// Ends the statement: without the journal its changes stand. False when it is still there (and would be replayed),
// or when its removal could not be put on disk.
bool drop_journal(const std::string& table_path);

// Moves the journal out of the way under a name ending in `why` (".NOT-APPLIED", ".DAMAGED"), numbered when one is
// there already; the name given, or empty (errno set) when it could not be moved.
std::string set_journal_aside(const std::string& table_path, const std::string& why);

// The start of the name Pack writes the packed table under before it takes the table's name (in its folder).
std::string packed_temp_prefix(const std::string& table_path);
// The name a whole-table copy is written under beside the table (".T.DBF.copy.") before it takes the table's name.
std::string copy_temp_prefix(const std::string& table_path);

// What programs killed while writing the table left beside it: journals being written and the packed or copied
// file not yet in place. Only to be removed while holding the table's lock, which every writer of them holds.
std::vector<std::string> table_litter(const std::string& table_path);

}  // namespace vsql
