// Recording with real-time testing while another program holds one of the tables the recording or its test uses:
// the board is drained as when nothing is held, every finished wafer is tested once and in order, Stop and a stop
// request are answered without waiting on the table.
#include "tests/support/owed_rows_written.h"
#include "acquisition/daq_loop.h"
#include "core/config_store.h"
#include "core/owed_rows.h"
#include "core/schema.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/fault_plan.h"
#include "platform/sys/format.h"
#include "platform/ui/status_line.h"
#include "platform/ui/ui_loop.h"
#include "programs/stop_signals.h"
#include "programs/traces_left.h"
#include "acquisition/realtime_backlog.h"
#include "programs/wiring.h"
#include "setup/setup_files.h"
#include "tests/acquisition/acq_fixture.h"
#include "tests/support/case_label.h"
#include "tests/sql/other_program.h"
#include "tests/support/other_holder.h"
#include "tools/demo_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace {

using acqtest::AcqTest;

enum class Ending { none, stop, exit, kill };

struct BesideCase {
    std::string name;
    const char* table;  // the file the other program holds
    int hold;           // ticks of the simulated clock
    Ending ending;
    bool written;       // a table the test writes its rows into (their keeping is the owed rows' concern)
    std::size_t batch = 0;  // the most kept rows one writing takes (0: as the program has it)
};

void PrintTo(const BesideCase& c, std::ostream* os) { *os << c.name; }

// A row the other program adds to a table the recording reads, which no wafer's test uses.
std::string change_of(const std::string& file)
{
    const std::string table = file.substr(0, file.size() - 4);
    if (table.ends_with("NUMB")) return "INSERT INTO " + table + " VALUES (999, 0, 0)";
    return "INSERT INTO " + table + " VALUES (99, 0, 99, 0, 0.0, 0.0, 0.0)";
}

// The longest wait for another program's lock that any statement since the last reset was allowed.
double g_longest_wait = 0;
void note_wait()
{
    const vsql::LockWaitCap* cap = vsql::LockWaitCap::current();
    g_longest_wait = std::max(g_longest_wait, cap ? std::min(cap->seconds(), vsql::statement_lock_wait())
                                                  : vsql::statement_lock_wait());
}

// Two wafers of a run, a gap that ends it, a precoat wafer (a run and a process of its own), a gap: four times over.
const std::string kCycle = "111000111" + std::string(7, '0') + "11111" + std::string(7, '0');
const std::string kSetPoints = "110000110" + std::string(7, '0') + "11110" + std::string(7, '0');
constexpr int kBefore = 3;    // ticks before the other program takes the table
constexpr int kAfter = 20;    // ticks after it lets go, when the recording goes on
constexpr int kLong = 70;     // longer than the minute of blocks the board's queue once held
constexpr int kShort = 8;

// What a recording leaves: its traces (name and size), run rows, the wafers tested in order, result and alarm rows.
struct Outcome {
    std::map<std::string, std::uintmax_t> traces;
    std::string runs;
    std::vector<std::string> tested;
    std::map<std::string, std::string> results;  // by table file
    std::vector<std::string> popups;
    std::vector<std::string> popups_in_tick;  // shown while the recording's tick, and the drain with it, stood still
    std::string log;
    double stop_wait = 0, drain_wait = 0;
    std::uint64_t dropped = 0;
    std::set<std::string> status_lines;  // seen while the table was held
};

// One recording in a working directory of its own, with the program as a person would run it.
class Recorder : public AcqTest {
public:
    using AcqTest::bytes;
    using AcqTest::dir;
    using AcqTest::rows;
    using AcqTest::source;
    using AcqTest::start;
    using AcqTest::stop;
    using AcqTest::tick;
    using AcqTest::ui;
    using AcqTest::wait_real;
    void TestBody() override {}
    void begin()
    {
        SetUp();
        vui::clear_status_line();
        vsql::set_lock_wait_observer(note_wait);
    }
    void end()
    {
        vsql::set_lock_wait_observer(nullptr);
        vui::set_popup_responder(nullptr);
        set_owed_rows_batch_most(0);
        TearDown();
    }

