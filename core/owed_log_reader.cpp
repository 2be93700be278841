// The owed-rows log read a piece at a time: records checked as they come, the rows owed gathered by place, table and run.
#include "core/owed_log_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/sys/file.h"

namespace {

// After each read_on that took a record, this many bytes are read at that record's start. They are
// compared on the next call to tell whether the file was rewritten under the same identity.
constexpr std::size_t kHeadMost = 40;  // a record's head line, with room to spare
// Once damage_ holds this many ranges, each later damaged range stretches the last one instead of
// adding a new one.
constexpr std::size_t kMostDamages = 4096;  // damaged ranges an index tells apart

}  // namespace

// Drops the bytes already consumed and moves buffer_at_ on by as many, so at() is unchanged, then
// appends up to piece_ bytes read from the file offset just past what is held. The buffer
// therefore never holds more than the unconsumed bytes plus one piece. On a failed read it shrinks
// back and returns false with its contents unchanged. Only a read of zero bytes sets end_, so a
// short read is followed by another fill.
bool OwedLogPieces::fill(int fd, const std::string& path)
{
    if (pos_ > 0) {
        buffer_.erase(0, pos_);
        buffer_at_ += pos_;
        pos_ = 0;
    }
    const std::size_t had = buffer_.size();
    buffer_.resize(had + piece_);
    const long got = vsys::read_at(fd, buffer_.data() + had, piece_, buffer_at_ + had, path);
    if (got < 0) {
        buffer_.resize(had);
        return false;
    }
    buffer_.resize(had + static_cast<std::size_t>(got));
    most_held_ = std::max(most_held_, buffer_.size());
    if (got == 0) end_ = true;
    return true;
}

// Bytes that are no record and no line's end, up to the next data of a sparse file: its holes are never read.
void OwedLogPieces::pass_holes(int fd)
{
    // SEEK_DATA from buffer_at_ jumps to the next data when it lies further on. ENXIO means there
    // is no data past buffer_at_, so the file's size is taken instead, when larger. Any other
    // error leaves buffer_at_ where it was.
    const off_t data = ::lseek(fd, static_cast<off_t>(buffer_at_), SEEK_DATA);
    if (data > static_cast<off_t>(buffer_at_)) {
        buffer_at_ = static_cast<std::uint64_t>(data);
    } else if (data < 0 && errno == ENXIO) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > buffer_at_)
            buffer_at_ = static_cast<std::uint64_t>(st.st_size);
    }
}

// end_ is cleared at each call so that a file grown since the last end is read on. The bound
// counts bytes consumed since `from`, damaged ones and holes included. The last record may carry
// it past most_bytes.
bool OwedLogPieces::read(int fd, const std::string& path, std::uint64_t most_bytes,
                         const std::function<void(const OwedRecord&)>& each)
{
    end_ = false;
    const std::uint64_t from = at();
    while (at() - from < most_bytes) {
        // A record is parsed with all the bytes it may take at hand, or the file's end.
        while (buffer_.size() - pos_ < kOwedRecordMost && !end_)
            if (!fill(fd, path)) return false;
        const std::string_view view(buffer_.data() + pos_, buffer_.size() - pos_);
        if (view.empty()) {
            if (end_) return true;
            continue;
        }
        OwedRecord record;
        record.at = at();
        // Each stretch up to and including the next newline goes out as a damaged record. Example:
        // remaining bytes "xy\nR…" give bytes 3, skipping_ becomes false, and the row is parsed on
        // the next turn.
        if (skipping_) {
            // The rest of a line that is no record.
            const std::size_t nl = view.find('\n');
            record.bytes = nl == std::string_view::npos ? view.size() : nl + 1;
            pos_ += record.bytes;
            skipping_ = nl == std::string_view::npos;
            each(record);
            // Every held byte was skipped and no newline was found. The buffer is emptied so that
            // pass_holes starts at the file offset of the next unread byte. Any hole passed is
            // reported as damaged too, and the bound is checked here since a hole can jump far.
            if (skipping_ && pos_ == buffer_.size()) {
                buffer_at_ += pos_;
                buffer_.clear();
                pos_ = 0;
                const std::uint64_t before = buffer_at_;
                pass_holes(fd);
                if (buffer_at_ > before) {
                    OwedRecord hole;
                    hole.at = before;
                    hole.bytes = buffer_at_ - before;
                    each(hole);
                }
                if (at() - from >= most_bytes) return true;
            }
            continue;
        }
        std::size_t end = std::string_view::npos;
        // The first byte picks the parser. Any other byte leaves end at npos, and the record is
        // handled as damaged.
        if (view[0] == 'R') {
            end = parse_owed_row_at(view, 0, record.row);
            record.kind = OwedRecord::Kind::row;
        } else if (view[0] == 'W') {
            end = parse_owed_mark_at(view, 0, record.marked);
            record.kind = OwedRecord::Kind::mark;
        }
        // Nothing is consumed here: with skipping_ set, the next turn reports these same bytes as
        // damaged up to the next newline.
        if (end == std::string_view::npos) {
            record = {};
            record.at = at();
            skipping_ = true;
            continue;
        }
        // The record was parsed from offset 0 of the view, so the end offset is also its length.
        record.bytes = end;
        pos_ += end;
        each(record);
    }
    return true;
}

