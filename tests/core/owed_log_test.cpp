// The owed-rows log on disk: rows read back in order, marks, a cut-off append, rows that may not be kept, failing disks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "core/owed_log.h"
#include "core/owed_log_reader.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/fault_plan.h"
#include "platform/sys/format.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/file_op_name.h"
#include "tests/support/other_holder.h"
#include "tests/support/temp_dir.h"

namespace {

// What a clear keeps aside of a stretch of damaged bytes at `at` of the log.
std::string kept_aside(std::uint64_t at, const std::string& bytes)
{
    return vsys::strprintf("Damaged bytes of VT_OWED.LOG at %llu, %zu of them:\n", static_cast<unsigned long long>(at),
                           bytes.size()) +
           bytes + "\n";
}

OwedRow result_row(int run, int wafer)
{
    return {"OTHER_01", run, wafer, "RUN = " + std::to_string(run) + " AND WAFER = " + std::to_string(wafer),
            "INSERT INTO OTHER_01 VALUES (" + std::to_string(run) + ", " + std::to_string(wafer) + ", 1.5, 0, 2, 1)"};
}

// What another program holds while it appends to the log or reads it: its turn, the log's first byte.
std::function<bool()> log_turn(const std::string& dir)
{
    return [path = owed_log_path(dir)] {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_len = 1;
        return fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
    };
}

class OwedLog : public ::testing::Test {
protected:
    std::string bytes() const
    {
        std::ifstream in(owed_log_path(dir.path()), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void put(const std::string& content) const
    {
        std::ofstream(owed_log_path(dir.path()), std::ios::binary | std::ios::trunc) << content;
    }
    OwedLogContents read() const
    {
        OwedLogContents contents;
        std::string why;
        EXPECT_TRUE(read_owed_log(dir.path(), contents, why)) << why;
        return contents;
    }
    std::vector<OwedRow> owed() const
    {
        std::vector<OwedRow> rows;
        for (const auto& e : read().owed) rows.push_back(e.row);
        return rows;
    }
    vtest::TempDir dir;
};

TEST_F(OwedLog, RowsComeBackInTheirOrderUntilMarkedWrittenAndTheLogEmptiesWhenAllAre)
{
    EXPECT_TRUE(owed().empty());
    const OwedRow run_row{"VT_INFO", 7, 0, "RUN_NUM = 7",
                          "INSERT INTO VT_INFO (RUN_NUM, COMMENT) VALUES (7, 'two\nlines; and a '' quote')"};
    const OwedRow update{"VT_INFO", 7, 0, "", "UPDATE VT_INFO SET NUM_WAF = 2 WHERE RUN_NUM = 7"};
    for (const OwedRow& row : {run_row, result_row(7, 1), update}) ASSERT_TRUE(append_owed_row(dir.path(), row));
    EXPECT_EQ(owed(), (std::vector<OwedRow>{run_row, result_row(7, 1), update}));
    const OwedLogContents contents = read();
    ASSERT_TRUE(mark_owed_row_written(dir.path(), contents.owed[1].at));
    EXPECT_EQ(owed(), (std::vector<OwedRow>{run_row, update}));
    // Rows still owed: nothing is emptied.
    ASSERT_TRUE(clear_written_owed_log(dir.path()));
    EXPECT_EQ(owed().size(), 2u);
    for (const auto& e : read().owed) ASSERT_TRUE(mark_owed_row_written(dir.path(), e.at));
    EXPECT_EQ(read().rows, 3u);
    ASSERT_TRUE(clear_written_owed_log(dir.path()));
    EXPECT_EQ(bytes(), "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("VT_OWED.DAMAGED")));
}

// A kill in the middle of an append leaves part of a record: every whole record before and after it is read, the
// cut-off bytes are counted, and they are kept aside when the log is emptied.
TEST_F(OwedLog, AnAppendCutOffLosesNoWholeRowAndIsCounted)
{
    ASSERT_TRUE(append_owed_row(dir.path(), result_row(1, 1)));
    ASSERT_TRUE(append_owed_row(dir.path(), result_row(1, 2)));
    const std::string whole = bytes();
    const std::string cut_record = owed_row_record(result_row(1, 3));
    for (std::size_t keep : {std::size_t{1}, std::size_t{5}, cut_record.size() / 2, cut_record.size() - 2}) {
        SCOPED_TRACE(keep);
        put(whole + cut_record.substr(0, keep));
        ASSERT_TRUE(append_owed_row(dir.path(), result_row(1, 4)));
        const OwedLogContents contents = read();
        EXPECT_EQ(contents.rows, 3u);
        ASSERT_EQ(contents.owed.size(), 3u);
        EXPECT_EQ(contents.owed[2].row, result_row(1, 4));
        EXPECT_GE(contents.damaged_bytes, keep);
    }
    for (const auto& e : read().owed) ASSERT_TRUE(mark_owed_row_written(dir.path(), e.at));
    const std::string before = bytes();
    ASSERT_TRUE(clear_written_owed_log(dir.path()));
    EXPECT_EQ(bytes(), "");
    // Only the damage is kept aside: the cut-off record and the line end the next append put after it.
    const std::size_t next = before.find("\nR ", whole.size()) + 1;
    std::ifstream aside(dir.file("VT_OWED.DAMAGED"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), std::istreambuf_iterator<char>()),
              kept_aside(whole.size(), before.substr(whole.size(), next - whole.size())));
}

// A log is a file any program could have written: a record that changed, or one naming another table, is no row.
TEST_F(OwedLog, RecordsThatAreNotSoundAreNoRows)
{
    const std::string good = owed_row_record(result_row(2, 1));
    std::string flipped = good;
    flipped[flipped.size() - 3] ^= 0x01;
    struct Case {
        const char* name;
        OwedRow row;
    };
    const Case refused[] = {
        {"table with a quote", {"OTHER'01", 2, 1, "", "INSERT INTO OTHER'01 VALUES (1)"}},
        {"statement of another table", {"OTHER_01", 2, 1, "", "INSERT INTO VT_INFO VALUES (1)"}},
        {"key with a sub-query", {"OTHER_01", 2, 1, "RUN = (SELECT 1)", "INSERT INTO OTHER_01 VALUES (1)"}},
        {"key with text", {"OTHER_01", 2, 1, "RUN = '1'", "INSERT INTO OTHER_01 VALUES (1)"}},
        {"a read", {"OTHER_01", 2, 1, "", "SELECT * FROM OTHER_01"}},
        {"a negative run", {"OTHER_01", -2, 1, "", "INSERT INTO OTHER_01 VALUES (1)"}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(owed_row_valid(c.row));
        EXPECT_FALSE(append_owed_row(dir.path(), c.row));
        const OwedLogContents parsed = parse_owed_log(owed_row_record(c.row));
        EXPECT_TRUE(parsed.owed.empty());
        EXPECT_GT(parsed.damaged_bytes, 0u);
    }
    const OwedLogContents parsed = parse_owed_log(flipped + good + written_mark_record(12345));
    EXPECT_EQ(parsed.rows, 1u);
    ASSERT_EQ(parsed.owed.size(), 1u);
    EXPECT_EQ(parsed.owed[0].at, flipped.size());
    EXPECT_EQ(parsed.damaged_bytes, flipped.size());
    EXPECT_TRUE(bytes().empty());
}

// Every failing write, flush or seek of an append: the append says so, and the log holds exactly the rows kept before
// it, with no part of the failed one (the next append begins a whole record). A failing mark leaves its row owed.
TEST_F(OwedLog, AFailingDiskKeepsNoPartOfTheRowAndSaysSo)
{
    for (vsys::FileOp op : {vsys::FileOp::write, vsys::FileOp::flush, vsys::FileOp::seek}) {
        for (const bool mark : {false, true}) {
            SCOPED_TRACE(vtest::file_op_name(op) + std::string(mark ? ", mark" : ", row"));
            const int struck = vtest::sweep_file_op(op, [&](int nth, bool& hit) {
                put("");
                ASSERT_TRUE(append_owed_row(dir.path(), result_row(3, 1)));
                const std::uint64_t first = read().owed[0].at;
                vsys::Result done;
                {
                    vsys::FaultPlanScope plan(vsys::FileFault(op, nth, false, "VT_OWED"));
                    done = mark ? mark_owed_row_written(dir.path(), first) : append_owed_row(dir.path(), result_row(3, 2));
                    hit = vsys::fault_plan_strikes() > 0;
                }
                EXPECT_EQ(static_cast<bool>(done), !hit) << done.error;
                if (hit) {
                    EXPECT_NE(done.error.find("VT_OWED.LOG"), std::string::npos) << done.error;
                }
                const OwedLogContents contents = read();
                EXPECT_EQ(contents.damaged_bytes, 0u);
                EXPECT_EQ(contents.owed.size(), hit ? 1u : mark ? 0u : 2u);
                ASSERT_TRUE(append_owed_row(dir.path(), result_row(3, 9)));
                EXPECT_EQ(read().owed.back().row, result_row(3, 9));
            });
            EXPECT_GE(struck, 1);
        }
    }
}

// A log that cannot be read is no empty log.
TEST_F(OwedLog, AFailedReadIsNoEmptyLog)
{
    ASSERT_TRUE(append_owed_row(dir.path(), result_row(4, 1)));
    vsys::FaultPlanScope plan(vsys::FileFault(vsys::FileOp::read, 1, true, "VT_OWED"));
    OwedLogContents contents;
    contents.rows = 99;
    std::string why;
    EXPECT_FALSE(read_owed_log(dir.path(), contents, why));
    EXPECT_NE(why.find("VT_OWED.LOG"), std::string::npos) << why;
    EXPECT_FALSE(clear_written_owed_log(dir.path()));
}

}  // namespace

namespace {

// Another program that keeps its turn at the log far longer than an append takes (stopped, say): an append waits a
// while, then fails saying so (the row is then not kept), and a read is no empty log; once it lets go, both work.
TEST_F(OwedLog, AnotherProgramKeepingItsTurnPastTheWaitFailsTheAppendSayingSo)
{
    ASSERT_TRUE(append_owed_row(dir.path(), result_row(5, 1)));
    set_owed_log_turn_wait(0.05);
    vtest::OtherHolder other(log_turn(dir.path()));
    ASSERT_TRUE(other.hold());
    const vsys::Result appended = append_owed_row(dir.path(), result_row(5, 2));
    EXPECT_FALSE(appended);
    EXPECT_NE(appended.error.find("VT_OWED.LOG (another program holds it)"), std::string::npos) << appended.error;
    OwedLogContents contents;
    std::string why;
    EXPECT_FALSE(read_owed_log(dir.path(), contents, why));
    other.release();
    set_owed_log_turn_wait(5.0);
    ASSERT_TRUE(append_owed_row(dir.path(), result_row(5, 2)));
    EXPECT_EQ(owed(), (std::vector<OwedRow>{result_row(5, 1), result_row(5, 2)}));
}

// The board's drain waits for no lock, yet a run's row waits out the other program's turn at the log (one append and
// its sync) rather than going neither written nor kept, which would stop the recording.
TEST_F(OwedLog, ARunRowWaitsOutTheOtherProgramsTurnWhereTheDrainWaitsForNoLock)
{
    ASSERT_TRUE(append_owed_row(dir.path(), result_row(5, 1)));
    vtest::OtherHolder other(log_turn(dir.path()));
    ASSERT_TRUE(other.hold());
    {
        const vsql::LockWaitCap drain(0.0);
        const vsys::Result refused = append_owed_row(dir.path(), result_row(5, 2));
        EXPECT_FALSE(refused);
        EXPECT_TRUE(owed_log_turn_taken(refused.error)) << refused.error;
        // The other program lets go once the append waits for it.
        const unsigned long waited = owed_log_turns_waited();
        std::atomic<bool> returned{false};
        std::thread let_go([&] {
            while (owed_log_turns_waited() == waited && !returned) std::this_thread::yield();
            other.release();
        });
        const OwedLogTurnPatience patience(600.0);
        const vsys::Result appended = append_owed_row(dir.path(), result_row(5, 2));
        returned = true;
        let_go.join();
        EXPECT_TRUE(appended) << appended.error;
    }
    EXPECT_EQ(owed(), (std::vector<OwedRow>{result_row(5, 1), result_row(5, 2)}));
}

}  // namespace

namespace {

// The rows and marks of a log as a piece reader gives them, however small its pieces: the same as the whole log read.
OwedLogContents read_in_pieces(const std::string& dir, std::size_t piece, std::uint64_t step, OwedLogIndex& index)
{
    index = OwedLogIndex(piece);
    OwedLogContents contents;
    std::string why;
    for (int guard = 0; guard < 1000000 && !index.complete(); ++guard)
        EXPECT_TRUE(read_owed_log_index(dir, index, step, why)) << why;
    EXPECT_TRUE(for_each_owed_row(
        dir, [&](const OwedEntry& e) { contents.owed.push_back(e); return true; }, why, &index)) << why;
    contents.rows = index.rows();
    contents.damaged_bytes = index.damaged_bytes();
    return contents;
}

// Read a piece at a time, a log gives what it gives read whole: a record across a piece's end, cut-off bytes, lines
// of damage, marks before and after their rows.
TEST_F(OwedLog, ReadInPiecesALogGivesWhatItGivesReadWhole)
{
    std::string log;
    std::vector<std::uint64_t> marks;
    for (int wafer = 1; wafer <= 40; ++wafer) {
        if (wafer % 7 == 0) log += owed_row_record(result_row(6, wafer)).substr(0, 30);  // cut off by a kill
        if (wafer % 11 == 0) log += "\n\xff garbage line\n";
        if (wafer == 13) log += written_mark_record(log.size() + 1);  // names no row
        marks.push_back(log.size());
        log += owed_row_record(result_row(6, wafer));
        if (wafer % 3 == 0) log += written_mark_record(marks[marks.size() / 2]);
    }
    log += owed_row_record(result_row(6, 99)).substr(0, 50);  // a cut-off append at the end
    put(log);
    const OwedLogContents whole = parse_owed_log(log);
    ASSERT_GT(whole.damaged_bytes, 0u);
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{100}, kOwedLogPiece}) {
        for (std::uint64_t step : {std::uint64_t{1}, std::uint64_t{64}, UINT64_MAX}) {
            SCOPED_TRACE(std::to_string(piece) + " " + std::to_string(step));
            OwedLogIndex index;
            const OwedLogContents pieces = read_in_pieces(dir.path(), piece, step, index);
            EXPECT_EQ(pieces.rows, whole.rows);
            EXPECT_EQ(pieces.damaged_bytes, whole.damaged_bytes);
            ASSERT_EQ(pieces.owed.size(), whole.owed.size());
            for (std::size_t i = 0; i < whole.owed.size(); ++i) {
                EXPECT_EQ(pieces.owed[i].at, whole.owed[i].at);
                EXPECT_EQ(pieces.owed[i].row, whole.owed[i].row);
            }
            EXPECT_EQ(index.owed(), whole.owed.size());
            EXPECT_EQ(index.runs_of("OTHER_01"), std::set<int>{6});
        }
    }
}

// A log appended to while it is read is read on from where it was, and one emptied and written anew is read again.
TEST_F(OwedLog, AnIndexReadsOnWhatIsAppendedAndAgainALogEmptied)
{
    ASSERT_TRUE(append_owed_row(dir.path(), result_row(7, 1)));
    OwedLogIndex index;
    std::string why;
    ASSERT_TRUE(read_owed_log_index(dir.path(), index, UINT64_MAX, why)) << why;
    ASSERT_EQ(index.owed(), 1u);
    const std::uint64_t first = index.kept()[0].at;
    ASSERT_TRUE(append_owed_row(dir.path(), result_row(7, 2)));
    ASSERT_TRUE(mark_owed_rows_written(dir.path(), {first}));
    ASSERT_TRUE(read_owed_log_index(dir.path(), index, UINT64_MAX, why)) << why;
    EXPECT_EQ(index.owed(), 1u);
    EXPECT_EQ(index.rows(), 2u);
    // Emptied by the other program's writer, then longer than before with other rows.
    put("");
    for (int wafer = 3; wafer <= 6; ++wafer) ASSERT_TRUE(append_owed_row(dir.path(), result_row(8, wafer)));
    ASSERT_TRUE(read_owed_log_index(dir.path(), index, UINT64_MAX, why)) << why;
    EXPECT_EQ(index.rows(), 4u);
    EXPECT_EQ(index.owed(), 4u);
    EXPECT_EQ(index.runs_of("OTHER_01"), std::set<int>{8});
}

// A log of 1 GiB, zeros before its rows (a disk that kept the length of a file and not its data): read in bounded
// memory, its rows found; emptied, only its damage is kept aside, never its hole, however often that happens.
TEST_F(OwedLog, AGibibyteOfZerosBeforeTheRowsIsReadInBoundedMemory)
{
    const std::uint64_t zeros = std::uint64_t{1} << 30;
    const auto sparse_log = [&] {
        const int fd = ::open(owed_log_path(dir.path()).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(zeros)), 0);
        ::close(fd);
        for (int wafer = 1; wafer <= 3; ++wafer) ASSERT_TRUE(append_owed_row(dir.path(), result_row(9, wafer)));
    };
    sparse_log();
    OwedLogIndex index;
    std::string why;
    ASSERT_TRUE(read_owed_log_index(dir.path(), index, UINT64_MAX, why)) << why;
    EXPECT_TRUE(index.complete());
    EXPECT_EQ(index.owed(), 3u);
    EXPECT_EQ(index.damaged_bytes(), zeros + 1);  // the zeros and the line end the first append put after them
    EXPECT_LE(index.most_held(), kOwedLogPiece + kOwedRecordMost);
    // Read a bounded step at a time, as the ticks read it.
    OwedLogIndex stepped;
    int steps = 0;
    for (; steps < 10000 && !stepped.complete(); ++steps)
        ASSERT_TRUE(read_owed_log_index(dir.path(), stepped, 16u << 20, why)) << why;
    EXPECT_EQ(stepped.owed(), 3u);
    EXPECT_LE(stepped.most_held(), kOwedLogPiece + kOwedRecordMost);
    OwedLogContents contents = read();
    ASSERT_EQ(contents.owed.size(), 3u);
    EXPECT_EQ(contents.owed[0].row, result_row(9, 1));
    std::vector<std::uint64_t> ats;
    for (const auto& e : contents.owed) ats.push_back(e.at);
    ASSERT_TRUE(mark_owed_rows_written(dir.path(), ats));
    ASSERT_TRUE(clear_written_owed_log(dir.path()));
    EXPECT_EQ(std::filesystem::file_size(owed_log_path(dir.path())), 0u);
    // Again: the log emptied is filled the same way and emptied.
    sparse_log();
    ats.clear();
    for (const auto& e : read().owed) ats.push_back(e.at);
    ASSERT_EQ(ats.size(), 3u);
    ASSERT_TRUE(mark_owed_rows_written(dir.path(), ats));
    ASSERT_TRUE(clear_written_owed_log(dir.path()));
    EXPECT_EQ(std::filesystem::file_size(owed_log_path(dir.path())), 0u);
    const std::string once = kept_aside(zeros, "\n");
    EXPECT_EQ(std::filesystem::file_size(dir.file("VT_OWED.DAMAGED")), 2 * once.size());
    std::ifstream in(dir.file("VT_OWED.DAMAGED"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), once + once);
}

// Every failing write, flush or seek of a batch of marks: none of the batch is marked (each row is looked for again
// before it is made), and the log stays whole.
TEST_F(OwedLog, AFailingDiskMarksNoneOfABatch)
{
    for (vsys::FileOp op : {vsys::FileOp::write, vsys::FileOp::flush, vsys::FileOp::seek}) {
        SCOPED_TRACE(vtest::file_op_name(op));
        const int struck = vtest::sweep_file_op(op, [&](int nth, bool& hit) {
            put("");
            for (int wafer = 1; wafer <= 3; ++wafer) ASSERT_TRUE(append_owed_row(dir.path(), result_row(10, wafer)));
            std::vector<std::uint64_t> ats;
            for (const auto& e : read().owed) ats.push_back(e.at);
            vsys::Result done;
            {
                vsys::FaultPlanScope plan(vsys::FileFault(op, nth, false, "VT_OWED"));
                done = mark_owed_rows_written(dir.path(), {ats[0], ats[2]});
                hit = vsys::fault_plan_strikes() > 0;
            }
            EXPECT_EQ(static_cast<bool>(done), !hit) << done.error;
            const OwedLogContents contents = read();
            EXPECT_EQ(contents.damaged_bytes, 0u);
            EXPECT_EQ(contents.owed.size(), hit ? 3u : 1u);
        });
        EXPECT_GE(struck, 1);
    }
}

}  // namespace

