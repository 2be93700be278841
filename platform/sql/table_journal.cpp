// Rollback journals: written and synced before a statement changes its table, replayed after a crash.
#include "platform/sql/table_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <string_view>

#include "platform/sys/file.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"

namespace vsql {
namespace {

constexpr char kMagic[8] = {'V', 'T', 'R', 'J', 'N', 'L', '4', '\n'};
// The one before kept its bound on appended rows in its body, rewritten whole with it: read as whole as this one.
constexpr char kMagicThird[8] = {'V', 'T', 'R', 'J', 'N', 'L', '3', '\n'};
// Earlier versions': still read, left by a crash of one, but never replayed (they cannot be proven to fit).
constexpr char kMagicLast[8] = {'V', 'T', 'R', 'J', 'N', 'L', '2', '\n'};
constexpr char kMagicBefore[8] = {'V', 'T', 'R', 'J', 'N', 'L', '1', '\n'};
// Rows are hashed in blocks of about this many bytes.
constexpr std::uint64_t kHashBlockBytes = 4 * 1024;
// Blocks hashed across the table beside those of the rows a statement changes: first, last and evenly between.
constexpr std::uint64_t kSampleBlocks = 16;
// A bound slot: its sequence, the bound, the appended rows known on disk and their hash, and its check.
constexpr std::size_t kSlotBytes = 40;
constexpr std::size_t kSlots = 2;

std::uint64_t fnv1a(const char* data, std::size_t n)
{
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(data[i]);
        h *= 1099511628211ull;
    }
    return h;
}

// Rows are hashed a word at a time: the fit of a journal of the version before hashes a whole table of years.
std::uint64_t hash_more(std::uint64_t h, const char* data, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + i, 8);
        h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
    return h;
}

constexpr std::uint64_t kHashStart = 1469598103934665603ull;

