// Run rows kept on the disk while another program holds the run table: never lost, whatever ends the recording.
#include "tests/support/owed_rows_written.h"
#include "tests/acquisition/acq_fixture.h"
#include "tests/support/other_holder.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "acquisition/run_writes.h"
#include "core/owed_rows.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/fault_plan.h"
#include "platform/sys/files.h"
#include "platform/ui/status_line.h"

namespace {

using acqtest::AcqTest;
using vtest::OtherHolder;

enum class Ending { kill, stop, exit };

struct KeptCase {
    const char* name;
    std::string ch1;     // the trigger channel, a level per block
    int precoat_minimum;
    Ending ending;
    const char* rows;    // RUN_NUM, NUM_WAF, RECIPE of the rows after the next start
    const char* trace;   // a trace id the rows hold
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

class KeptRunRows : public AcqTest, public ::testing::WithParamInterface<KeptCase> {
protected:
    void SetUp() override
    {
        AcqTest::SetUp();
        vui::clear_status_line();
    }
};

const std::string kTwoWafers = "00111000111" + std::string(75, '0') + "111";
const std::string kPrecoat = "0011000111110" + std::string(73, '0') + "111";

// The recording runs in a process of its own while another program holds VT_INFO far longer than the board's queue
// lasts; it ends there (killed, stopped, or ended as SIGTERM ends it), the other program lets go, and a new start of
// a program on the directory writes every run row, with its wafer count and its recipe (a precoat run's own).
TEST_P(KeptRunRows, EveryRunRowIsWrittenAtTheNextStart)
{
    const KeptCase& c = GetParam();
    source->ch1 = c.ch1;
    precoat_minimum = c.precoat_minimum;
    OtherHolder other(dir.file("VT_INFO.DBF"));
    const pid_t recorder = ::fork();
    if (recorder == 0) {
        start();
        tick();
        if (!other.hold()) ::_exit(2);
        tick(70);
        if (!acq().active || vboard::block_queue().dropped() != 0) ::_exit(3);
        switch (c.ending) {
        case Ending::kill: ::kill(::getpid(), SIGKILL); break;
        case Ending::stop: stop(); break;
        case Ending::exit: end_acquisition_for_exit(); break;
        }
        // Only the trigger notice: nothing is told as failed.
        for (const auto& p : ui.popups())
            if (!p.title.empty()) ::_exit(4);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(recorder, &status, 0), recorder);
    if (c.ending == Ending::kill) {
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    } else {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    other.release();
    // Only the first run's row as it was inserted, before the other program took the table.
    EXPECT_EQ(rows("SELECT RUN_NUM, NUM_WAF FROM VT_INFO WHERE RUN_NUM > 0"), "1|1");
    // What a start of either program does first.
    EXPECT_TRUE(vtest::write_all_owed_rows());
    EXPECT_EQ(rows("SELECT RUN_NUM, NUM_WAF, RTRIM(RECIPE) FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY RUN_NUM"), c.rows);
    const std::string read = vtest::read_with_dbfread(dir.file("VT_INFO.DBF"));
    EXPECT_NE(read.find(c.trace), std::string::npos) << read;
    // Written once: a second start finds nothing more to write.
    EXPECT_TRUE(vtest::write_all_owed_rows());
    EXPECT_EQ(rows("SELECT COUNT(*) FROM VT_INFO WHERE RUN_NUM > 0"),
              std::to_string(std::count(c.rows, c.rows + std::strlen(c.rows), ';') + 1));
    EXPECT_EQ(std::filesystem::file_size(dir.file("VT_OWED.LOG")), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Ending, KeptRunRows,
    ::testing::Values(KeptCase{"TwoWafersKilled", kTwoWafers, 1000, Ending::kill, "1|2|ETCH;2|1|ETCH", "TOOL_A:"},
                      KeptCase{"PrecoatKilled", kPrecoat, 3, Ending::kill, "1|1|ETCH;2|1|ETCH PRECOAT;3|1|ETCH",
                               "TOOL_A:00000002 PRECOAT"},
                      // The run that waited for its trigger is gone with its trace.
                      KeptCase{"PrecoatStopped", kPrecoat, 3, Ending::stop, "1|1|ETCH;2|1|ETCH PRECOAT",
                               "TOOL_A:00000002 PRECOAT"},
                      KeptCase{"TwoWafersEnded", kTwoWafers, 1000, Ending::exit, "1|2|ETCH", "TOOL_A:"}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

// A trace write that fails while the run table is held: the recording stops with its one message, and the rows that
// waited are not cleared untried nor reported stored: they are written once the table is free, with the count of the
// wafer the failure cut short.
TEST_F(AcqTest, ATraceWriteFailureWhileTheRunTableIsHeldKeepsTheRowsThatWaited)
{
    vui::clear_status_line();
    source->ch1 = "00111000111";
    OtherHolder other(dir.file("VT_INFO.DBF"));
    start();
    tick();
    ASSERT_TRUE(other.hold());
    tick(12);
    ASSERT_TRUE(acq().active);
    ASSERT_EQ(acq().wafer, 2);
    ui.answer(1);
    {
        vsys::FaultPlanScope plan(vsys::FileFault(vsys::FileOp::write, 1, true, "/SC_DATA/"));
        tick();
    }
    EXPECT_FALSE(acq().active);
    // The trigger notice, then the one message.
    ASSERT_EQ(popup_titles(), (std::vector<std::string>{"", "DAQ Error"}));
    EXPECT_NE(ui.popups()[1].text.find("Cannot write the wafer trace file"), std::string::npos) << ui.popups()[1].text;
    EXPECT_TRUE(run_table_writes_waiting());
    EXPECT_EQ(vui::status_line(),
              "Waiting for VT_INFO.DBF (used by another program): the rows of run 1 are written when it is free.");
    other.release();
    IdleLoop(sc_handle, SCHART_TIMER, EVENT_TIMER_TICK, nullptr, 0, 0);
    EXPECT_FALSE(run_table_writes_waiting());
    EXPECT_EQ(vui::status_line(), "");
    // The second wafer's trace, cut short, is kept with what was recorded of it: its run counts it.
    ASSERT_TRUE(vsys::file_exists(trace_file(1, 2)));
    EXPECT_EQ(rows("SELECT RUN_NUM, NUM_WAF, RTRIM(RECIPE) FROM VT_INFO WHERE RUN_NUM > 0"), "1|2|ETCH");
    EXPECT_EQ(ui.popups().size(), 2u);
}

// The run table held and the disk of the kept rows full: a row can be neither written nor kept, and the recording
// stops saying so, never going on as if the row were stored.
TEST_F(AcqTest, ARunRowNeitherWrittenNorKeptStopsTheRecordingSayingSo)
{
    source->ch1 = "00111000111";
    OtherHolder other(dir.file("VT_INFO.DBF"));
    start();
    tick();
    ASSERT_TRUE(other.hold());
    ui.answer(1);
    {
        vsys::FaultPlanScope plan(vsys::FileFault(vsys::FileOp::write, 1, true, "VT_OWED"));
        for (int i = 0; i < 12 && acq().active; ++i) tick();
    }
    EXPECT_FALSE(acq().active);
    ASSERT_EQ(popup_titles(), (std::vector<std::string>{"", "DAQ Error"}));
    const std::string& told = ui.popups()[1].text;
    EXPECT_NE(told.find("can be neither written nor kept"), std::string::npos) << told;
    EXPECT_NE(told.find("VT_OWED.LOG"), std::string::npos) << told;
    EXPECT_NE(told.find("Data collection has been stopped."), std::string::npos) << told;
}

// A note another command left in the status line (a Pack refused, a deletion's reason) is left there when the table
// the writer waited for is let go: the writer clears only what it said itself.
TEST_F(AcqTest, TheWriterNeverWipesAStatusLineItDidNotWrite)
{
    vui::clear_status_line();
    vt_dir = dir.path();
    ASSERT_TRUE(append_owed_row(vt_dir, {"VT_INFO", 9, 0, "", "UPDATE VT_INFO SET NUM_WAF = 2 WHERE RUN_NUM = 9"}));
    OtherHolder other(dir.file("VT_INFO.DBF"));
    ASSERT_TRUE(other.hold());
    IdleLoop(sc_handle, SCHART_TIMER, EVENT_TIMER_TICK, nullptr, 0, 0);
    ASSERT_EQ(vui::status_line(),
              "Waiting for VT_INFO.DBF (used by another program): the rows of run 9 are written when it is free.");
    const std::string pack = "Packing failed: VT_INFO.DBF refused (used by another program).";
    vui::ShowStatusLine(pack);
    // Still held: the writer's own note does not come back over it.
    for (int tick = 0; tick < 3; ++tick) IdleLoop(sc_handle, SCHART_TIMER, EVENT_TIMER_TICK, nullptr, 0, 0);
    EXPECT_EQ(vui::status_line(), pack);
    other.release();
    for (int tick = 0; tick < 3; ++tick) IdleLoop(sc_handle, SCHART_TIMER, EVENT_TIMER_TICK, nullptr, 0, 0);
    EXPECT_FALSE(run_table_writes_waiting());
    EXPECT_EQ(vui::status_line(), pack);
}

// Rows kept for a run table that is damaged, and stays so for many ticks: told once, another command's status note
// left alone; repaired, the rows land at the next tick; damaged again in another way, told again.
TEST_F(AcqTest, ADamagedRunTableIsToldOnceWhileItLastsAndTakesTheRowsOnceRepaired)
{
    vt_dir = dir.path();
    ASSERT_TRUE(append_owed_row(vt_dir, {"VT_INFO", 9, 0, "RUN_NUM = 9",
                                         "INSERT INTO VT_INFO (RUN_NUM, NUM_WAF, RECIPE) VALUES (9, 2, 'ETCH')"}));
    const std::string whole = bytes(dir.file("VT_INFO.DBF"));
    auto idle = [&](int ticks) {
        for (int tick = 0; tick < ticks; ++tick) {
            if (ui.answers_left() == 0) ui.answer(1);
            IdleLoop(sc_handle, SCHART_TIMER, EVENT_TIMER_TICK, nullptr, 0, 0);
            ui.pump();
        }
    };
    auto told = [&] {
        std::vector<std::string> texts;
        for (const auto& p : ui.popups())
            if (p.text.find("VT_INFO") != std::string::npos) texts.push_back(p.text);
        return texts;
    };
    std::filesystem::resize_file(dir.file("VT_INFO.DBF"), whole.size() - 10);
    idle(1);
    const std::string note = "Deleting runs failed: run 3 is being recorded.";
    vui::ShowStatusLine(note);
    idle(30);
    ASSERT_EQ(told().size(), 1u);
    EXPECT_NE(told()[0].find("damaged"), std::string::npos) << told()[0];
    EXPECT_NE(told()[0].find("run 9"), std::string::npos) << told()[0];
    EXPECT_EQ(vui::status_line(), note);
    EXPECT_TRUE(run_table_writes_waiting());
    // Repaired: the next tick writes the row.
    std::ofstream(dir.file("VT_INFO.DBF"), std::ios::binary | std::ios::trunc) << whole;
    idle(1);
    EXPECT_FALSE(run_table_writes_waiting());
    EXPECT_EQ(rows("SELECT RUN_NUM, NUM_WAF FROM VT_INFO WHERE RUN_NUM = 9"), "9|2");
    EXPECT_EQ(told().size(), 1u);
    EXPECT_EQ(vui::status_line(), note);
    // Damaged again, otherwise: a change, told again once.
    ASSERT_TRUE(append_owed_row(vt_dir, {"VT_INFO", 10, 0, "RUN_NUM = 10",
                                         "INSERT INTO VT_INFO (RUN_NUM, NUM_WAF, RECIPE) VALUES (10, 1, 'ETCH')"}));
    std::filesystem::resize_file(dir.file("VT_INFO.DBF"), whole.size() - 40);
    idle(30);
    EXPECT_EQ(told().size(), 2u);
    while (ui.answers_left() > 0) MessagePopup("", "(end of case)");
}

}  // namespace