// A fresh OwedLogPieces with the same piece size makes the next read start at offset 0.
void OwedLogIndex::reset()
{
    pieces_ = OwedLogPieces(piece_);
    kept_.clear();
    early_marks_.clear();
    tables_.clear();
    damage_.clear();
    owed_ = rows_ = damaged_ = size_ = written_in_kept_ = 0;
    complete_ = false;
    dev_ = ino_ = 0;
    last_at_ = 0;
    last_head_.clear();
    head_stale_ = false;
}

void OwedLogIndex::none()
{
    reset();
    complete_ = true;
}

// Linear search. Ids are positions in tables_, which only reset clears, so the ids held in Kept
// stay valid.
std::uint32_t OwedLogIndex::table_id(const std::string& name)
{
    for (std::uint32_t id = 0; id < tables_.size(); ++id)
        if (tables_[id].name == name) return id;
    tables_.push_back({name, 0, {}});
    return static_cast<std::uint32_t>(tables_.size() - 1);
}

// The written flag makes this a no-op the second time. A run whose count reaches zero is erased,
// so runs_of names only runs still owed rows.
void OwedLogIndex::unowe(Kept& kept)
{
    if (kept.written) return;
    kept.written = true;
    ++written_in_kept_;
    --owed_;
    Table& table = tables_[kept.table];
    --table.owed;
    if (auto run = table.runs.find(kept.run); run != table.runs.end() && --run->second == 0) table.runs.erase(run);
}

// The binary search relies on kept_ being in file order: take appends in read order, and erase_if
// keeps the order. A mark past read_to() waits in early_marks_ for its row. A mark for a place
// already read but not kept, such as a row already compacted away, is dropped.
void OwedLogIndex::mark(std::uint64_t at)
{
    const auto it = std::lower_bound(kept_.begin(), kept_.end(), at,
                                     [](const Kept& k, std::uint64_t a) { return k.at < a; });
    if (it == kept_.end() || it->at != at) {
        if (at >= read_to()) early_marks_.insert(at);
        return;
    }
    unowe(*it);
    // Rows written leave the index once they are most of it.
    if (written_in_kept_ > 1024 && written_in_kept_ * 2 > kept_.size()) {
        std::erase_if(kept_, [](const Kept& k) { return k.written; });
        written_in_kept_ = 0;
    }
}

