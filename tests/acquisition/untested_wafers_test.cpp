// The wafers real-time testing still owes are kept beside the tables: a program that ended without testing them tests
// them first at its next start, and a file it cannot write or read is told once, never made into wafers.
#include "tests/acquisition/acq_fixture.h"
#include "tests/support/other_holder.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "acquisition/backlog_file.h"
#include "acquisition/realtime_backlog.h"
#include "acquisition/run_writes.h"
#include "platform/sys/fault_plan.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "programs/traces_left.h"
#include "testing/realtime_check.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/seams.h"

namespace {

using acqtest::AcqTest;

class UntestedWafers : public AcqTest {
protected:
    void SetUp() override
    {
        AcqTest::SetUp();
        current_file_index = 0;
        vtest::amend_acquisition_seams([this](AcquisitionSeams& s) {
            s.test_trace = [this](short*, int run, short wafer, int, int, const char*, const char*, short, short) -> short {
                const std::string name = std::to_string(run) + "." + std::to_string(wafer);
                if (unreadable.count(name)) return -1;
                tested.push_back(name);
                return 1;
            };
        });
        source->ch1 = "00111000111000111000111" + std::string(75, '0');
    }
    std::string file() const { return dir.file("UNTESTED.TXT"); }
    // Three wafers end while another program holds the run table, so none of them is tested; then Stop.
    void record_while_held()
    {
        vtest::OtherHolder other(dir.file("VT_INFO.DBF"));
        start();
        tick();
        ASSERT_TRUE(other.hold());
        tick(20);
        ASSERT_GE(acq().wafer, 4);
        // The run rows that waited stay kept for the run table, without a word at Stop.
        stop();
        other.release();
        ASSERT_TRUE(tested.empty());
    }
    std::vector<std::string> tested;
    std::set<std::string> unreadable;  // wafers whose trace the test cannot read
};

// A wafer whose trace was deleted before its test leaves the list, told once by its run and wafer and written to the
// log; one whose trace is there but cannot be read waits for it, told once, and is tested once it can be read.
TEST_F(UntestedWafers, ADeletedTraceIsToldAndLeftAnUnreadableOneWaitsForItsTest)
{
    ASSERT_NO_FATAL_FAILURE(record_while_held());
    ASSERT_TRUE(std::filesystem::remove(trace_file(1, 2)));
    unreadable.insert("1.3");
    const std::size_t shown = ui.popups().size();
    source->ch1 = std::string(75, '0');
    ::testing::internal::CaptureStderr();
    start();
    tick(30);
    ASSERT_TRUE(acq().active);
    EXPECT_EQ(tested, (std::vector<std::string>{"1.1"}));
    ui.answer(1);
    ui.answer(1);
    ui.pump();
    std::vector<std::string> told;
    for (std::size_t i = shown; i < ui.popups().size(); ++i)
        if (!ui.popups()[i].title.empty()) told.push_back(ui.popups()[i].text);
    ASSERT_EQ(told.size(), 2u) << ::testing::PrintToString(told);
    EXPECT_NE(told[0].find("The trace of wafer 2 of run 1"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("was deleted"), std::string::npos) << told[0];
    EXPECT_NE(told[1].find("The trace of wafer 3 of run 1"), std::string::npos) << told[1];
    EXPECT_NE(told[1].find("cannot be read"), std::string::npos) << told[1];
    // Still owed, on the disk too; the deleted one is not.
    const std::string kept = bytes(file());
    EXPECT_EQ(kept.find("1 2 0"), std::string::npos) << kept;
    EXPECT_NE(kept.find("1 3 0"), std::string::npos) << kept;
    unreadable.clear();
    tick(30);
    stop();
    ASSERT_GE(tested.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(tested.begin(), tested.begin() + 3),
              (std::vector<std::string>{"1.1", "1.3", "1.4"}));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("The trace of wafer 2 of run 1"), std::string::npos) << log;
}

// The wafers the end leaves untested wait for run rows still kept in the log, for another cause than a table held: the
// log line says what really keeps them, never that another program uses the run table.
struct KeptCause {
    const char* name;
    bool damaged;      // the run table cut short; else the log cannot be read
    const char* told;  // in the log line
};

void PrintTo(const KeptCause& c, std::ostream* os) { *os << c.name; }

class RowsKeptAtTheEnd : public UntestedWafers, public ::testing::WithParamInterface<KeptCause> {
protected:
    void TearDown() override
    {
        vsys::clear_fault_plan();
        UntestedWafers::TearDown();
    }
};

TEST_P(RowsKeptAtTheEnd, TheLogLineSaysWhatKeepsThem)
{
    const KeptCause& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(record_while_held());
    ASSERT_TRUE(run_table_writes_waiting());
    if (c.damaged) {
        std::string cut = bytes(dir.file("VT_INFO.DBF"));
        cut.resize(cut.size() - 10);
        dir.write("VT_INFO.DBF", cut);
    } else {
        vsys::set_fault_plan(vsys::FileFault(vsys::FileOp::read, 1, true, "VT_OWED"));
    }
    ::testing::internal::CaptureStderr();
    end_acquisition_for_exit();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(tested.empty());
    const std::size_t line = log.find("could not test these wafers");
    ASSERT_NE(line, std::string::npos) << log;
    const std::string said = log.substr(line, log.find('\n', line) - line);
    EXPECT_NE(said.find(c.told), std::string::npos) << said;
    EXPECT_EQ(said.find("used by another program"), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Cause, RowsKeptAtTheEnd,
                         ::testing::Values(KeptCause{"LogUnreadable", false, "VT_OWED.LOG) cannot be read"},
                                           KeptCause{"RunTableDamaged", true, "damaged"}),
                         [](const ::testing::TestParamInfo<KeptCause>& info) { return std::string(info.param.name); });

// A program ended by kill -9 after Stop (nothing of its memory is left) tests at its next start what it still owed, in
// order, before the wafers of the new recording; the file goes once all are tested.
TEST_F(UntestedWafers, WhatAProgramEndedByKillLeftIsTestedAtTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(record_while_held());
    const std::string kept = bytes(file());
    EXPECT_EQ(kept, "1 1 0 3 7 3 10 10 0 ETCH\n1 2 0 3 7 3 10 10 0 ETCH\n1 3 0 3 7 3 10 10 0 ETCH\n1 4 0 3 7 3 10 10 0 ETCH\n");
    drop_backlog_in_memory();
    source->ch1 = "00111000111" + std::string(75, '0');
    start();
    tick(30);
    stop();
    ASSERT_GE(tested.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(tested.begin(), tested.begin() + 5),
              (std::vector<std::string>{"1.1", "1.2", "1.3", "1.4", "2.1"}));
    // All tested: nothing is owed any more.
    EXPECT_FALSE(std::filesystem::exists(file()));
}

// Exit after a Stop that left wafers untested (the run table was held): they are tested before the program goes, in
// order, and nothing is owed any more.
TEST_F(UntestedWafers, ExitTestsWhatStopLeft)
{
    ASSERT_NO_FATAL_FAILURE(record_while_held());
    ASSERT_TRUE(std::filesystem::exists(file()));
    ui.answer_yes();
    ASSERT_TRUE(ui.set(sc_handle, SCHART_EXIT, 1));
    EXPECT_EQ(ui.popups().back().text, "Are sure you want to exit Vantrel?");
    EXPECT_EQ(tested, (std::vector<std::string>{"1.1", "1.2", "1.3", "1.4"}));
    EXPECT_FALSE(std::filesystem::exists(file()));
}

// The list cannot be written (the disk refuses a write, a flush or the rename; a seek is never needed): told once, the
// file as it was, and the wafers still tested while the program runs.
TEST_F(UntestedWafers, AListThatCannotBeWrittenIsToldOnceAndLeavesTheFileAsItWas)
{
    for (const vsys::FileOp op : {vsys::FileOp::create, vsys::FileOp::write, vsys::FileOp::flush, vsys::FileOp::seek,
                                  vsys::FileOp::rename}) {
        SCOPED_TRACE(static_cast<int>(op));
        ASSERT_EQ(DBImmediateSQL(hdbc, "DELETE FROM VT_INFO WHERE RUN_NUM > 0"), 0);
        for (const auto& e : std::filesystem::directory_iterator(dir.file("SC_DATA"))) std::filesystem::remove(e.path());
        std::filesystem::remove(file());
        drop_backlog_in_memory();
        tested.clear();
        source->ch1 = "00111000111000111000111" + std::string(75, '0');
        ASSERT_NO_FATAL_FAILURE(record_while_held());
        const std::string before = bytes(file());
        ASSERT_FALSE(before.empty());
        const std::size_t shown = ui.popups().size();
        {
            vsys::FaultPlanScope plan(vsys::FileFault(op, 1, true, "UNTESTED"));
            start();
            for (int i = 0; i < 10 && tested.empty(); ++i) tick();
            ASSERT_EQ(tested, std::vector<std::string>{"1.1"});
            if (op == vsys::FileOp::seek) {
                // Never needed: the list is written as any other.
                EXPECT_EQ(vsys::fault_plan_strikes(), 0);
            } else {
                EXPECT_GT(vsys::fault_plan_strikes(), 0);
                EXPECT_EQ(bytes(file()), before);
                ui.answer(1);
                ui.pump();
                ASSERT_EQ(ui.popups().size(), shown + 2);
                EXPECT_NE(ui.popups().back().text.find("UNTESTED.TXT"), std::string::npos) << ui.popups().back().text;
                EXPECT_NE(ui.popups().back().text.find("cannot be written"), std::string::npos) << ui.popups().back().text;
            }
            // The others are tested all the same, in order, and told no more.
            tick(8);
            stop();
            ui.pump();
        }
        // The end tests what is left; the list on disk, behind the one in memory, is never read over it.
        end_acquisition_for_exit();
        ASSERT_GE(tested.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(tested.begin(), tested.begin() + 4),
                  (std::vector<std::string>{"1.1", "1.2", "1.3", "1.4"}));
        std::vector<std::string> once = tested;
        std::sort(once.begin(), once.end());
        EXPECT_EQ(std::adjacent_find(once.begin(), once.end()), once.end()) << ::testing::PrintToString(tested);
        EXPECT_EQ(ui.popups().size(), shown + (op == vsys::FileOp::seek ? 1 : 2));
    }
}

// The test of a wafer stores its rows as the program's test does; a test cut short by the program's end may have
// stored them already.
class UntestedWaferRows : public UntestedWafers {
protected:
    void SetUp() override
    {
        UntestedWafers::SetUp();
        vtest::amend_acquisition_seams([this](AcquisitionSeams& s) {
            s.test_trace = [this](short*, int run, short wafer, int, int, const char*, const char*, short, short) -> short {
                tested.push_back(std::to_string(run) + "." + std::to_string(wafer));
                DbTestServices services("", run, wafer);
                begin_wafer_rows(run, wafer);
                for (int channel : {1, 2})
                    services.insert_row(vsys::strprintf("INSERT INTO OTHER_%.2d VALUES (%d, %d, 1, 0, 1, 1)", channel,
                                                        run, wafer),
                                        ResultTable::other, channel, 0);
                end_wafer_rows(true);
                return 1;
            };
        });
    }
    // Each wafer tested has one row in each table: "run|wafer|rows" a line.
    std::string rows_per_wafer(int channel)
    {
        const std::string all = rows(vsys::strprintf("SELECT RUN, WAFER FROM OTHER_%.2d ORDER BY RUN, WAFER", channel));
        std::map<std::string, int> count;
        std::istringstream in(all);
        for (std::string line; std::getline(in, line, ';');) ++count[line];
        std::string text;
        for (const auto& [wafer, n] : count) text += wafer + "|" + std::to_string(n) + "\n";
        return text;
    }
};

struct ListFailure {
    const char* name;
    std::vector<vsys::FileOp> failing;  // every call of these fails
    std::string recording;              // the levels of the recording the ended program made meanwhile
};

// A program tests the wafers an earlier one left, but its list cannot follow (its renames keep failing, or the emptied
// list cannot be removed), and it ends by kill -9: the next start tests them again, and each of their rows is stored
// once.
TEST_F(UntestedWaferRows, AWaferTestedBeforeTheListCouldFollowStoresItsRowsOnce)
{
    for (const ListFailure& c :
         {ListFailure{"writing", {vsys::FileOp::rename, vsys::FileOp::remove}, "00111000111000111" + std::string(75, '0')},
          ListFailure{"removal", {vsys::FileOp::remove}, std::string(75, '0')}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(DBImmediateSQL(hdbc, "DELETE FROM VT_INFO WHERE RUN_NUM > 0"), 0);
        for (int channel : {1, 2}) (void)DBImmediateSQL(hdbc, vsys::strprintf("DELETE FROM OTHER_%.2d", channel).c_str());
        for (const auto& e : std::filesystem::directory_iterator(dir.file("SC_DATA"))) std::filesystem::remove(e.path());
        drop_backlog_in_memory();
        tested.clear();
        source->ch1 = "00111000111000111000111" + std::string(75, '0');
        ASSERT_NO_FATAL_FAILURE(record_while_held());
        const std::string left = bytes(file());
        ASSERT_FALSE(left.empty());
        drop_backlog_in_memory();
        const pid_t program = ::fork();
        if (program == 0) {
            std::vector<vsys::FileFault> faults;
            for (const vsys::FileOp op : c.failing) faults.emplace_back(op, 1, true, "UNTESTED");
            vsys::FaultPlanScope plan(faults);
            source->ch1 = c.recording;
            start();
            for (int i = 0; i < 40 && tested.size() < 4; ++i) tick();
            if (tested.size() < 4 || vsys::fault_plan_strikes() == 0) ::_exit(2);
            ui.answer(1);
            ui.pump();
            // Told once, however many times the list could not follow.
            int told = 0;
            for (const auto& p : ui.popups()) told += p.text.find("UNTESTED.TXT") != std::string::npos ? 1 : 0;
            if (told != 1) ::_exit(3);
            ::kill(::getpid(), SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(program, &status, 0), program);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ASSERT_TRUE(std::filesystem::exists(file()));
        const std::string stored = rows_per_wafer(1);
        EXPECT_EQ(stored, "1|1|1\n1|2|1\n1|3|1\n1|4|1\n");
        // The next start tests what the list still names, and stores no row twice.
        source->ch1 = std::string(75, '0');
        start();
        for (int i = 0; i < 40 && std::filesystem::exists(file()); ++i) tick();
        stop();
        EXPECT_FALSE(std::filesystem::exists(file()));
        EXPECT_EQ(rows_per_wafer(1), stored);
        EXPECT_EQ(rows_per_wafer(2), stored);
    }
}

// Recording starts with real-time testing off and it is turned on meanwhile: the list an earlier run of the program
// left is taken up before the first wafer is written to it, and its wafers are tested first, in order.
TEST_F(UntestedWafers, TurningTestingOnWhileRecordingKeepsTheEarlierList)
{
    const std::string earlier = "7 2 0 3 7 3 10 10 0 ETCH\n7 3 0 3 7 3 10 10 0 ETCH\n";
    dir.write("UNTESTED.TXT", earlier);
    for (int wafer : {2, 3}) dir.write(vsys::strprintf("SC_DATA/00000007.%.3d", wafer), "");
    current_file_index = -1;
    start();
    const std::string run = std::to_string(acq().run);  // after the traces there
    tick(2);
    ASSERT_TRUE(ui.pick(handle_menu, "Real-Time Testing"));
    ASSERT_EQ(current_file_index, 0);
    for (int i = 0; i < 8 && bytes(file()) == earlier; ++i) tick();
    EXPECT_EQ(bytes(file()).substr(0, earlier.size()), earlier);
    tick(20);
    stop();
    ASSERT_GE(tested.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(tested.begin(), tested.begin() + 3),
              (std::vector<std::string>{"7.2", "7.3", run + ".1"}));
}

// The list cannot be read (the disk fails, it is no damage): told, left where it is, never written over, and taken up
// at a later try, its wafers first.
class UnreadableList : public UntestedWafers, public ::testing::WithParamInterface<bool> {};

TEST_P(UnreadableList, IsLeftForLater)
{
    const bool persists = GetParam();
    const std::string earlier = "7 2 0 3 7 3 10 10 0 ETCH\n";
    dir.write("UNTESTED.TXT", earlier);
    dir.write("SC_DATA/00000007.002", "");
    const std::size_t shown = ui.popups().size();
    {
        vsys::FaultPlanScope plan(vsys::FileFault(vsys::FileOp::read, 1, persists, "UNTESTED"));
        ui.answer(1);
        start();
        ui.pump();
        EXPECT_GT(vsys::fault_plan_strikes(), 0);
        EXPECT_FALSE(std::filesystem::exists(dir.file("UNTESTED.BAD")));
        ASSERT_EQ(bytes(file()), earlier);
        ASSERT_EQ(ui.popups().size(), shown + 2);
        EXPECT_NE(ui.popups().back().text.find("cannot be read"), std::string::npos) << ui.popups().back().text;
        tick(12);
        if (persists) {
            // Never written over; the wafers of this run are tested all the same.
            EXPECT_EQ(bytes(file()), earlier);
            EXPECT_EQ(std::count(tested.begin(), tested.end(), "7.2"), 0);
        }
        stop();
        ui.pump();
    }
    EXPECT_EQ(ui.popups().size(), shown + 2);
    ASSERT_FALSE(tested.empty());
    if (persists) return;
    EXPECT_EQ(tested.front(), "7.2");
    EXPECT_EQ(std::count(tested.begin(), tested.end(), "7.2"), 1);
}

INSTANTIATE_TEST_SUITE_P(OnceOrAlways, UnreadableList, ::testing::Bool());

// One bad line in the list (cut short, garbage, or naming no wafer the program could have written) found at a new start:
// it is named once by its number and kept in UNTESTED.BAD, and every wafer of the sound lines is tested, in order.
struct BadLineCase {
    const char* name;
    std::string list;
    std::vector<std::string> tested;  // of the list, in order
    const char* named;                // in the message
    std::string aside;                // UNTESTED.BAD afterwards
};

void PrintTo(const BadLineCase& c, std::ostream* os) { *os << c.name; }

class BadListLine : public UntestedWafers, public ::testing::WithParamInterface<BadLineCase> {};

TEST_P(BadListLine, IsNamedOnceAndKeptAsideTheOtherWafersAreTested)
{
    const BadLineCase& c = GetParam();
    for (int wafer = 1; wafer <= 3; ++wafer) dir.write(vsys::strprintf("SC_DATA/00000007.%.3d", wafer), "");
    dir.write("UNTESTED.TXT", c.list);
    // Found at a new start of the program.
    drop_backlog_in_memory();
    const std::size_t shown = ui.popups().size();
    ui.answer(1);
    start();
    ui.pump();
    tick(20);
    stop();
    ui.pump();
    // And not again at a later one.
    drop_backlog_in_memory();
    restore_realtime_backlog();
    ui.pump();
    std::vector<std::string> told;
    for (std::size_t i = shown; i < ui.popups().size(); ++i)
        if (ui.popups()[i].text.find("UNTESTED") != std::string::npos) told.push_back(ui.popups()[i].text);
    ASSERT_GE(tested.size(), c.tested.size());
    EXPECT_EQ(std::vector<std::string>(tested.begin(), tested.begin() + static_cast<long>(c.tested.size())), c.tested);
    for (const std::string& w : c.tested) EXPECT_EQ(std::count(tested.begin(), tested.end(), w), 1) << w;
    ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
    EXPECT_NE(told[0].find(c.named), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("UNTESTED.BAD"), std::string::npos) << told[0];
    EXPECT_EQ(bytes(dir.file("UNTESTED.BAD")), c.aside);
    const std::string left = "\n" + bytes(file());
    EXPECT_EQ(left.find("\n7 "), std::string::npos) << left;
}

INSTANTIATE_TEST_SUITE_P(
    Line, BadListLine,
    ::testing::Values(
        BadLineCase{"CutShort", "7 1 0 3 7 3 10 10 0 ETCH\n7 2 0 3 7 3 10 10 0 ETCH\n7 3 0 3 7", {"7.1", "7.2"},
                    "line 3 \"7 3 0 3 7\"", "7 3 0 3 7\n"},
        BadLineCase{"Garbage", "7 1 0 3 7 3 10 10 0 ETCH\nx\xff y\n7 3 0 3 7 3 10 10 0 ETCH\n", {"7.1", "7.3"},
                    "line 2 \"x? y\"", "x\xff y\n"},
        BadLineCase{"MoreSavedThanScanned", "7 1 0 3 7 9 10 10 0 ETCH\n7 2 0 3 7 3 10 10 0 ETCH\n", {"7.2"}, "line 1",
                    "7 1 0 3 7 9 10 10 0 ETCH\n"}),
    [](const ::testing::TestParamInfo<BadLineCase>& info) { return std::string(info.param.name); });

// A program killed while it writes the list again (at the rename of its temporary, the first wafer just ended): the next
// start clears the temporary (and one an earlier build left), never that of a program still writing; the wafer the
// kill cut off from the list is tested all the same.
TEST_F(UntestedWafers, AKillWhileTheListIsWrittenLeavesNoTemporaryAfterTheNextStart)
{
    const pid_t program = ::fork();
    if (program == 0) {
        vsys::set_fault_plan(vsys::FileFault::crash_at(vsys::FileOp::rename, 1, "UNTESTED"));
        start();
        tick(30);
        ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == vsys::FileFault::kCrashExitCode) << status;
    const auto temporaries = [&] {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind(".UNTESTED.", 0) == 0) names.insert(e.path().filename().string());
        return names;
    };
    ASSERT_EQ(temporaries().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(file()));
    dir.write(".UNTESTED.TXT.a8ZkQ2", "1 1 0 3 7 3 10 10 0 ETCH\n");
    dir.write(".UNTESTED.BAD.999999999.1", "x y\n");
    const std::string writing = vsys::strprintf(".UNTESTED.TXT.%d.5", static_cast<int>(::getpid()));
    dir.write(writing, "");
    // A new start of the program.
    drop_backlog_in_memory();
    count_traces_left();
    EXPECT_EQ(temporaries(), std::set<std::string>{writing});
    source->ch1 = std::string(75, '0');
    start();
    tick(10);
    stop();
    EXPECT_EQ(tested, std::vector<std::string>{"1.1"});
    EXPECT_FALSE(std::filesystem::exists(file()));
}

// The writers of the list's file (a wafer added at a start, bad lines kept aside) with each call of each file operation
// failing in turn: the list is either written whole or left as it was, the bad lines are in UNTESTED.BAD or the list is
// left whole, and no temporary stays behind.
TEST_F(UntestedWafers, ItsWritersLeaveTheListWholeWhicheverCallFails)
{
    const std::string earlier = "7 1 0 3 7 3 10 10 0 ETCH\nx y\n";
    FinishedWafer added;
    added.directory = dir.path();
    added.run = 7;
    added.wafer = 2;
    added.recipe = "ETCH";
    added.channels = 3;
    added.mask = 7;
    added.saved = 3;
    added.rate_index = 10;
    added.rate = 10;
    const auto no_temporaries = [&] {
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind(".UNTESTED.", 0) == 0) return false;
        return true;
    };
    for (const vsys::FileOp op :
         {vsys::FileOp::create, vsys::FileOp::write, vsys::FileOp::flush, vsys::FileOp::seek, vsys::FileOp::rename,
          vsys::FileOp::sync_directory, vsys::FileOp::read}) {
        SCOPED_TRACE(static_cast<int>(op));
        const int adds = vtest::sweep_file_op(op, [&](int nth, bool& struck) {
            dir.write("UNTESTED.TXT", earlier);
            vsys::FaultPlanScope plan(vsys::FileFault(op, nth, false, "UNTESTED"));
            const vsys::Result r = add_to_backlog_file(dir.path(), {added});
            struck = vsys::fault_plan_strikes() > 0;
            const std::string now = bytes(file());
            const std::string whole = earlier + "7 2 0 3 7 3 10 10 0 ETCH\n";
            // A directory that cannot be synced leaves the new list in place, not known to last a power cut.
            if (r) {
                EXPECT_EQ(now, whole);
            } else {
                EXPECT_TRUE(now == earlier || (op == vsys::FileOp::sync_directory && now == whole)) << r.error;
            }
            EXPECT_TRUE(no_temporaries());
        });
        const int asides = vtest::sweep_file_op(op, [&](int nth, bool& struck) {
            dir.write("UNTESTED.TXT", earlier);
            std::filesystem::remove(dir.file("UNTESTED.BAD"));
            const BacklogContents contents = parse_backlog(earlier, dir.path());
            vsys::FaultPlanScope plan(vsys::FileFault(op, nth, false, "UNTESTED"));
            const vsys::Result r = set_bad_lines_aside(dir.path(), contents);
            struck = vsys::fault_plan_strikes() > 0;
            if (r) {
                EXPECT_EQ(bytes(dir.file("UNTESTED.BAD")), "x y\n");
                const std::string now = bytes(file());
                EXPECT_TRUE(now == earlier || now == "7 1 0 3 7 3 10 10 0 ETCH\n") << now;
            } else {
                EXPECT_EQ(bytes(file()), earlier) << r.error;
            }
            EXPECT_TRUE(no_temporaries());
        });
        if (op == vsys::FileOp::seek) {
            EXPECT_EQ(adds + asides, 0);  // never needed
        } else if (op != vsys::FileOp::read) {
            EXPECT_GT(adds, 0);
            EXPECT_GT(asides, 0);
        } else {
            EXPECT_GT(adds, 0);
        }
    }
}

// Whatever bytes the file holds, each of its lines is either a bad one, named by its number, or a wafer that writes
// back to the same text.
TEST(UntestedWafersFuzz, EachLineIsRefusedOrReadsBackAsItIs)
{
    const std::string valid = "12 3 1 9 511 9 10 10 1 ETCH PRECOAT\n7 999 0 32 4294967295 32 -5 1 0 A\n";
    std::mt19937 random(20261213);
    const std::string alphabet = "0123456789 -\n\r\tETCH\xff";
    int accepted = 0, refused = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text = valid;
        const int edits = static_cast<int>(random() % 6);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = random() % (text.size() + 1);
            switch (random() % 3) {
            case 0: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
            case 1: if (at < text.size()) text.erase(at, 1); break;
            default: if (at < text.size()) text[at] = static_cast<char>(random() % 256); break;
            }
        }
        if (round % 7 == 0) text = text.substr(0, random() % (text.size() + 1));
        const BacklogContents got = parse_backlog(text, "/w");
        std::string rebuilt;
        std::size_t wafer = 0, bad = 0;
        std::istringstream in(text);
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            if (bad < got.bad.size() && got.bad[bad].number == number) {
                EXPECT_EQ(got.bad[bad].text, line);
                EXPECT_FALSE(got.bad[bad].why.empty());
                ++bad;
                ++refused;
                continue;
            }
            ASSERT_LT(wafer, got.wafers.size()) << text;
            EXPECT_EQ(format_backlog({got.wafers[wafer++]}), line + "\n");
            ++accepted;
        }
        EXPECT_EQ(wafer, got.wafers.size());
        EXPECT_EQ(bad, got.bad.size());
    }
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
    const auto whole = parse_backlog(valid, "/w");
    ASSERT_TRUE(whole.bad.empty());
    ASSERT_EQ(whole.wafers.size(), 2u);
    EXPECT_EQ(whole.wafers[0].recipe, "ETCH PRECOAT");
    EXPECT_TRUE(whole.wafers[0].precoat);
    EXPECT_EQ(whole.wafers[1].mask, 0xFFFFFFFFu);
    EXPECT_EQ(format_backlog(whole.wafers), valid);
}

}  // namespace