    // The demo process, triggered by channel 1 of the pattern, with a precoat process of its own beside it.
    void prepare()
    {
        wire_subsystems();
        vdemo::DemoSetup setup;
        std::string error;
        ASSERT_TRUE(vdemo::read_demo_setup(std::string(VANTREL_SOURCE_DIR) + "/sim/default_setup.txt", setup, &error))
            << error;
        ASSERT_TRUE(vdemo::seed_demo_process(setup, &error)) << error;
        ASSERT_TRUE(vsys::make_directory(dir.file("Setup")));
        char current[33] = "3";
        get_put_char(hdbc, CFG_SETTING, CFG_CURRENT_PROCESS, CONFIG_WRITE, current);
        ASSERT_TRUE(LoadSetup());
        // Channel 1's step follows the set-point on channel 2, which turns off a block before it: each wafer's step
        // ends, and its result row goes to STEP0101.
        step_set_channel[1] = 2;
        trigger = 1;
        trig_type = 0;
        trig_ch = 1;
        trig_log = 1;
        trig_val = 2.5;
        delay = 5;
        minimum_trig_width = 2;
        precoat_minimum = 3;
        // Saved as a person saves it: what a process change or a new start loads from the tables is this setup.
        ASSERT_TRUE(saveAllAndExport(1));
        if (!precoat_made_by_recording) {
            for (const char* kind : {"NUMB", "LIMI", "TAGS", "ACTC"}) {
                const std::string from = dir.file(std::string("0003") + kind + ".DBF");
                if (std::filesystem::exists(from))
                    std::filesystem::copy_file(from, dir.file(std::string("0004") + kind + ".DBF"));
            }
            char precoat[33] = "ETCH PRECOAT";
            get_put_char(hdbc, CFG_PROCESS_NAME, 4, CONFIG_WRITE, precoat);
        }
        update_menu();
        ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CONFIGURE_REAL_TIME_TESTING));
        ASSERT_EQ(current_file_index, 0);
        vtest::amend_acquisition_seams([this](AcquisitionSeams& s) {
            auto real = s.test_trace;
            s.test_trace = [this, real](short* block, int run, short wafer, int panel, int mode, const char* id,
                                        const char* recipe, short precoat, short plot) -> short {
                const short r = real(block, run, wafer, panel, mode, id, recipe, precoat, plot);
                if (r == 1) outcome.tested.push_back(std::to_string(run) + "/" + std::to_string(wafer));
                return r;
            };
        });
        source->ch1 = "00" + kCycle + kCycle + kCycle + kCycle;
        source->ch2 = "00" + kSetPoints + kSetPoints + kSetPoints + kSetPoints;
        // The result table is there from earlier recordings, as the other program finds it.
        create_step_table(&hdbc, 1, 1);
    }

    // Whatever the program shows from now on is noted and answered: a message left open would stop a person, not the
    // test.
    void note_popups()
    {
        vui::set_popup_responder([this](const vui::PopupInfo& p) -> std::optional<vui::PopupAnswer> {
            outcome.popups.push_back(p.title + ": " + p.text);
            if (acquisition_loop_busy()) outcome.popups_in_tick.push_back(p.title + ": " + p.text);
            return vui::PopupAnswer{1, "", false};
        });
    }

    // One recording; the other program holds `table` for `hold` ticks (none when `holding` is false).
    void record(const BesideCase& c, bool holding)
    {
        set_owed_rows_batch_most(c.batch);
        ASSERT_NO_FATAL_FAILURE(prepare());
        // A table the recording only reads is held by a program that wrote it just before: what this one knows of
        // the file is out of date, and it has to read it again. Written alike when nothing is held.
        if (!c.written) {
            vtest::OtherProgram writer({"run", dir.path(), change_of(c.table)});
            ASSERT_EQ(writer.wait(), 0);
        }
        vtest::OtherHolder other(dir.file(c.table));
        if (c.ending == Ending::kill) {
            ASSERT_NO_FATAL_FAILURE(record_killed(c, holding, other));
            read_back();
            return;
        }
        start();
        ASSERT_TRUE(acq().active);
        note_popups();
        if (hold_after.empty()) {
            tick(kBefore);
        } else {
            for (int i = 0; i < 60 && std::find(outcome.tested.begin(), outcome.tested.end(), hold_after) ==
                                          outcome.tested.end();
                 ++i)
                tick();
            ASSERT_NE(std::find(outcome.tested.begin(), outcome.tested.end(), hold_after), outcome.tested.end());
        }
        if (holding) {
            ASSERT_TRUE(other.hold());
        }
        g_longest_wait = 0;
        for (int i = 0; i < c.hold; ++i) {
            tick();
            ASSERT_TRUE(acq().active) << "tick " << i;
            if (!vui::status_line().empty()) outcome.status_lines.insert(vui::status_line());
        }
        outcome.drain_wait = g_longest_wait;
        outcome.dropped = vboard::block_queue().dropped();
        ::testing::internal::CaptureStderr();
        switch (c.ending) {
        case Ending::none:
            other.release();
            tick(kAfter);
            g_longest_wait = 0;
            stop();
            outcome.stop_wait = g_longest_wait;
            // The last wafer, which Stop leaves, is tested when the program ends.
            end_program_on_request();
            break;
        case Ending::stop:
            g_longest_wait = 0;
            stop();
            outcome.stop_wait = g_longest_wait;
            EXPECT_FALSE(acq().active);
            other.release();
            // What Stop left untested is tested when the program ends.
            g_longest_wait = 0;
            end_program_on_request();
            outcome.stop_wait = std::max(outcome.stop_wait, g_longest_wait);
            break;
        case Ending::exit:
            g_longest_wait = 0;
            end_program_on_request();
            outcome.stop_wait = g_longest_wait;
            EXPECT_TRUE(vui::quit_requested());
            EXPECT_FALSE(acq().active);
            other.release();
            break;
        case Ending::kill: break;  // recorded in a process of its own
        }
        ui.pump();
        // What an ending left owed is written at the next start of either program, the table being free by then.
        if (c.ending != Ending::none) {
            EXPECT_TRUE(vtest::write_all_owed_rows());
        }
        outcome.log = ::testing::internal::GetCapturedStderr();
        read_back();
    }

    // The recording, in a process of its own, is killed while the table is held; the other program lets go, and a new
    // start on the same directory records on.
    void record_killed(const BesideCase& c, bool holding, vtest::OtherHolder& other)
    {
        const pid_t recorder = ::fork();
        if (recorder == 0) {
            start();
            tick(kBefore);
            if (holding && !other.hold()) ::_exit(2);
            for (int i = 0; i < c.hold; ++i) {
                tick();
                if (!acq().active) ::_exit(3);
            }
            if (vboard::block_queue().dropped() != 0) ::_exit(4);
            ::kill(::getpid(), SIGKILL);
            ::_exit(5);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(recorder, &status, 0), recorder);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        other.release();
        ::testing::internal::CaptureStderr();
        // A new program: the setup is what the tables hold.
        ASSERT_TRUE(LoadSetup());
        start();
        note_popups();
        EXPECT_TRUE(acq().active);
        tick(kAfter);
        g_longest_wait = 0;
        stop();
        end_program_on_request();
        outcome.stop_wait = g_longest_wait;
        ui.pump();
        outcome.log = ::testing::internal::GetCapturedStderr();
    }

    // What the recordings left in the directory, read back from the tables.
    void read_back()
    {
        for (const auto& e : std::filesystem::directory_iterator(dir.file("SC_DATA")))
            outcome.traces[e.path().filename().string()] = std::filesystem::file_size(e.path());
        outcome.runs = rows("SELECT RUN_NUM, NUM_WAF, RTRIM(RECIPE) FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY RUN_NUM");
        for (const char* table : {"STEP0101", "STPM0101", "TIMER_01", "OTHER_01", "OOC_ALRM"})
            if (vsys::find_file_nocase(dir.path(), std::string(table) + ".DBF"))
                outcome.results[table] = rows(std::string("SELECT * FROM ") + table + " ORDER BY RUN, WAFER");
    }

    Outcome outcome;
    bool precoat_made_by_recording = false;  // the first precoat wafer makes its process (a copy of the current one)
    std::string hold_after;                  // the other program takes the table once this wafer is tested
};