void OwedLogIndex::take(const OwedRecord& record)
{
    switch (record.kind) {
    case OwedRecord::Kind::row: {
        ++rows_;
        ++owed_;
        Kept kept{record.at, table_id(record.row.table), record.row.run, false};
        Table& table = tables_[kept.table];
        ++table.owed;
        ++table.runs[kept.run];
        kept_.push_back(kept);
        // erase returns 1 only when a mark for this place was read earlier.
        if (early_marks_.erase(record.at)) unowe(kept_.back());
        break;
    }
    case OwedRecord::Kind::mark: mark(record.marked); break;
    // damaged_ counts only the damaged bytes, even when the last range has been stretched over
    // rows. Example: a last range {100, 20} and a record at 120 of 5 bytes give {100, 25}.
    case OwedRecord::Kind::damaged:
        damaged_ += record.bytes;
        if (!damage_.empty() &&
            (damage_.back().at + damage_.back().bytes == record.at || damage_.size() >= kMostDamages))
            damage_.back().bytes = record.at + record.bytes - damage_.back().at;
        else
            damage_.push_back({record.at, record.bytes});
        break;
    }
    // Only rows and marks set last_at_, so the head compared later is that of a parsed record.
    if (record.kind != OwedRecord::Kind::damaged) {
        last_at_ = record.at;
        head_stale_ = true;
    }
}

// The file counts as the same when it has the same device and inode, has not shrunk below the read
// position, and still holds the same head at last_at_. Otherwise the index is reset and read from
// the start.
bool OwedLogIndex::read_on(int fd, const std::string& path, std::uint64_t most_bytes)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    bool same = dev_ == static_cast<std::uint64_t>(st.st_dev) && ino_ == static_cast<std::uint64_t>(st.st_ino) &&
                size >= read_to();
    // Emptied and written anew past where it was read: the last record read is no longer where it was.
    if (same && !last_head_.empty()) {
        std::string head(last_head_.size(), '\0');
        same = vsys::read_at(fd, head.data(), head.size(), last_at_, path) == static_cast<long>(head.size()) &&
               head == last_head_;
    }
    if (!same) reset();
    dev_ = static_cast<std::uint64_t>(st.st_dev);
    ino_ = static_cast<std::uint64_t>(st.st_ino);
    // On failure the read position is kept, so the next call resumes there.
    if (!pieces_.read(fd, path, most_bytes, [this](const OwedRecord& r) { take(r); })) {
        complete_ = false;
        return false;
    }
    if (head_stale_) {
        head_stale_ = false;
        last_head_.assign(kHeadMost, '\0');
        const long got = vsys::read_at(fd, last_head_.data(), kHeadMost, last_at_, path);
        // Near the file's end fewer than kHeadMost bytes may come back. A failed read leaves the
        // head empty, which skips the comparison next time.
        last_head_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    struct stat now {};
    // The size is taken after reading, so bytes appended during the read are counted. An append
    // after this fstat leaves complete_ true until the next read_on.
    size_ = ::fstat(fd, &now) == 0 ? static_cast<std::uint64_t>(now.st_size) : size;
    complete_ = read_to() >= size_;
    return true;
}

bool OwedLogIndex::owes(const std::string& table) const
{
    for (const Table& t : tables_)
        if (t.name == table) return t.owed > 0;
    return false;
}

// Runs of zero or below are left out.
std::set<int> OwedLogIndex::runs_of(const std::string& table) const
{
    std::set<int> runs;
    for (const Table& t : tables_)
        if (t.name == table)
            for (const auto& [run, count] : t.runs)
                if (run > 0) runs.insert(run);
    return runs;
}

std::set<std::string> OwedLogIndex::tables_owed() const
{
    std::set<std::string> names;
    for (const Table& t : tables_)
        if (t.owed > 0) names.insert(t.name);
    return names;
}