// A wafer a start finds cut by a kill after the list was taken up joins the list in memory, which the file follows:
// a later rewrite of the list keeps it, and it is tested after those kept before it.
TEST_F(UntestedWafers, AWaferKeptAfterTheListWasTakenUpIsNotWrittenOver)
{
    ASSERT_NO_FATAL_FAILURE(record_while_held());
    drop_backlog_in_memory();
    restore_realtime_backlog();
    FinishedWafer cut = realtime_backlog().back();
    cut.wafer = 5;
    ASSERT_TRUE(keep_wafer_for_test(cut));
    ASSERT_TRUE(keep_wafer_for_test(cut));  // found again by a later start: kept once
    const std::string listed = "1 1 0 3 7 3 10 10 0 ETCH\n1 2 0 3 7 3 10 10 0 ETCH\n1 3 0 3 7 3 10 10 0 ETCH\n"
                               "1 4 0 3 7 3 10 10 0 ETCH\n1 5 0 3 7 3 10 10 0 ETCH\n";
    EXPECT_EQ(bytes(file()), listed);
    EXPECT_EQ(realtime_backlog().size(), 5u);
    EXPECT_EQ(realtime_backlog().back().wafer, 5);
    // The list rewritten from memory (a wafer that was none removed) still names it.
    forget_finished_wafer(1, 1);
    EXPECT_EQ(bytes(file()), listed.substr(listed.find('\n') + 1));
}
