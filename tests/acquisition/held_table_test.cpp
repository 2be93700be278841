// Recording while another program holds a table: every block is stored, the rows follow once the table is free.
#include "tests/acquisition/acq_fixture.h"
#include "tests/sql/other_program.h"
#include "tests/support/other_holder.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <map>

#include "acquisition/run_writes.h"
#include "panels/SystemName.h"
#include "platform/sql/engine.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/format.h"
#include "platform/sys/timing.h"
#include "platform/ui/status_line.h"

namespace {

using acqtest::AcqTest;
using vtest::OtherHolder;

constexpr std::uint64_t kBlockBytes = 3 * 10 * 2 + 20;  // three channels at 10 samples a second

class HeldTable : public AcqTest {
protected:
    void SetUp() override
    {
        AcqTest::SetUp();
        vui::clear_status_line();
    }
    void TearDown() override
    {
        vsql::set_lock_wait_observer(nullptr);
        vsql::set_lock_waits(10.0, 3.0);
        AcqTest::TearDown();
    }

    std::uint64_t blocks_in(int run, int wafer) const
    {
        const auto size = std::filesystem::file_size(trace_file(run, wafer));
        EXPECT_EQ((size - 20) % kBlockBytes, 0u) << run << "." << wafer;
        return (size - 20) / kBlockBytes;
    }
};

// Wafers and runs that end while another program holds VT_INFO for longer than a minute; a run whose first wafer
// triggers after the table is free follows.
struct HeldCase {
    const char* name;
    std::string ch1;                  // the trigger channel, a level per block
    int precoat_minimum;
    int run_at_release;               // the run recording when the table is let go
    const char* rows;                 // RUN_NUM, NUM_WAF, RECIPE of the rows at once after
    std::vector<std::array<int, 3>> blocks;  // run, wafer, blocks in its file
    const char* trace_sql;            // a trace id the rows must hold
    const char* trace;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldRunTable : public HeldTable, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldRunTable, NoBlockIsLostAndTheRunRowsAreWrittenOnceTheTableIsFree)
{
    const HeldCase& c = GetParam();
    constexpr int kHeldTicks = 70;
    // Longer than the minute of blocks the board's queue once held.
    ASSERT_GT(static_cast<std::size_t>(kHeldTicks), vboard::kQueueBlocks);
    source->ch1 = c.ch1;
    precoat_minimum = c.precoat_minimum;
    OtherHolder other(dir.file("VT_INFO.DBF"));
    start();
    ASSERT_TRUE(acq().active);
    std::map<int, std::string> began{{acq().run, TimeStr()}};
    tick();
    ASSERT_TRUE(other.hold());
    const std::string waiting =
        "Waiting for VT_INFO.DBF (used by another program): recording goes on, and the run's rows are written when it "
        "is free.";
    for (int i = 0; i < kHeldTicks; ++i) {
        tick();
        ASSERT_TRUE(acq().active) << "tick " << i;
        ASSERT_EQ(ui.label(sc_handle, SCHART_STATUS).rfind("Error", 0), std::string::npos) << "tick " << i;
        // A precoat wafer's split and the next run begin in the same tick.
        for (int run = began.rbegin()->first + 1; run <= acq().run; ++run) began.emplace(run, TimeStr());
    }
    // The wafers ended and the runs began while the table was held: the status line says what the rows wait for.
    EXPECT_EQ(acq().run, c.run_at_release);
    EXPECT_EQ(vui::status_line(), waiting);
    other.release();
    tick();
    EXPECT_EQ(vui::status_line(), "");
    EXPECT_EQ(rows("SELECT RUN_NUM, NUM_WAF, RTRIM(RECIPE) FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY RUN_NUM"), c.rows);
    tick(24);
    EXPECT_EQ(ui.label(sc_handle, SCHART_STATUS).rfind("Error", 0), std::string::npos);
    EXPECT_EQ(vboard::block_queue().dropped(), 0u);
    stop();

    for (const auto& p : ui.popups()) EXPECT_EQ(p.title, "") << p.text;
    // Every block the board delivered from each trigger on is in its wafer's file: the block before the trigger,
    // the triggered ones and those of the data delay.
    for (const auto& [run, wafer, blocks] : c.blocks) EXPECT_EQ(blocks_in(run, wafer), static_cast<std::uint64_t>(blocks));
    // The run that began after the last wafer waited for its trigger when acquisition stopped: it is gone.
    EXPECT_FALSE(std::filesystem::exists(trace_file(c.run_at_release + 1, 1)));
    // Each row names the time its run began, not that of the moment it could be written.
    std::string times;
    for (const auto& [run, time] : began)
        if (run <= c.run_at_release) times += (times.empty() ? "" : ";") + std::to_string(run) + "|" + time;
    EXPECT_EQ(rows("SELECT RUN_NUM, SAV_TIME FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY RUN_NUM"), times);
    EXPECT_EQ(rows(c.trace_sql), c.trace);
    // What the program stored is what another reader of the file finds.
    const std::string read = vtest::read_with_dbfread(dir.file("VT_INFO.DBF"));
    EXPECT_NE(read.find(c.trace), std::string::npos) << read;
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeldRunTable,
    ::testing::Values(
        HeldCase{"TwoWafersOfARun", "00111000111" + std::string(75, '0') + "111", 1000, 2, "1|2|ETCH;2|1|ETCH",
                 {{1, 1, 7}, {1, 2, 8}, {2, 1, 9}}, "SELECT RTRIM(SYSTEM_ID) FROM VT_INFO WHERE RUN_NUM = 2", "TOOL_A"},
        HeldCase{"APrecoatWaferSplitOff", "0011000111110" + std::string(73, '0') + "111", 3, 3,
                 "1|1|ETCH;2|1|ETCH PRECOAT;3|1|ETCH",
                 {{1, 1, 6}, {2, 1, 10}, {3, 1, 9}},
                 "SELECT RTRIM(TRACE_ID) FROM VT_INFO WHERE RUN_NUM = 2", "TOOL_A:00000002 PRECOAT"}),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

// Real-time testing reads and marks the run row of the wafer it tests: a wafer due while another program holds the
// run table is tested once the table is free, and the board is drained meanwhile.
TEST_F(HeldTable, ARealTimeTestDueWhileTheRunTableIsHeldWaitsForIt)
{
    current_file_index = 0;
    bool holding = false;
    std::vector<std::string> tested;
    vtest::amend_acquisition_seams([&](AcquisitionSeams& s) {
        s.test_trace = [&](short*, int run, short wafer, int, int, const char*, const char*, short, short) -> short {
            tested.push_back(std::to_string(run) + "." + std::to_string(wafer) + (holding ? " while held" : ""));
            const std::string sql = vsys::strprintf("UPDATE VT_INFO SET COMPLETE = 1 WHERE RUN_NUM = %d", run);
            EXPECT_EQ(DBImmediateSQL(hdbc, sql.c_str()), 0);
            return 1;
        };
    });
    source->ch1 = "00111000111";
    OtherHolder other(dir.file("VT_INFO.DBF"));
    start();
    // Wafer 1 ends with the ninth block, its rows written; its test is due two blocks later.
    tick(9);
    ASSERT_EQ(acq().wafer, 2);
    EXPECT_TRUE(tested.empty());
    ASSERT_TRUE(other.hold());
    holding = true;
    tick(70);
    EXPECT_EQ(vboard::block_queue().dropped(), 0u);
    holding = false;
    other.release();
    tick(10);
    // Run 2 began meanwhile: wafer 2 of run 1, which ended while the table was held, is tested all the same, in turn.
    EXPECT_EQ(tested, (std::vector<std::string>{"1.1", "1.2"}));
    EXPECT_EQ(rows("SELECT COMPLETE FROM VT_INFO WHERE RUN_NUM = 1"), "1");
    stop();
}

// Acquisition stopped while another program still holds VT_INFO: the rows that waited are written when the program
// lets go within the drain's wait; otherwise they stay kept on the disk and are written at a tick once it is free.
OtherHolder* g_holder = nullptr;

TEST_F(HeldTable, AStopWhileTheRunTableIsHeldWritesTheRowsNowOrOnceItIsFree)
{
    for (const bool lets_go : {true, false}) {
        SCOPED_TRACE(lets_go ? "the other program lets go" : "the other program keeps it");
        if (!lets_go) {
            ASSERT_EQ(DBImmediateSQL(hdbc, "DELETE FROM VT_INFO WHERE RUN_NUM > 0"), 0);
            for (const auto& e : std::filesystem::directory_iterator(dir.file("SC_DATA"))) std::filesystem::remove(e.path());
        }
        source->ch1 = "00111000111";
        OtherHolder other(dir.file("VT_INFO.DBF"));
        start();
        const int run = acq().run;
        tick();
        ASSERT_TRUE(other.hold());
        tick(12);
        ASSERT_TRUE(acq().active);
        // Wafer 1 ended while the table was held; wafer 2 is being recorded.
        EXPECT_EQ(acq().wafer, 2);
        const std::size_t shown = ui.popups().size();
        if (lets_go) {
            g_holder = &other;
            vsql::set_lock_wait_observer([] {
                if (g_holder) g_holder->release();
                g_holder = nullptr;
            });
        }
        stop();
        vsql::set_lock_wait_observer(nullptr);
        const std::string num_waf = vsys::strprintf("SELECT NUM_WAF FROM VT_INFO WHERE RUN_NUM = %d", run);
        // Stop is never a failure of what was recorded: no message.
        EXPECT_EQ(ui.popups().size(), shown);
        if (!lets_go) {
            // The status line names the runs whose rows wait.
            EXPECT_EQ(vui::status_line(),
                      "Waiting for VT_INFO.DBF (used by another program): the rows of run 1 are written when it is "
                      "free.");
            EXPECT_EQ(rows(num_waf), "1");
            other.release();
            IdleLoop(sc_handle, SCHART_TIMER, EVENT_TIMER_TICK, nullptr, 0, 0);
        }
        other.release();
        EXPECT_EQ(vui::status_line(), "");
        EXPECT_EQ(rows(num_waf), "2");
        EXPECT_TRUE(std::filesystem::exists(trace_file(run, 2)));
        EXPECT_FALSE(std::filesystem::exists(dir.file("VT_OWED.LOG")) && std::filesystem::file_size(dir.file("VT_OWED.LOG")) > 0);
    }
}

// The row of a run that begins while another program holds the run table past the drain's wait, let go as that wait
// ends: the insert's later try finds the table free, and the run has one row, as another reader of the file finds.
TEST_F(HeldTable, ARunRowWhoseTableIsLetGoAsItsWaitEndsIsWrittenOnce)
{
    source->ch1 = "00111000111" + std::string(75, '0') + "111";
    precoat_minimum = 1000;
    OtherHolder other(dir.file("VT_INFO.DBF"));
    start();
    // The wafers of run 1 end and their rows are written; run 2 begins with the next block.
    tick(16);
    ASSERT_EQ(acq().run, 1);
    ASSERT_FALSE(run_table_writes_waiting());
    // The other program wrote the table before it holds it: the insert's look-up reads the file, and waits. A program
    // of its own: a child forked from this one, whose threads run, could find a lock of theirs taken for good.
    vtest::OtherProgram writer({"run", dir.path(), "UPDATE VT_INFO SET CASSETTE = 7 WHERE RUN_NUM = 1"});
    ASSERT_EQ(writer.wait(), 0);
    ASSERT_TRUE(other.hold());
    int waits_ended = 0;
    vsql::set_lock_notice_delay(0.0);
    vsql::set_lock_wait_notice([&](const std::string&, bool waiting) {
        if (!waiting && ++waits_ended == 1) other.release();
    });
    tick();
    ASSERT_EQ(acq().run, 2);
    tick(3);
    vsql::set_lock_wait_notice(nullptr);
    vsql::set_lock_notice_delay(0.3);
    EXPECT_EQ(waits_ended, 1);
    EXPECT_FALSE(run_table_writes_waiting());
    EXPECT_EQ(rows("SELECT COUNT(*) FROM VT_INFO WHERE RUN_NUM = 2"), "1");
    int run2 = 0;
    const std::string read = vtest::read_with_dbfread(dir.file("VT_INFO.DBF"));
    for (std::size_t at = 0; at <= read.size(); at = std::min(read.find(';', at), read.size()) + 1)
        if (read.compare(at, 2, "2|") == 0) ++run2;
    EXPECT_EQ(run2, 1) << read;
    stop();
}

// The System Name command while another program holds the configuration table past the wait: the name is not
// stored, the user is told, and the title keeps the name that is stored.
TEST_F(HeldTable, ASystemNameThatCannotBeStoredLeavesTheTitleWithTheStoredName)
{
    LoadSetup();
    ASSERT_EQ(ui.title(parent_panel), "System=TOOL_A, ETCH");
    OtherHolder other(dir.file("CONFIG.DBF"));
    vsql::set_lock_waits(0.2, 0.2);
    ui.answer(1);
    ui.after_pumps(1, [&] {
        const int named = ui.find_panel("SYSNAME");
        ASSERT_GT(named, 0);
        ASSERT_TRUE(other.hold());
        ui.set(named, SYSNAME_NAME, "TOOL_B");
        ui.press(named, SYSNAME_OK);
    });
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CONFIGURE_SYSTEM_NAME));
    vsql::set_lock_waits(10.0, 3.0);
    other.release();
    ASSERT_FALSE(ui.popups().empty());
    EXPECT_EQ(ui.popups().back().title, "Database Error");
    EXPECT_NE(ui.popups().back().text.find("CONFIG.DBF"), std::string::npos) << ui.popups().back().text;
    EXPECT_EQ(ui.title(parent_panel), "System=TOOL_A, ETCH");
    char name[33];
    EXPECT_STREQ(get_put_char(hdbc, CFG_SETTING, CFG_SYSTEM_NAME, CONFIG_READ, name), "TOOL_A");
}

}  // namespace