class RecordingBeside : public ::testing::TestWithParam<BesideCase> {};

// The same recording with nothing held, in a directory of its own.
Outcome unheld_outcome(const BesideCase& c)
{
    Recorder reference;
    reference.begin();
    if (::testing::Test::HasFatalFailure()) return {};
    reference.record(c, false);
    Outcome outcome = reference.outcome;
    reference.end();
    return outcome;
}

TEST_P(RecordingBeside, TheBoardIsDrainedEveryWaferTestedAndStopAnswered)
{
    const BesideCase& c = GetParam();
    const Outcome unheld = unheld_outcome(c);
    ASSERT_FALSE(HasFatalFailure());
    Outcome outcome;
    {
        Recorder held;
        held.begin();
        ASSERT_FALSE(HasFatalFailure());
        held.record(c, true);
        outcome = held.outcome;
        held.end();
    }
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(unheld.tested.empty());
    ASSERT_EQ(unheld.results.count("OOC_ALRM"), 1u) << "the demo's limits raise alarms on these wafers";
    ASSERT_EQ(unheld.results.count("STEP0101"), 1u);

    // The drain never waited for the table, nor did Stop or the stop request beyond their short bound.
    EXPECT_LE(outcome.drain_wait, 0.05);
    EXPECT_LE(outcome.stop_wait, 0.5);
    EXPECT_EQ(outcome.dropped, 0u);
    // Every block is in the trace it belongs to, as when nothing was held.
    EXPECT_EQ(outcome.traces, unheld.traces);
    // Each finished wafer tested once, in the order the wafers ended.
    if (c.ending == Ending::kill) {
        // The killed recording's tests are its own; what it left untested is tested after the new start.
    } else if (c.ending == Ending::exit) {
        ASSERT_LE(outcome.tested.size(), unheld.tested.size());
        EXPECT_TRUE(std::equal(outcome.tested.begin(), outcome.tested.end(), unheld.tested.begin()));
        // What the end left untested is in the log.
        for (std::size_t i = outcome.tested.size(); i < unheld.tested.size(); ++i)
            EXPECT_NE(outcome.log.find(unheld.tested[i]), std::string::npos) << unheld.tested[i] << "\n" << outcome.log;
    } else {
        EXPECT_EQ(outcome.tested, unheld.tested) << outcome.log;
    }
    // A table the tests only read, held long: the status line says what the wafers wait for.
    if (!c.written && c.hold == kLong) {
        const std::string waiting = "Waiting for " + std::string(c.table) +
                                    " (used by another program): recording goes on, and the finished wafers are tested "
                                    "when it is free.";
        EXPECT_EQ(outcome.status_lines.count(waiting), 1u) << ::testing::PrintToString(outcome.status_lines);
    }
    // At most one message a table, never one a wafer.
    std::map<std::string, int> told;
    for (const std::string& p : outcome.popups)
        if (std::find(unheld.popups.begin(), unheld.popups.end(), p) == unheld.popups.end()) ++told[p];
    for (const auto& [text, times] : told) EXPECT_EQ(times, 1) << text;
    EXPECT_LE(told.size(), 2u);
    // Once the hold is over (and what an ending left owed is written), every trace has its run row, with its wafer
    // count and recorded recipe, and every tested wafer its result and alarm rows once, the held table's too.
    EXPECT_EQ(outcome.runs, unheld.runs);
    if (c.ending != Ending::exit || outcome.tested.size() == unheld.tested.size()) {
        for (const auto& [table, stored] : unheld.results) EXPECT_EQ(outcome.results[table], stored) << table;
    }
}