namespace {

// Every failing write, flush or seek while a damaged log is kept aside and emptied: the log keeps every byte until its
// copy is on the disk, the copy aside never holds part of it, and a later clear keeps it aside exactly once.
TEST_F(OwedLog, AFailingDiskWhileKeepingTheDamageAsideLosesNothing)
{
    for (vsys::FileOp op : {vsys::FileOp::write, vsys::FileOp::flush, vsys::FileOp::seek}) {
        SCOPED_TRACE(vtest::file_op_name(op));
        const int struck = vtest::sweep_file_op(op, [&](int nth, bool& hit) {
            std::filesystem::remove(dir.file("VT_OWED.DAMAGED"));
            put("");
            ASSERT_TRUE(append_owed_row(dir.path(), result_row(11, 1)));
            put(bytes() + "\x01 not a record\n");
            ASSERT_TRUE(append_owed_row(dir.path(), result_row(11, 2)));
            std::vector<std::uint64_t> ats;
            for (const auto& e : read().owed) ats.push_back(e.at);
            ASSERT_TRUE(mark_owed_rows_written(dir.path(), ats));
            const std::string log = bytes();
            const std::string damage = kept_aside(log.find('\x01'), "\x01 not a record\n");
            vsys::Result cleared;
            {
                vsys::FaultPlanScope plan(vsys::FileFault(op, nth, false, "VT_OWED"));
                cleared = clear_written_owed_log(dir.path());
                hit = vsys::fault_plan_strikes() > 0;
            }
            auto aside = [&] {
                std::ifstream in(dir.file("VT_OWED.DAMAGED"), std::ios::binary);
                return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            };
            EXPECT_EQ(static_cast<bool>(cleared), !hit) << cleared.error;
            if (!cleared) {
                // Whole and not aside, or emptied once its copy was aside: never lost, never kept twice.
                if (bytes().empty()) {
                    EXPECT_EQ(aside(), damage);
                } else {
                    EXPECT_EQ(bytes(), log);
                    EXPECT_EQ(aside(), "");
                }
                ASSERT_TRUE(clear_written_owed_log(dir.path()));
            }
            EXPECT_EQ(bytes(), "");
            EXPECT_EQ(aside(), damage);
        });
        if (op != vsys::FileOp::seek) {
            EXPECT_GE(struck, 1);
        }
    }
}

}  // namespace

// A reader of rows by their place keeps its descriptor for a whole batch, but its turn only for each read: meanwhile an
// append (the other program's, or this program's marks) goes on without waiting for it.
TEST_F(OwedLog, ARowReadByItsPlaceGivesItsTurnBackAtOnce)
{
    ASSERT_TRUE(append_owed_row(dir.path(), result_row(5, 1)));
    const std::uint64_t first = read().owed.at(0).at;
    set_owed_log_turn_wait(0.05);
    OwedLogRows rows(dir.path());
    OwedRow row;
    std::string why;
    ASSERT_TRUE(rows.row_at(first, row, why)) << why;
    EXPECT_EQ(row, result_row(5, 1));
    EXPECT_TRUE(append_owed_row(dir.path(), result_row(5, 2)));
    EXPECT_TRUE(mark_owed_row_written(dir.path(), first));
    set_owed_log_turn_wait(5.0);
    EXPECT_EQ(owed(), (std::vector<OwedRow>{result_row(5, 2)}));
}