void put_u64(std::string& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool get_u64(const std::string& in, std::size_t& at, std::uint64_t& v)
{
    if (in.size() - at < 8 || at > in.size()) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    at += 8;
    return true;
}

// Every byte to the file at `at`, each call asking the fault plan first.
bool write_all_at(int fd, const std::string& path, std::uint64_t at, const char* data, std::size_t n)
{
    return vsys::seek_fd(fd, at, path) && vsys::write_all(fd, data, n, path);
}

bool sync_file(int fd, const std::string& path)
{
    return vsys::sync_data(fd, path);
}

void put_pieces(std::string& out, const std::vector<std::pair<std::uint64_t, std::string>>& pieces)
{
    put_u64(out, pieces.size());
    for (const auto& [at, piece] : pieces) {
        put_u64(out, at);
        put_u64(out, piece.size());
        out += piece;
    }
}

void put_numbers(std::string& out, const std::vector<std::uint64_t>& numbers)
{
    put_u64(out, numbers.size());
    for (std::uint64_t n : numbers) put_u64(out, n);
}

bool get_numbers(const std::string& in, std::size_t& at, std::vector<std::uint64_t>& numbers)
{
    std::uint64_t count = 0;
    if (!get_u64(in, at, count) || count > (in.size() - at) / 8) return false;
    numbers.resize(static_cast<std::size_t>(count));
    for (std::uint64_t& n : numbers)
        if (!get_u64(in, at, n)) return false;
    return true;
}

bool get_pieces(const std::string& in, std::size_t& at, std::vector<std::pair<std::uint64_t, std::string>>& pieces)
{
    std::uint64_t count = 0;
    if (!get_u64(in, at, count)) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t offset = 0, n = 0;
        if (!get_u64(in, at, offset) || !get_u64(in, at, n) || n > in.size() - at) return false;
        pieces.emplace_back(offset, in.substr(at, static_cast<std::size_t>(n)));
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// A name given, taken or removed in the table's folder survives a power loss once the folder is on disk.
bool sync_folder(const std::string& table_path, const std::string& path)
{
    const std::string dir = vsys::path_directory(table_path);
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = dfd >= 0 && vsys::sync_directory_fd(dfd, path);
    if (dfd >= 0) ::close(dfd);
    return ok;
}

// A bound slot of the journal whose body has the check `body_check`: a slot of another journal never passes for one.
std::string bound_slot(std::uint64_t body_check, std::uint64_t sequence, std::uint64_t bound, std::uint64_t appended,
                       std::uint64_t appended_hash)
{
    std::string out;
    put_u64(out, body_check);
    for (std::uint64_t v : {sequence, bound, appended, appended_hash}) put_u64(out, v);
    const std::uint64_t check = fnv1a(out.data(), out.size());
    out.erase(0, 8);
    put_u64(out, check);
    return out;
}

}  // namespace

std::string journal_path(const std::string& table_path)
{
    const std::size_t dot = table_path.rfind('.');
    const std::size_t slash = table_path.rfind('/');
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = has_ext ? table_path.substr(0, dot) : table_path;
    const bool lower = has_ext && dot + 1 < table_path.size() && std::islower(static_cast<unsigned char>(table_path[dot + 1]));
    return stem + (lower ? ".dbj" : ".DBJ");
}

bool journal_exists(const std::string& table_path)
{
    struct stat st {};
    return ::lstat(journal_path(table_path).c_str(), &st) == 0;
}

namespace {
std::atomic<std::uint64_t> g_journals_written{0};
}  // namespace

std::atomic<std::uint64_t> g_bounds_written{0};

std::uint64_t journals_written() { return g_journals_written; }
std::uint64_t journal_bounds_written() { return g_bounds_written; }

bool write_journal(const std::string& table_path, const Journal& journal, std::string& error, JournalBound* bound)
{
    const std::string path = journal_path(table_path);
    std::string bytes(kMagic, sizeof kMagic);
    put_u64(bytes, journal.size);
    for (std::uint64_t v : {journal.device, journal.inode, journal.rows, journal.header_length, journal.record_length,
                            journal.append_bound, journal.fields_hash,
                            journal.kinds | (journal.sampled ? Journal::kSampledBlocks : 0), journal.birth_ns,
                            journal.generation, journal.block_rows})
        put_u64(bytes, v);
    if (journal.sampled) {
        std::vector<std::uint64_t> named;
        for (std::size_t i = 0; i < journal.block_hashes.size() && i < journal.hashed_blocks.size(); ++i)
            named.insert(named.end(), {journal.hashed_blocks[i], journal.block_hashes[i]});
        put_numbers(bytes, named);
    } else {
        put_numbers(bytes, journal.block_hashes);
    }
    std::vector<std::uint64_t> written_hashes;
    for (const auto& [at, hash] : journal.written) written_hashes.insert(written_hashes.end(), {at, hash});
    put_numbers(bytes, written_hashes);
    put_pieces(bytes, journal.pieces);
    const std::uint64_t body_check = fnv1a(bytes.data(), bytes.size());
    put_u64(bytes, body_check);
    // The bound in the second slot, the first left for its first rewrite.
    const std::uint64_t slots_at = bytes.size();
    bytes.append(kSlotBytes, '\0');
    bytes += bound_slot(body_check, 1, journal.append_bound, journal.appended_rows, journal.appended_hash);
    // Written beside and renamed over: a journal being replaced by a longer one stays whole meanwhile. The name is
    // this writer's own: another's, being written or left by a kill, is never taken over nor removed.
    static std::atomic<unsigned> written{0};
    // A name taken is a leftover of a killed program that had this one's process number: the next is tried.
    std::string temp;
    int fd = -1;
    for (int tries = 0; tries < 1000 && fd < 0; ++tries) {
        temp = vsys::strprintf("%s~%d.%u", path.c_str(), static_cast<int>(::getpid()), written++);
        fd = vsys::open_fd(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666, path);
        if (fd < 0 && errno != EEXIST) break;
    }
    bool ok = fd >= 0 && write_all_at(fd, path, 0, bytes.data(), bytes.size()) && sync_file(fd, path);
    if (fd >= 0 && !vsys::close_fd(fd, path)) ok = false;
    ok = ok && vsys::rename_file(temp, path);
    if (!ok && fd >= 0) (void)vsys::unlink_file(temp);
    // The journal's name must survive a power loss as well as its bytes.
    if (ok) ok = sync_folder(table_path, path);
    if (!ok) error = "The journal " + path + " cannot be written";
    if (ok) ++g_journals_written;
    if (ok && bound) *bound = JournalBound{slots_at, body_check, 1};
    return ok;
}

bool write_journal_bound(const std::string& table_path, JournalBound& bound, std::uint64_t append_bound,
                         std::uint64_t appended_rows, std::uint64_t appended_hash, std::string& error)
{
    const std::string path = journal_path(table_path);
    const std::uint64_t sequence = bound.sequence + 1;
    const std::string slot = bound_slot(bound.body_check, sequence, append_bound, appended_rows, appended_hash);
    // Over the slot written before last: a write cut short leaves the last one whole.
    const int fd = vsys::open_fd(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0, path);
    bool ok = fd >= 0 && write_all_at(fd, path, bound.at + (sequence % kSlots) * kSlotBytes, slot.data(), slot.size()) &&
              sync_file(fd, path);
    if (fd >= 0 && !vsys::close_fd(fd, path)) ok = false;
    if (!ok) {
        error = "The journal " + path + " cannot be written";
        return false;
    }
    bound.sequence = sequence;
    ++g_bounds_written;
    return true;
}

JournalRead read_journal(const std::string& table_path, Journal& out)
{
    out = Journal{};
    std::string bytes;
    {
        const int fd = ::open(journal_path(table_path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return errno == ENOENT ? JournalRead::none : JournalRead::unreadable;
        char buf[65536];
        bool failed = false;
        for (;;) {
            ssize_t r = ::read(fd, buf, sizeof buf);
            if (r < 0 && errno == EINTR) continue;
            failed = r < 0;
            if (r <= 0) break;
            bytes.append(buf, static_cast<std::size_t>(r));
        }
        ::close(fd);
        if (failed) return JournalRead::unreadable;
    }
    if (bytes.empty()) return JournalRead::empty;
    const auto starts = [&bytes](const char (&magic)[8]) { return bytes.size() >= 8 && std::memcmp(bytes.data(), magic, 8) == 0; };
    const bool bounded = starts(kMagic), provable = bounded || starts(kMagicThird);
    const bool last = starts(kMagicLast), before = starts(kMagicBefore);
    const bool identified = provable || last;
    const std::size_t slots = bounded ? kSlots * kSlotBytes : 0;
    if (bytes.size() < sizeof kMagic + 24 + slots || (!identified && !before)) return JournalRead::damaged;
    const std::string slot_bytes = bytes.substr(bytes.size() - slots);
    bytes.resize(bytes.size() - slots);
    std::size_t end = bytes.size() - 8, at = end;
    std::uint64_t sum = 0;
    if (!get_u64(bytes, at, sum) || sum != fnv1a(bytes.data(), end)) return JournalRead::damaged;
    bytes.resize(end);
    // The slot written last of those whole is the bound; a journal with neither was changed after it was written.
    std::uint64_t bound_sequence = 0, append_bound = 0, appended_rows = 0, appended_hash = 0;
    for (std::size_t slot = 0; slot < slots; slot += kSlotBytes) {
        std::size_t from = slot;
        std::uint64_t sequence = 0, bound = 0, appended = 0, hash = 0, check = 0;
        for (std::uint64_t* v : {&sequence, &bound, &appended, &hash, &check}) (void)get_u64(slot_bytes, from, *v);
        if (sequence <= bound_sequence || bound_slot(sum, sequence, bound, appended, hash).substr(32) != slot_bytes.substr(slot + 32, 8))
            continue;
        bound_sequence = sequence;
        append_bound = bound;
        appended_rows = appended;
        appended_hash = hash;
    }
    if (bounded && bound_sequence == 0) return JournalRead::damaged;
    at = sizeof kMagic;
    if (!get_u64(bytes, at, out.size)) return JournalRead::damaged;
    if (identified) {
        out.identified = true;
        for (std::uint64_t* v : {&out.device, &out.inode, &out.rows, &out.header_length, &out.record_length,
                                 &out.append_bound, &out.fields_hash})
            if (!get_u64(bytes, at, *v)) return JournalRead::damaged;
    }
    if (provable) {
        out.provable = true;
        for (std::uint64_t* v : {&out.kinds, &out.birth_ns, &out.generation, &out.block_rows})
            if (!get_u64(bytes, at, *v)) return JournalRead::damaged;
        std::vector<std::uint64_t> written;
        if (!get_numbers(bytes, at, out.block_hashes) || !get_numbers(bytes, at, written) || written.size() % 2 != 0)
            return JournalRead::damaged;
        if (out.kinds & Journal::kSampledBlocks) {
            out.kinds &= ~Journal::kSampledBlocks;
            out.sampled = true;
            if (out.block_hashes.size() % 2 != 0) return JournalRead::damaged;
            std::vector<std::uint64_t> named = std::move(out.block_hashes);
            out.block_hashes.clear();
            for (std::size_t i = 0; i < named.size(); i += 2) {
                // Named ascending, each once: anything else was not written by this version.
                if (!out.hashed_blocks.empty() && named[i] <= out.hashed_blocks.back()) return JournalRead::damaged;
                out.hashed_blocks.push_back(named[i]);
                out.block_hashes.push_back(named[i + 1]);
            }
        }
        for (std::size_t i = 0; i < written.size(); i += 2) out.written.emplace_back(written[i], written[i + 1]);
    } else if (last && !get_pieces(bytes, at, out.samples)) {
        return JournalRead::damaged;
    }
    if (!get_pieces(bytes, at, out.pieces) || at != bytes.size()) return JournalRead::damaged;
    if (bounded) {
        out.append_bound = append_bound;
        out.appended_rows = appended_rows;
        out.appended_hash = appended_hash;
    }
    if (!identified) {
        // The version before kept the header as the statement found it: the record count and lengths are there.
        for (const auto& [offset, piece] : out.pieces) {
            if (offset != 0 || piece.size() < 12) continue;
            const std::string& head = piece;
            const auto byte = [&head](int i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(head[i])); };
            out.rows = byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24;
            out.header_length = byte(8) | byte(9) << 8;
            out.record_length = byte(10) | byte(11) << 8;
        }
    }
    return JournalRead::whole;
}

std::uint64_t header_date(int year_since_1900, int month, int day)
{
    return (static_cast<std::uint64_t>(year_since_1900 & 0xFF) << 16) | (static_cast<std::uint64_t>(month & 0xFF) << 8) |
           static_cast<std::uint64_t>(day & 0xFF);
}

std::uint64_t fields_hash_of(const std::string& header)
{
    return header.size() > 32 ? fnv1a(header.data() + 32, header.size() - 32) : 0;
}

std::uint64_t journal_hash(const char* data, std::size_t n) { return hash_more(kHashStart, data, n); }
std::uint64_t journal_hash_on(std::uint64_t h, const char* data, std::size_t n) { return hash_more(h, data, n); }
std::uint64_t journal_hash_start() { return kHashStart; }

namespace {

// What the file system tells of the file open as `fd` that no file made later under its name shares: its birth
// time and its inode's generation, each where the file system gives it (`kinds`).
void file_identity(int fd, std::uint64_t& kinds, std::uint64_t& birth_ns, std::uint64_t& generation)
{
    kinds = birth_ns = generation = 0;
    struct statx stx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BTIME, &stx) == 0 && (stx.stx_mask & STATX_BTIME)) {
        kinds |= Journal::kBirthTime;
        birth_ns = static_cast<std::uint64_t>(stx.stx_btime.tv_sec) * 1000000000u + stx.stx_btime.tv_nsec;
    }
    long version = 0;
    if (::ioctl(fd, FS_IOC_GETVERSION, &version) == 0) {
        kinds |= Journal::kGeneration;
        generation = static_cast<std::uint64_t>(version) & 0xFFFFFFFFu;
    }
}

// The journal's row pieces (whole records at their offsets): the rows the statement changed.
std::vector<std::uint64_t> changed_rows(const Journal& journal)
{
    std::vector<std::uint64_t> rows;
    if (journal.record_length == 0) return rows;
    const std::uint64_t end = journal.header_length + journal.rows * journal.record_length;
    for (const auto& [at, piece] : journal.pieces)
        if (at >= journal.header_length && at < end && (at - journal.header_length) % journal.record_length == 0)
            rows.push_back((at - journal.header_length) / journal.record_length);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// The blocks of `journal.block_rows` of the statement's rows it names: every one, or those sampled.
std::vector<std::uint64_t> blocks_named(const Journal& journal)
{
    if (journal.sampled) return journal.hashed_blocks;
    std::vector<std::uint64_t> blocks;
    if (journal.block_rows == 0) return blocks;
    for (std::uint64_t block = 0; block * journal.block_rows < journal.rows; ++block) blocks.push_back(block);
    return blocks;
}

// Per block of `journal.block_rows` of the statement's rows that the journal names, the hash of those it did not
// change, as the file open as `fd` holds them.
// False when the rows cannot be hashed; `failed` tells a read that failed from a file too short.
bool hash_blocks(int fd, const std::string& table_path, const Journal& journal, std::vector<std::uint64_t>& hashes,
                 bool* failed = nullptr)
{
    hashes.clear();
    const std::vector<std::uint64_t> changed = changed_rows(journal);
    const std::uint64_t per_block = journal.block_rows, record = journal.record_length;
    if (journal.rows == 0) return true;
    if (per_block == 0 || record == 0 || per_block > (std::uint64_t{1} << 32) / record) return false;
    std::string block(static_cast<std::size_t>(per_block * record), '\0');
    for (const std::uint64_t index : blocks_named(journal)) {
        if (index >= (journal.rows + per_block - 1) / per_block) return false;
        const std::uint64_t first = index * per_block;
        const std::uint64_t rows = std::min(per_block, journal.rows - first);
        const std::size_t n = static_cast<std::size_t>(rows * record);
        const long got = vsys::read_at(fd, block.data(), n, journal.header_length + first * record, table_path);
        if (got < 0 && failed) *failed = true;
        if (got != static_cast<long>(n)) return false;
        std::uint64_t h = kHashStart;
        auto next = std::lower_bound(changed.begin(), changed.end(), first);
        // Runs of unchanged rows at a time.
        for (std::uint64_t row = first; row < first + rows;) {
            const std::uint64_t end = next == changed.end() ? first + rows : std::min(*next, first + rows);
            if (end > row)
                h = hash_more(h, block.data() + (row - first) * record, static_cast<std::size_t>((end - row) * record));
            row = end;
            if (next != changed.end() && *next == row) {
                ++next;
                ++row;
            }
        }
        hashes.push_back(h);
    }
    return true;
}

// The blocks a journal hashes: those holding the rows the statement changes, and a fixed sample across the table
// (the first, the last and evenly between). A copy put over the file differs there unless it is the table as the
// statement found it in every row the statement changes and in each sampled block; replayed on such a copy, the
// journal writes back only rows that are as it found them or as it wrote them.
std::vector<std::uint64_t> sampled_blocks(const Journal& journal)
{
    std::vector<std::uint64_t> blocks;
    if (journal.block_rows == 0 || journal.rows == 0) return blocks;
    const std::uint64_t count = (journal.rows + journal.block_rows - 1) / journal.block_rows;
    for (std::uint64_t i = 0; i < kSampleBlocks; ++i) blocks.push_back(count <= 1 ? 0 : i * (count - 1) / (kSampleBlocks - 1));
    for (const std::uint64_t row : changed_rows(journal)) blocks.push_back(row / journal.block_rows);
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    return blocks;
}

// Whether the header `now` is the one the statement found (its piece at offset 0) but for the date, which the
// statement sets to the day it wrote, and the record count, which the caller checks. A journal that names no such day
// (of the version before) takes any date from the one found on.
bool header_as_found_or_written(const std::string& now, const Journal& journal)
{
    const auto found = std::find_if(journal.pieces.begin(), journal.pieces.end(),
                                    [](const auto& p) { return p.first == 0 && p.second.size() >= 32; });
    if (found == journal.pieces.end()) return true;
    const std::string& was = found->second;
    if (now.size() < 32 || now.compare(0, 1, was, 0, 1) != 0 || now.compare(8, 24, was, 8, 24) != 0) return false;
    const auto date = [](const std::string& h) {
        const auto b = [&](int i) { return static_cast<int>(static_cast<unsigned char>(h[static_cast<std::size_t>(i)])); };
        return header_date(b(1), b(2), b(3));
    };
    if (date(now) == date(was)) return true;
    const auto stamped = std::find_if(journal.written.begin(), journal.written.end(), [](const auto& w) { return w.first == 0; });
    return stamped == journal.written.end() ? date(now) > date(was) : date(now) == stamped->second;
}

}  // namespace

bool identify_file(int fd, const std::string& table_path, Journal& journal)
{
    journal.identified = true;
    journal.provable = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    journal.device = static_cast<std::uint64_t>(st.st_dev);
    journal.inode = static_cast<std::uint64_t>(st.st_ino);
    file_identity(fd, journal.kinds, journal.birth_ns, journal.generation);
    std::string header(static_cast<std::size_t>(journal.header_length), '\0');
    if (vsys::read_at(fd, header.data(), header.size(), 0, table_path) != static_cast<long>(header.size())) return false;
    journal.fields_hash = fields_hash_of(header);
    journal.samples.clear();
    // The rows the statement leaves alone in the blocks it touches and in a sample across the table, as the file
    // holds them: read and hashed in proportion to the rows it changes, whatever the table's size.
    journal.block_rows = journal.record_length == 0 ? 0 : std::max<std::uint64_t>(1, kHashBlockBytes / journal.record_length);
    journal.sampled = true;
    journal.hashed_blocks = sampled_blocks(journal);
    return hash_blocks(fd, table_path, journal, journal.block_hashes);
}

JournalFit journal_fit(int fd, const std::string& table_path, const Journal& journal)
{
    // A read that fails tells nothing of which file this is.
    bool failed = false;
    const auto read = [&](void* data, std::size_t n, std::uint64_t at) {
        const long got = vsys::read_at(fd, data, n, at, table_path);
        failed = failed || got < 0;
        return got == static_cast<long>(n);
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return JournalFit::unread;
    if (journal.identified && (journal.device != static_cast<std::uint64_t>(st.st_dev) || journal.inode != static_cast<std::uint64_t>(st.st_ino)))
        return JournalFit::other;
    // What no other file shares: unknown now where it was known is doubt.
    if (journal.provable) {
        std::uint64_t kinds = 0, birth_ns = 0, generation = 0;
        file_identity(fd, kinds, birth_ns, generation);
        if ((journal.kinds & ~kinds) != 0) return JournalFit::other;
        if ((journal.kinds & Journal::kBirthTime) && birth_ns != journal.birth_ns) return JournalFit::other;
        if ((journal.kinds & Journal::kGeneration) && generation != journal.generation) return JournalFit::other;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t header_length = journal.header_length, record_length = journal.record_length;
    if (header_length < 32 || header_length > size || size < journal.size) return JournalFit::other;
    std::string header(static_cast<std::size_t>(header_length), '\0');
    if (!read(header.data(), header.size(), 0)) return failed ? JournalFit::unread : JournalFit::other;
    const auto byte = [&](int i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(header[i])); };
    const std::uint64_t rows = byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24;
    // A statement changes neither the fields nor the lengths, and never lowers the record count.
    if ((byte(8) | byte(9) << 8) != header_length || (byte(10) | byte(11) << 8) != record_length || rows < journal.rows)
        return JournalFit::other;
    if (journal.identified && fields_hash_of(header) != journal.fields_hash) return JournalFit::other;
    // An earlier version's journal names a file only by its number and a few rows, which a copy over it can share.
    if (!journal.provable) return JournalFit::unproven;
    // Every row the statement did not change is as it found it, and each it changed is as it was or as the statement
    // writes it: not a copy put over the file in its place.
    std::vector<std::uint64_t> hashes;
    if (!hash_blocks(fd, table_path, journal, hashes, &failed)) return failed ? JournalFit::unread : JournalFit::other;
    if (hashes != journal.block_hashes) return JournalFit::other;
    const std::uint64_t rows_end = header_length + journal.rows * record_length;
    for (const auto& [at, piece] : journal.pieces) {
        if (at < header_length || at >= rows_end) continue;
        std::string now(piece.size(), '\0');
        if (!read(now.data(), now.size(), at)) return failed ? JournalFit::unread : JournalFit::other;
        if (now == piece) continue;
        const std::uint64_t offset = at;
        const auto written =
            std::find_if(journal.written.begin(), journal.written.end(), [offset](const auto& w) { return w.first == offset; });
        if (written == journal.written.end() || written->second != journal_hash(now.data(), now.size())) return JournalFit::other;
    }
    // The rows the statement appended, as far as its journal knew them on disk, are as it wrote them, wherever the
    // record count stands: rows another program wrote over them since (at the count the header still gave) are not
    // cut away as the statement's.
    if (journal.appended_rows > 0) {
        if (record_length == 0 || rows_end > size || journal.appended_rows > journal.append_bound ||
            journal.appended_rows > (size - rows_end) / record_length)
            return JournalFit::other;
        std::string row(static_cast<std::size_t>(record_length), '\0');
        std::uint64_t h = kHashStart;
        for (std::uint64_t i = 0; i < journal.appended_rows; ++i) {
            if (!read(row.data(), row.size(), rows_end + i * record_length)) return failed ? JournalFit::unread : JournalFit::other;
            h = hash_more(h, row.data(), row.size());
        }
        if (h != journal.appended_hash) return JournalFit::grown;
    }
    const std::uint64_t most_rows = journal.rows + journal.append_bound;
    const std::uint64_t most_size = std::max(journal.size, header_length + most_rows * record_length + 1);
    // Rows the header counts past those the journal names by their hash cannot be told from a copy's or another
    // program's: the file is cut back over them only where they are the statement's for certain. (The statement
    // counts its appended rows in the header only as it ends, so a kill before that leaves none such.)
    if (journal.append_bound > 0 && rows > journal.rows + journal.appended_rows) return JournalFit::grown;
    if (rows <= most_rows && size <= most_size) {
        // Put back whole, the header goes back as the statement found it: the statement changes only its date, to the
        // day it wrote, and its record count; any other byte changed, or a date before the one found, is another
        // file's header.
        return header_as_found_or_written(header, journal) ? JournalFit::whole : JournalFit::other;
    }
    return journal.append_bound == 0 ? JournalFit::in_place : JournalFit::grown;
}

bool apply_journal(int fd, const std::string& table_path, const Journal& journal, std::string& error, bool in_place)
{
    // Cutting the file back and rewriting bytes in place needs no new space on a full disk.
    bool ok = fd >= 0 && (in_place || vsys::truncate_fd(fd, journal.size, table_path));
    const std::uint64_t rows_from = journal.header_length, rows_end = rows_from + journal.rows * journal.record_length;
    for (const auto& [at, piece] : journal.pieces) {
        if (in_place && (at < rows_from || at + piece.size() > rows_end)) continue;
        ok = ok && write_all_at(fd, table_path, at, piece.data(), piece.size());
    }
    ok = ok && sync_file(fd, table_path);
    if (!ok) error = "The table file " + table_path + " could not be put back as it was before the statement";
    return ok;
}

bool drop_journal(const std::string& table_path)
{
    const std::string path = journal_path(table_path);
    const bool gone = vsys::unlink_file(path) || errno == ENOENT;
    // A journal that cannot go is made one that is never replayed.
    if (!gone) return vsys::empty_file(path);
    // Its removal is put on disk too, as far as the folder allows: a journal back after a power loss would take a
    // kept statement back. The statement stands either way: the journal is gone from the folder now.
    (void)sync_folder(table_path, path);
    return gone;
}

std::string set_journal_aside(const std::string& table_path, const std::string& why)
{
    const std::string path = journal_path(table_path);
    const bool lower = path.size() > 3 && std::islower(static_cast<unsigned char>(path[path.size() - 3]));
    std::string suffix = why;
    if (lower)
        for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int n = 1; n < 1000; ++n) {
        const std::string aside = n == 1 ? path + suffix : vsys::strprintf("%s%s-%d", path.c_str(), suffix.c_str(), n);
        if (vsys::rename_no_replace(path, aside)) {
            (void)sync_folder(table_path, aside);
            return aside;
        }
        if (errno != EEXIST) break;
    }
    return {};
}

std::string packed_temp_prefix(const std::string& table_path)
{
    return "." + vsys::path_filename(table_path) + ".pack.";
}

std::string copy_temp_prefix(const std::string& table_path)
{
    return "." + vsys::path_filename(table_path) + ".copy.";
}

std::vector<std::string> table_litter(const std::string& table_path)
{
    const std::string dir = vsys::path_directory(table_path);
    const std::string journal = vsys::path_filename(journal_path(table_path)) + "~";
    const std::string packed = packed_temp_prefix(table_path);
    const std::string copied = copy_temp_prefix(table_path);
    std::vector<std::string> litter;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return litter;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name(e->d_name);
        const bool journal_being_written = name.substr(0, journal.size()) == journal;
        const bool packed_not_in_place = name.substr(0, packed.size()) == packed;
        const bool copy_not_in_place = name.substr(0, copied.size()) == copied;
        if (journal_being_written || packed_not_in_place || copy_not_in_place) litter.push_back(vsys::path_join(dir, std::string(name)));
    }
    ::closedir(d);
    return litter;
}

}  // namespace vsql