// A table the recording uses, damaged while it records (cut short by a copy that stopped): told once, naming the table,
// never once a wafer; the recording goes on, and a stop request ends the program without waiting on anything.
struct DamagedCase {
    std::string name;
    const char* table;
    bool tests_wait;  // the wafers' tests need it: they wait for it, and the end leaves them to the log
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class DamagedWhileRecording : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedWhileRecording, IsToldOnceAndTheStopRequestEndsTheProgram)
{
    const DamagedCase& c = GetParam();
    Recorder r;
    r.begin();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(r.prepare());
    r.start();
    ASSERT_TRUE(acq().active);
    r.note_popups();
    r.tick(kBefore);
    const std::string path = r.dir.file(c.table);
    std::string cut = Recorder::bytes(path);
    ASSERT_GT(cut.size(), 40u);
    cut.resize(cut.size() - 10);
    r.dir.write(c.table, cut);
    g_longest_wait = 0;
    // The program's own loop runs what the ticks leave for after them (a message) between ticks.
    for (int i = 0; i < 40; ++i) {
        r.tick();
        r.ui.pump();
    }
    EXPECT_TRUE(acq().active);
    ::testing::internal::CaptureStderr();
    end_program_on_request();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(vui::quit_requested());
    EXPECT_FALSE(acq().active);
    EXPECT_LE(g_longest_wait, 0.5);
    r.ui.pump();
    std::vector<std::string> naming;
    for (const std::string& p : r.outcome.popups)
        if (p.find(c.table) != std::string::npos || p.find(path.substr(0, path.size() - 4)) != std::string::npos)
            naming.push_back(p);
    const std::string table = std::string(c.table).substr(0, std::string(c.table).size() - 4);
    ASSERT_EQ(naming.size(), 1u) << ::testing::PrintToString(r.outcome.popups);
    EXPECT_NE(naming[0].find(table), std::string::npos) << naming[0];
    EXPECT_NE(naming[0].find("is damaged"), std::string::npos) << naming[0];
    // Nothing is written into it.
    EXPECT_EQ(Recorder::bytes(path), cut);
    if (c.tests_wait) {
        // The wafers that ended after the damage wait for it, untested; the end names them in the log.
        EXPECT_NE(log.find("could not test"), std::string::npos) << log;
        for (const std::string& w : r.outcome.tested) EXPECT_EQ(log.find(" " + w), std::string::npos) << w;
    } else {
        EXPECT_GE(r.outcome.tested.size(), 4u);
    }
    r.end();
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedWhileRecording,
                         ::testing::Values(DamagedCase{"result table cut short", "STEP0101.DBF", false},
                                           DamagedCase{"limit table cut short", "0003LIMI.DBF", true}),
                         vtest::ByCaseName());