// A missing log (ENOENT) yields an empty, complete index and true. The turn at the log is taken
// before reading, and a read failure that left errno at zero is reported as EIO.
bool read_owed_log_index(const std::string& dir, OwedLogIndex& index, std::uint64_t most_bytes, std::string& why)
{
    const std::string path = owed_log_path(dir);
    const int fd = vsys::open_fd(path, O_RDONLY | O_CLOEXEC, 0, path);
    if (fd < 0) {
        if (errno == ENOENT) {
            index.none();
            return true;
        }
        why = owed_log_failure("Cannot read", path, errno);
        return false;
    }
    bool ok = true;
    if (!take_owed_log_turn(fd, false)) {
        why = owed_log_turn_failure("Cannot read", path);
        ok = false;
    } else if (!index.read_on(fd, path, most_bytes)) {
        why = owed_log_failure("Cannot read", path, errno ? errno : EIO);
        ok = false;
    }
    ::close(fd);
    return ok;
}

OwedLogRows::OwedLogRows(const std::string& dir) : path_(owed_log_path(dir))
{
    fd_ = vsys::open_fd(path_, O_RDONLY | O_CLOEXEC, 0, path_);
    // The open error is kept so that every later row_at can report it.
    open_errno_ = fd_ < 0 ? errno : 0;
}

OwedLogRows::~OwedLogRows()
{
    if (fd_ >= 0) ::close(fd_);
}

// A first read of kRowFirstRead bytes covers most rows. Only when it came back full and the head
// gives a longer length, up to kOwedRecordMost, is the whole record read again from `at`. Example:
// a head of 6000 bytes leads to a second read of 6000. errno is saved around giving back the turn,
// so a failed read reports its own cause. A record that no longer parses there is reported as
// ESTALE.
bool OwedLogRows::row_at(std::uint64_t at, OwedRow& row, std::string& why)
{
    if (fd_ < 0) {
        why = owed_log_failure("Cannot read", path_, open_errno_);
        return false;
    }
    if (!take_owed_log_turn(fd_, false)) {
        why = owed_log_turn_failure("Cannot read", path_);
        return false;
    }
    // A row is a few hundred bytes as a rule: its head says how many to read, never the longest a record may be.
    std::string bytes(kRowFirstRead, '\0');
    long got = vsys::read_at(fd_, bytes.data(), bytes.size(), at, path_);
    const std::size_t whole = got > 0 ? owed_record_bytes(std::string_view(bytes.data(), static_cast<std::size_t>(got)))
                                      : std::string_view::npos;
    if (got == static_cast<long>(bytes.size()) && whole != std::string_view::npos && whole > bytes.size() &&
        whole <= kOwedRecordMost) {
        bytes.assign(whole, '\0');
        got = vsys::read_at(fd_, bytes.data(), bytes.size(), at, path_);
    }
    // Held for this read only: the writer keeps the descriptor for its whole batch, while the other program (and this
    // one's own marks) append to the log.
    const int read_errno = errno;
    give_owed_log_turn(fd_);
    errno = read_errno;
    if (got < 0) {
        why = owed_log_failure("Cannot read", path_, errno ? errno : EIO);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(got));
    if (parse_owed_row_at(bytes, 0, row) == std::string_view::npos) {
        why = owed_log_failure("Cannot read", path_, ESTALE);
        return false;
    }
    return true;
}

bool for_each_owed_row(const std::string& dir, const std::function<bool(const OwedEntry&)>& each, std::string& why,
                       OwedLogIndex* index)
{
    OwedLogIndex own;
    OwedLogIndex& read = index ? *index : own;
    // UINT64_MAX reads the log to its end.
    if (!read_owed_log_index(dir, read, UINT64_MAX, why)) return false;
    // With nothing owed, the log is not opened a second time.
    if (read.owed() == 0) return true;
    OwedLogRows rows(dir);
    // By place, each copied: the index may grow as `each` runs (it must not mark in it).
    for (std::size_t i = 0; i < read.kept().size(); ++i) {
        const OwedLogIndex::Kept kept = read.kept()[i];
        if (kept.written) continue;
        OwedEntry entry;
        entry.at = kept.at;
        if (!rows.row_at(kept.at, entry.row, why)) return false;
        // Stopping at the caller's request still counts as success.
        if (!each(entry)) return true;
    }
    return true;
}