// A message of the recording left open by a person who is not there: the board is drained under it as before, the
// timer's ticks taking every block.
TEST(DrainUnderAMessage, TheBoardIsDrainedWhileAMessageOfTheRecordingWaitsForItsAnswer)
{
    Recorder r;
    r.begin();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(r.prepare());
    r.start();
    ASSERT_TRUE(acq().active);
    r.tick(kBefore);
    const std::string path = r.dir.file("STEP0101.DBF");
    std::string cut = Recorder::bytes(path);
    cut.resize(cut.size() - 10);
    r.dir.write("STEP0101.DBF", cut);
    // The first wafer ends and is tested: its row for the damaged table is refused, and the message waits for the loop.
    r.tick(15);
    SetCtrlAttribute(sc_handle, SCHART_TIMER, ATTR_ENABLED, 1);
    const std::uint64_t before = vboard::block_queue().delivered();
    std::uint64_t under = 0;
    int seconds = 0;
    std::function<void()> second = [&] {
        vsys::advance_clock(1.0);
        EXPECT_TRUE(Recorder::wait_real([] { return vboard::block_queue().ready_count() > 0; }));
        if (++seconds < 12) {
            r.ui.after_pumps(2, second);
            return;
        }
        under = vboard::block_queue().delivered();
        EXPECT_TRUE(r.ui.answer_open(1));
    };
    r.ui.hold_next_popup();
    r.ui.after_pumps(1, second);
    r.ui.pump();
    SetCtrlAttribute(sc_handle, SCHART_TIMER, ATTR_ENABLED, 0);
    ASSERT_FALSE(r.ui.popups().empty());
    EXPECT_NE(r.ui.popups().back().text.find("STEP0101"), std::string::npos) << r.ui.popups().back().text;
    // Each second the message stayed open, the timer took the board's block.
    EXPECT_GE(under - before, 10u);
    EXPECT_EQ(vboard::block_queue().dropped(), 0u);
    EXPECT_TRUE(acq().active);
    r.end();
}

// While another program holds a result table, it also holds its turn at the log of kept rows far longer than an append
// takes: the drain's tick waits no longer for that turn than for a table. The wafer whose row can be neither written nor
// kept stays untested (told once), and is tested once both are free, each of its rows stored once.
TEST(LogTurnBeside, TheDrainDoesNotWaitForTheOtherProgramsTurnAtTheLog)
{
    const BesideCase c{"result table and log held", "STEP0101.DBF", kLong, Ending::none, true};
    const Outcome unheld = unheld_outcome(c);
    ASSERT_FALSE(HasFatalFailure());
    Recorder r;
    r.begin();
    // Ended however the test ends: a recording left running keeps the board's thread waiting for ever.
    struct EndsRecorder {
        Recorder& r;
        ~EndsRecorder() { r.end(); }
    } ends{r};
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(r.prepare());
    r.dir.write("VT_OWED.LOG", "");
    vtest::OtherHolder table(r.dir.file(c.table));
    auto log = std::make_unique<vtest::OtherHolder>(r.dir.file("VT_OWED.LOG"));
    // A turn that lasted past the append's own wait would let it through: the other program keeps it far longer,
    // unless the test is over first.
    set_owed_log_turn_wait(600.0);
    std::mutex m;
    std::condition_variable over;
    bool done = false;
    std::thread releaser([&] {
        std::unique_lock lock(m);
        // A bound only so that a drain that waits for the turn fails the test instead of hanging it.
        over.wait_for(lock, std::chrono::seconds(120), [&] { return done; });
        log.reset();
    });
    struct LetGo {
        std::function<void()> go;
        ~LetGo() { go(); }
    } let_go{[&] {
        {
            std::lock_guard lock(m);
            done = true;
        }
        over.notify_one();
        if (releaser.joinable()) releaser.join();
        set_owed_log_turn_wait(5.0);
    }};
    r.start();
    ASSERT_TRUE(acq().active);
    r.note_popups();
    r.tick(kBefore);
    ASSERT_TRUE(table.hold());
    ASSERT_TRUE(log->hold());
    const std::size_t tested_before = r.outcome.tested.size();
    for (int i = 0; i < c.hold; ++i) {
        r.tick();
        r.ui.pump();
        ASSERT_TRUE(acq().active) << "tick " << i;
    }
    const std::size_t tested_while_held = r.outcome.tested.size();
    let_go.go();
    table.release();
    EXPECT_EQ(tested_while_held, tested_before);
    std::vector<std::string> neither;
    for (const std::string& p : r.outcome.popups)
        if (p.find("can be neither written nor kept") != std::string::npos) neither.push_back(p);
    EXPECT_EQ(neither.size(), 1u) << ::testing::PrintToString(r.outcome.popups);
    for (const std::string& told : neither) EXPECT_NE(told.find("STEP0101"), std::string::npos) << told;
    r.tick(kAfter);
    r.stop();
    end_program_on_request();
    r.ui.pump();
    EXPECT_TRUE(vtest::write_all_owed_rows());
    r.read_back();
    EXPECT_EQ(r.outcome.tested, unheld.tested);
    EXPECT_EQ(r.outcome.runs, unheld.runs);
    for (const auto& [t, stored] : unheld.results) EXPECT_EQ(r.outcome.results[t], stored) << t;
}

// The first precoat wafer makes its process, a copy of the current one, while another program holds the limit table
// to be copied (taken once the wafers before it are tested): nothing is shown inside the recording's tick, the board is
// drained, and the wafer waits to be tested against its own limits once the table is free, never against none.
class NewProcessBeside : public ::testing::TestWithParam<Ending> {};

TEST_P(NewProcessBeside, TheFirstPrecoatWaferWaitsForItsLimitsWithoutAMessageInTheTick)
{
    const BesideCase c{"limit table held at a new process", "0003LIMI.DBF", kLong, GetParam(), false};
    Outcome unheld, outcome;
    std::string named;
    for (const bool holding : {false, true}) {
        Recorder r;
        r.precoat_made_by_recording = true;
        r.hold_after = "1/2";
        r.begin();
        ASSERT_FALSE(HasFatalFailure());
        r.record(c, holding);
        (holding ? outcome : unheld) = r.outcome;
        named = r.rows(vsys::strprintf("SELECT RTRIM(VAL_TEXT) FROM CONFIG WHERE PARAM = %d AND INDEX = 4",
                                       CFG_PROCESS_NAME));
        // The precoat process has the limits of the one it copied, which its wafers were tested against.
        if (!named.empty()) {
            EXPECT_EQ(Recorder::bytes(r.dir.file("0004LIMI.DBF")), Recorder::bytes(r.dir.file("0003LIMI.DBF")))
                << (holding ? "held" : "unheld");
        }
        r.end();
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_NE(std::find(unheld.tested.begin(), unheld.tested.end(), "2/1"), unheld.tested.end());
    EXPECT_TRUE(outcome.popups_in_tick.empty()) << ::testing::PrintToString(outcome.popups_in_tick);
    EXPECT_LE(outcome.drain_wait, 0.05);
    EXPECT_LE(outcome.stop_wait, 0.5);
    EXPECT_EQ(outcome.dropped, 0u);
    EXPECT_EQ(outcome.traces, unheld.traces);
    EXPECT_EQ(outcome.runs, unheld.runs);
    if (c.ending == Ending::exit) {
        // Ended while the table was held: the precoat process is not made, its wafer is left untested, in the log.
        EXPECT_EQ(named, "");
        ASSERT_LE(outcome.tested.size(), unheld.tested.size());
        EXPECT_TRUE(std::equal(outcome.tested.begin(), outcome.tested.end(), unheld.tested.begin()));
        EXPECT_EQ(std::find(outcome.tested.begin(), outcome.tested.end(), "2/1"), outcome.tested.end());
        EXPECT_NE(outcome.log.find("2/1"), std::string::npos) << outcome.log;
    } else {
        EXPECT_EQ(named, "ETCH PRECOAT");
        EXPECT_EQ(outcome.tested, unheld.tested);
        EXPECT_EQ(outcome.results, unheld.results);
    }
}

INSTANTIATE_TEST_SUITE_P(Ending, NewProcessBeside, ::testing::Values(Ending::none, Ending::stop, Ending::exit),
                         [](const ::testing::TestParamInfo<Ending>& i) {
                             return std::string(i.param == Ending::none ? "GoesOn"
                                                : i.param == Ending::stop ? "Stopped"
                                                                          : "StopRequest");
                         });

// A new process's file that the disk refuses to put in place: told once, after the recording's tick, which goes on.
// A limit table not copied leaves the precoat wafer waiting, untested, until the copy goes through; a process of
// record not made leaves the process without one, and the wafer is tested.
struct RefusedCase {
    std::string name;
    const char* file;   // the part of the refused file's name
    const char* title;  // of the message that tells it
    bool wafer_waits;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class NewProcessRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(NewProcessRefused, IsToldOnceOutsideTheTickAndTheWaferIsNeverTestedAgainstNoLimits)
{
    const RefusedCase& c = GetParam();
    Recorder r;
    r.precoat_made_by_recording = true;
    r.begin();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(r.prepare());
    r.start();
    ASSERT_TRUE(acq().active);
    r.note_popups();
    auto tested = [&r](const std::string& w) {
        return std::count(r.outcome.tested.begin(), r.outcome.tested.end(), w);
    };
    for (int i = 0; i < 60 && tested("1/2") == 0; ++i) r.tick();
    ASSERT_EQ(tested("1/2"), 1);
    {
        vsys::FaultPlanScope refused(vsys::FileFault(vsys::FileOp::rename, 1, true, c.file));
        // The program's own loop runs what the ticks leave for after them (a message) between ticks.
        for (int i = 0; i < 40; ++i) {
            r.tick();
            r.ui.pump();
            ASSERT_TRUE(acq().active) << "tick " << i;
        }
        EXPECT_EQ(tested("2/1"), c.wafer_waits ? 0 : 1);
    }
    for (int i = 0; i < 10; ++i) {
        r.tick();
        r.ui.pump();
    }
    EXPECT_EQ(tested("2/1"), 1);
    EXPECT_EQ(r.rows(vsys::strprintf("SELECT RTRIM(VAL_TEXT) FROM CONFIG WHERE PARAM = %d AND INDEX = 4",
                                     CFG_PROCESS_NAME)),
              "ETCH PRECOAT");
    EXPECT_EQ(Recorder::bytes(r.dir.file("0004LIMI.DBF")), Recorder::bytes(r.dir.file("0003LIMI.DBF")));
    EXPECT_EQ(vboard::block_queue().dropped(), 0u);
    EXPECT_TRUE(r.outcome.popups_in_tick.empty()) << ::testing::PrintToString(r.outcome.popups_in_tick);
    const auto titled = std::count_if(r.outcome.popups.begin(), r.outcome.popups.end(),
                                      [&c](const std::string& p) { return p.starts_with(std::string(c.title) + ":"); });
    EXPECT_EQ(titled, 1) << ::testing::PrintToString(r.outcome.popups);
    ::testing::internal::CaptureStderr();
    end_program_on_request();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("could not test"), std::string::npos) << log;
    r.end();
}

INSTANTIATE_TEST_SUITE_P(File, NewProcessRefused,
                         ::testing::Values(RefusedCase{"limit table copy", "0004LIMI", "Copy Error", true},
                                           RefusedCase{"process of record", "00000004.INT", "POR Error", false}),
                         vtest::ByCaseName());

std::vector<BesideCase> beside_cases()
{
    struct Table {
        const char* name;
        const char* file;
        bool written;
    };
    const Table tables[] = {{"run table", "VT_INFO.DBF", true},
                            {"result table", "STEP0101.DBF", true},
                            {"alarm table", "OOC_ALRM.DBF", true},
                            {"limit table", "0003LIMI.DBF", false},
                            {"setup table at a process change", "0003NUMB.DBF", false}};
    std::vector<BesideCase> cases;
    for (const Table& t : tables)
        for (const int hold : {kShort, kLong})
            for (const Ending e : {Ending::none, Ending::stop, Ending::exit, Ending::kill}) {
                // Killed: the run table and a result table, whose rows are kept beside them on the disk.
                if (e == Ending::kill && std::string(t.file) != "VT_INFO.DBF" && std::string(t.file) != "STEP0101.DBF")
                    continue;
                const char* ending = e == Ending::none   ? "goes on"
                                     : e == Ending::stop ? "stopped"
                                     : e == Ending::exit ? "stop request"
                                                         : "killed then started again";
                cases.push_back({std::string(t.name) + (hold == kLong ? " held long " : " held briefly ") + ending,
                                 t.file, hold, e, t.written});
            }
    // The run rows a long hold kept take more than one writing (as on a busy machine, whose batches time cuts short):
    // the end of the program writes them all before it tests the wafers they belong to.
    cases.push_back({"run table held long stopped, a row a writing", "VT_INFO.DBF", kLong, Ending::stop, true, 1});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, RecordingBeside, ::testing::ValuesIn(beside_cases()), vtest::ByCaseName());

// A recording killed while it writes a wafer (the run table held or not), then a new start of the program: the wafer it
// was writing is counted by its run and tested once, with its result and alarm rows, under the recipe it was recorded
// under (a precoat wafer's too): all as a Stop at that moment and the end of the program leave them.
struct KilledWaferCase {
    std::string name;
    int ticks;  // of the recording before the kill
    bool held;  // the run table, from the third tick on
    std::string ch1 = {}, ch2 = {};  // the trigger and set-point levels, when not the four cycles
    bool held_at_start = false;      // the run table still held at the new start, let go after it
};

void PrintTo(const KilledWaferCase& c, std::ostream* os) { *os << c.name; }

class KilledMidWafer : public ::testing::TestWithParam<KilledWaferCase> {};

// The program begun on the demo process, the board giving the case's levels.
void ready_for(Recorder& r, const KilledWaferCase& c)
{
    r.begin();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(r.prepare());
    if (!c.ch1.empty()) {
        r.source->ch1 = c.ch1;
        r.source->ch2 = c.ch2;
    }
}

// What the recording left once the program ends on request; the program ended.
Outcome left_at_the_end(Recorder& r)
{
    end_program_on_request();
    r.ui.pump();
    r.read_back();
    Outcome left = r.outcome;
    r.end();
    return left;
}

TEST_P(KilledMidWafer, TheWaferIsCountedAndTestedOnceAfterTheNextStart)
{
    const KilledWaferCase& c = GetParam();
    Outcome stopped;
    {
        Recorder r;
        ASSERT_NO_FATAL_FAILURE(ready_for(r, c));
        r.start();
        r.note_popups();
        r.tick(c.ticks);
        ASSERT_TRUE(acq().active);
        r.stop();
        stopped = left_at_the_end(r);
    }
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(stopped.tested.empty());
    const std::string cut = stopped.tested.back();
    Outcome killed;
    {
        Recorder r;
        ASSERT_NO_FATAL_FAILURE(ready_for(r, c));
        vtest::OtherHolder other(r.dir.file("VT_INFO.DBF"));
        const pid_t recorder = ::fork();
        if (recorder == 0) {
            r.start();
            r.tick(2);
            if (c.held && !other.hold()) ::_exit(2);
            r.tick(c.ticks - 2);
            if (!acq().active) ::_exit(3);
            ::kill(::getpid(), SIGKILL);
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(recorder, &status, 0), recorder);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        if (!c.held_at_start) other.release();
        // A new start: nothing of the killed program's memory is left, the run table is free again.
        drop_backlog_in_memory();
        r.note_popups();
        if (c.held_at_start) {
            // The run rows are still kept at the start: the wafer is taken up once the ticks have written them.
            EXPECT_FALSE(write_owed_rows());
            count_traces_left();
            other.release();
            for (int tick = 0; tick < 1000 && !write_owed_rows(); ++tick) r.ui.pump();
            ASSERT_FALSE(any_rows_owed());
        } else {
            ASSERT_TRUE(vtest::write_all_owed_rows());
            count_traces_left();
        }
        killed = left_at_the_end(r);
    }
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(std::count(killed.tested.begin(), killed.tested.end(), cut), 1) << ::testing::PrintToString(killed.tested);
    EXPECT_EQ(killed.traces, stopped.traces);
    EXPECT_EQ(killed.runs, stopped.runs);
    for (const auto& [table, stored] : stopped.results) EXPECT_EQ(killed.results[table], stored) << table;
    EXPECT_TRUE(killed.popups.empty()) << ::testing::PrintToString(killed.popups);
}

INSTANTIATE_TEST_SUITE_P(Moment, KilledMidWafer,
                         ::testing::Values(KilledWaferCase{"TheFirstWaferOfARun", 4, false},
                                           KilledWaferCase{"TheSecondWaferOfARun", 10, false},
                                           KilledWaferCase{"APrecoatWafer", 23, false},
                                           KilledWaferCase{"TheSecondWaferWhileTheRunTableIsHeld", 10, true},
                                           KilledWaferCase{"APrecoatWaferWhileTheRunTableIsHeld", 51, true},
                                           KilledWaferCase{"TheSecondWaferWithTheRunTableStillHeldAtTheStart", 10,
                                                           true, {}, {}, true},
                                           // After a short gap: the second wafer of its run, moved to a run of its own.
                                           KilledWaferCase{"APrecoatWaferAfterAnotherOfItsRun", 12, false,
                                                           "00111000111110" + std::string(30, '0'),
                                                           "00110000111100" + std::string(30, '0')}),
                         [](const ::testing::TestParamInfo<KilledWaferCase>& info) { return info.param.name; });

}  // namespace
