// The wafers real-time testing still owes are tested while the program is idle, a list of them that cannot be written
// is told once while it fails, and Stop is taken at every moment of a long hold.
#include "tests/acquisition/acq_fixture.h"
#include "tests/sql/other_program.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/realtime_backlog.h"
#include "acquisition/start_stop.h"
#include "acquisition/run_writes.h"
#include "core/run_rows_deletion.h"
#include "programs/stop_signals.h"
#include "platform/sys/clock.h"
#include "platform/sys/fault_plan.h"
#include "platform/sys/format.h"
#include "platform/ui/model.h"
#include "platform/ui/status_line.h"
#include "platform/ui/ui_loop.h"
#include "tests/support/seams.h"

namespace {

using acqtest::AcqTest;

// The other program holding a table: a process of its own, started and ended whatever threads run here.
class Holder {
public:
    explicit Holder(std::string path) : path_(std::move(path)) {}
    bool hold()
    {
        program_ = std::make_unique<vtest::OtherProgram>(std::vector<std::string>{"hold", path_}, true);
        return program_->next_sign() == 'L';
    }
    void release()
    {
        if (!program_) return;
        program_->let_go();
        program_->wait();
        program_.reset();
    }
    ~Holder() { release(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

private:
    std::string path_;
    std::unique_ptr<vtest::OtherProgram> program_;
};

class KeptWafers : public AcqTest {
protected:
    void SetUp() override
    {
        AcqTest::SetUp();
        current_file_index = 0;
        // As the program wires it: a Stop click the window drops is logged.
        vui::register_callbacks({{vui::kDroppedClickCallback, CtrlCallbackPtr(stop_click_dropped)}});
        // A program of its own: nothing of another test's wafers.
        drop_backlog_in_memory();
        vtest::amend_acquisition_seams([this](AcquisitionSeams& s) {
            s.test_trace = [this](short*, int run, short wafer, int, int, const char*, const char*, short, short) -> short {
                ++tries;
                if (ui.dimmed(sc_handle, SCHART_START)) ++start_dimmed;
                if (during_test) during_test();
                if (test_table_held) return 0;
                // The wafer's process becomes the current one, as the test makes it.
                if (process_of_wafer > 0) recipe_num = process_of_wafer;
                tested.push_back(std::to_string(run) + "." + std::to_string(wafer));
                return 1;
            };
        });
        // A wafer every six seconds, for as long as the tests record.
        std::string levels;
        for (int i = 0; i < 40; ++i) levels += "001110";
        source->ch1 = levels;
    }
    void TearDown() override
    {
        vsys::clear_fault_plan();
        AcqTest::TearDown();
    }
    std::string file() const { return dir.file("UNTESTED.TXT"); }
    // Ticks of the idle timer, as the program's loop gives them, until `done` (at most `most`); how many it took.
    int idle_ticks(int most, const std::function<bool()>& done)
    {
        SetCtrlAttribute(sc_handle, SCHART_TIMER, ATTR_ENABLED, 1);
        int n = 0;
        while (n < most && !done()) {
            ui.advance(1.0);
            ++n;
        }
        SetCtrlAttribute(sc_handle, SCHART_TIMER, ATTR_ENABLED, 0);
        return n;
    }
    // The messages about the list that cannot be written, so far.
    int told_unwritable() const
    {
        int n = 0;
        for (const auto& p : ui.popups()) n += p.text.find("cannot be written") != std::string::npos ? 1 : 0;
        return n;
    }
    // The same once the open message is answered.
    int answered_told_unwritable()
    {
        ui.answer(1);
        ui.pump();
        return told_unwritable();
    }
    // The other program takes the run table for `ticks` of the recording: the wafers that end meanwhile are listed.
    ::testing::AssertionResult listed_while_held(Holder& other, int ticks)
    {
        if (!other.hold()) return ::testing::AssertionFailure() << "the other program did not take the run table";
        tick(ticks);
        if (!std::filesystem::is_regular_file(file())) return ::testing::AssertionFailure() << "no list written";
        return ::testing::AssertionSuccess();
    }
    // A folder where the list goes: it can be neither written nor removed.
    void folder_for_the_list()
    {
        std::filesystem::remove(file());
        std::filesystem::create_directory(file());
    }

    std::vector<std::string> tested;
    int tries = 0;
    int start_dimmed = 0;            // tests during which Start/Stop was dimmed
    bool test_table_held = false;    // a table the test reads is held by another program
    int process_of_wafer = 0;        // the process the test switches to (0: none)
    std::function<void()> during_test;
};

// How the recording ended while another program held the run table: Stop, or a stop request (SIGTERM) after which
// the program starts again.
struct HoldEnding {
    const char* name;
    bool signal;
};

void PrintTo(const HoldEnding& c, std::ostream* os) { *os << c.name; }

class IdleAfterAHold : public KeptWafers, public ::testing::WithParamInterface<HoldEnding> {};

// The wafers that ended during the hold are tested within a few ticks of its release, one a tick, with nobody pressing
// Start; the log of a stop request says when they are tested.
TEST_P(IdleAfterAHold, TheKeptWafersAreTestedSoonAfterTheRelease)
{
    const HoldEnding& c = GetParam();
    Holder other(dir.file("VT_INFO.DBF"));
    start();
    tick();
    ASSERT_TRUE(other.hold());
    tick(26);
    ASSERT_GE(acq().wafer, 5);
    if (c.signal) {
        ::testing::internal::CaptureStderr();
        end_acquisition_for_exit();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("at the next start"), std::string::npos) << log;
        EXPECT_NE(log.find("tested as soon as Vantrel runs again"), std::string::npos) << log;
        // The program that starts again knows only what its files say.
        drop_backlog_in_memory();
    } else {
        stop();
    }
    ASSERT_FALSE(acq().active);
    ASSERT_TRUE(tested.empty());
    // Still held: nothing is tested, and nothing is lost.
    idle_ticks(6, [] { return false; });
    EXPECT_TRUE(tested.empty());
    ASSERT_TRUE(std::filesystem::exists(file()));
    other.release();
    const int ticks = idle_ticks(20, [&] { return tested.size() >= 4; });
    EXPECT_EQ(tested, (std::vector<std::string>{"1.1", "1.2", "1.3", "1.4"}));
    // One a tick, once the try that found the table held is a few ticks past.
    EXPECT_LE(ticks, 8);
    EXPECT_FALSE(acq().active);
    idle_ticks(3, [] { return false; });
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_FALSE(run_table_writes_waiting());
}

INSTANTIATE_TEST_SUITE_P(Ending, IdleAfterAHold,
                         ::testing::Values(HoldEnding{"Stop", false}, HoldEnding{"StopRequest", true}),
                         [](const ::testing::TestParamInfo<HoldEnding>& info) { return std::string(info.param.name); });

// With real-time testing off the kept wafers wait, as the switch says; turned on, they are tested while idle.
TEST_F(KeptWafers, IdleTestingFollowsTheRealTimeSwitch)
{
    dir.write("UNTESTED.TXT", "7 2 0 3 7 3 10 10 0 ETCH\n7 3 0 3 7 3 10 10 0 ETCH\n");
    for (int wafer : {2, 3}) dir.write(vsys::strprintf("SC_DATA/00000007.%.3d", wafer), "");
    current_file_index = -1;
    idle_ticks(6, [] { return false; });
    EXPECT_TRUE(tested.empty());
    ASSERT_TRUE(ui.pick(handle_menu, "Real-Time Testing"));
    ASSERT_EQ(current_file_index, 0);
    idle_ticks(6, [&] { return tested.size() >= 2; });
    EXPECT_EQ(tested, (std::vector<std::string>{"7.2", "7.3"}));
    EXPECT_FALSE(std::filesystem::exists(file()));
}

// A wafer of another process tested while idle leaves the user's current process as it was; while recording, the
// test makes it the current one.
TEST_F(KeptWafers, AnIdleTestLeavesTheCurrentProcess)
{
    char other[33] = "DEPO";
    get_put_char(hdbc, CFG_PROCESS_NAME, 4, CONFIG_WRITE, other);
    dir.write("UNTESTED.TXT", "7 2 0 3 7 3 10 10 0 DEPO\n");
    dir.write("SC_DATA/00000007.002", "");
    process_of_wafer = 4;
    ASSERT_EQ(recipe_num, 3);
    idle_ticks(6, [&] { return !tested.empty(); });
    EXPECT_EQ(tested, std::vector<std::string>{"7.2"});
    EXPECT_EQ(recipe_num, 3);
    start();
    tick(12);
    stop();
    ASSERT_GE(tested.size(), 2u);
    EXPECT_EQ(recipe_num, 4);
}

// A stop request (SIGTERM) that comes while a kept wafer is tested idle, the test letting events in: every kept wafer
// is tested once, in order, and the program ends with nothing left untested. Before, the request tested the list
// inside the test, and the test then took the next wafer off the emptied list.
TEST_F(KeptWafers, AStopRequestDuringAnIdleTestTestsEachKeptWaferOnce)
{
    dir.write("UNTESTED.TXT", "7 2 0 3 7 3 10 10 0 ETCH\n7 3 0 3 7 3 10 10 0 ETCH\n7 4 0 3 7 3 10 10 0 ETCH\n");
    for (int wafer : {2, 3, 4}) dir.write(vsys::strprintf("SC_DATA/00000007.%.3d", wafer), "");
    bool requested = false;
    during_test = [&] {
        if (requested) return;
        requested = true;
        end_program_on_request();
    };
    ::testing::internal::CaptureStderr();
    idle_ticks(6, [&] { return requested; });
    const std::string log = ::testing::internal::GetCapturedStderr();
    during_test = nullptr;
    EXPECT_TRUE(requested);
    EXPECT_TRUE(vui::quit_requested());
    EXPECT_EQ(tested, (std::vector<std::string>{"7.2", "7.3", "7.4"}));
    EXPECT_TRUE(realtime_backlog().empty());
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(log.find("could not test"), std::string::npos) << log;
}

// No kept wafer is tested while a deletion of runs is in hand (its wait lets a tick or a stop request in): the deletion
// has read its tables without the wafer's rows. Once it has ended (its closing message may still be open), they are.
// A stop request meanwhile leaves the wafer in the list for the next start, and the log says why.
TEST_F(KeptWafers, NoKeptWaferIsTestedWhileADeletionIsInHand)
{
    dir.write("UNTESTED.TXT", "7 2 0 3 7 3 10 10 0 ETCH\n7 3 0 3 7 3 10 10 0 ETCH\n");
    for (int wafer : {2, 3}) dir.write(vsys::strprintf("SC_DATA/00000007.%.3d", wafer), "");
    {
        RunRowsDeletion deletion(hdbc, 2, 0);
        ASSERT_EQ(deletion.prepare({7}), RunRowsDeletion::Ready::ready);
        idle_ticks(6, [] { return false; });
        EXPECT_TRUE(tested.empty());
        deletion.finish();
        idle_ticks(6, [&] { return !tested.empty(); });
        EXPECT_EQ(tested, std::vector<std::string>{"7.2"});
    }
    ::testing::internal::CaptureStderr();
    {
        RunRowsDeletion deletion(hdbc, 2, 0);
        ASSERT_EQ(deletion.prepare({7}), RunRowsDeletion::Ready::ready);
        end_program_on_request();
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(tested, std::vector<std::string>{"7.2"});
    EXPECT_EQ(realtime_backlog().size(), 1u);
    EXPECT_NE(dir.read("UNTESTED.TXT").find("7 3 "), std::string::npos);
    EXPECT_NE(log.find("could not test these wafers (run/wafer) before the program ended: 7/3 (runs were being deleted"),
              std::string::npos)
        << log;
}

// Setup changes not saved yet stay as the user made them: the kept wafers wait for File > Save, and are tested then.
TEST_F(KeptWafers, UnsavedChangesMakeTheKeptWafersWaitForTheSave)
{
    dir.write("UNTESTED.TXT", "7 2 0 3 7 3 10 10 0 ETCH\n");
    dir.write("SC_DATA/00000007.002", "");
    timer_start_val[1] = 2.75;
    Flags |= FLAG_PENDING_CHANGES;
    idle_ticks(6, [] { return false; });
    EXPECT_TRUE(tested.empty());
    EXPECT_EQ(timer_start_val[1], 2.75);
    ASSERT_TRUE(ui.pick(handle_menu, "Save"));
    EXPECT_EQ(Flags & FLAG_PENDING_CHANGES, 0);
    idle_ticks(6, [&] { return !tested.empty(); });
    EXPECT_EQ(tested, std::vector<std::string>{"7.2"});
    EXPECT_EQ(timer_start_val[1], 2.75);
}

// A full disk keeps every writing of the list failing: told once while it lasts (an empty list removed meanwhile is
// no end of it), and once again when it fails after the list could be written.
TEST_F(KeptWafers, AFullDiskIsToldOnceWhileItLastsAndAgainAfterAChange)
{
    Holder other(dir.file("VT_INFO.DBF"));
    start();
    tick();
    ASSERT_TRUE(listed_while_held(other, 9));
    {
        vsys::FaultPlanScope full(vsys::FileFault::disk_full_after(0, "UNTESTED"));
        tick(24);
        EXPECT_GT(vsys::fault_plan_strikes(), 2);
        EXPECT_EQ(answered_told_unwritable(), 1);
        // The wafers are tested all the same; the emptied list is removed, and the disk is still full.
        other.release();
        tick(30);
        ui.pump();
        EXPECT_GE(tested.size(), 5u);
        EXPECT_EQ(told_unwritable(), 1);
    }
    // Room again: the next wafer's list is written.
    const std::size_t before = tested.size();
    ASSERT_TRUE(listed_while_held(other, 7));
    {
        vsys::FaultPlanScope full(vsys::FileFault::disk_full_after(0, "UNTESTED"));
        tick(12);
        EXPECT_EQ(answered_told_unwritable(), 2);
    }
    other.release();
    tick(12);
    stop();
    EXPECT_GT(tested.size(), before);
    EXPECT_EQ(told_unwritable(), 2);
}

// The list replaced by a folder: its writing and the removal of the emptied list fail alike, told once; the folder
// taken away, the list is written again; a folder again is told again.
TEST_F(KeptWafers, AFolderInTheListsPlaceIsToldOnceWhileItStays)
{
    Holder other(dir.file("VT_INFO.DBF"));
    start();
    tick();
    ASSERT_TRUE(listed_while_held(other, 9));
    folder_for_the_list();
    tick(14);
    EXPECT_EQ(answered_told_unwritable(), 1);
    // Tested all the same; the emptied list cannot be removed either: nothing more is said.
    other.release();
    tick(24);
    ui.pump();
    EXPECT_GE(tested.size(), 4u);
    EXPECT_EQ(told_unwritable(), 1);
    std::filesystem::remove(file());
    ASSERT_TRUE(listed_while_held(other, 7));
    folder_for_the_list();
    tick(7);
    EXPECT_EQ(answered_told_unwritable(), 2);
    other.release();
    tick(12);
    stop();
    EXPECT_EQ(told_unwritable(), 2);
}

// Stop clicked once at a moment of a long hold: what is held, and whether the click comes between ticks or while a
// finished wafer is being tested (the test lets events in as it builds a process of record).
struct StopMoment {
    const char* name;
    bool run_table;  // the other program holds the run table; else a table the wafer's test reads
    bool in_test;    // the click comes during the n-th try of a wafer's test; else after the n-th tick of the hold
    std::vector<int> late;  // moments late in a long hold (a held run table makes each tick wait: fewer of them)
};

void PrintTo(const StopMoment& c, std::ostream* os) { *os << c.name; }

class StopInAHold : public KeptWafers, public ::testing::WithParamInterface<StopMoment> {};

// Each click is taken: the recording ends within the tick it came in, Start/Stop is never dimmed while it records,
// and the log says the click was taken.
TEST_P(StopInAHold, EveryClickIsTaken)
{
    const StopMoment& c = GetParam();
    // Early moments, then late ones of a long hold (counted in ticks: a tick is a second of the hold).
    std::vector<int> moments{1, 2, 3, 5, 8, 13};
    moments.insert(moments.end(), c.late.begin(), c.late.end());
    for (int moment : moments) {
        SCOPED_TRACE(moment);
        tries = 0;
        start_dimmed = 0;
        Holder other(dir.file("VT_INFO.DBF"));
        start();
        ASSERT_TRUE(acq().active);
        tick();
        if (c.run_table)
            ASSERT_TRUE(other.hold());
        else
            test_table_held = true;
        ::testing::internal::CaptureStderr();
        bool pressed = false;
        if (c.in_test) {
            during_test = [&] {
                if (tries == moment) pressed = ui.press(sc_handle, SCHART_START);
            };
            for (int n = 0; n < 12 * moment && acq().active; ++n) {
                tick();
                if (pressed) break;
            }
        } else {
            tick(2 * moment);
            ASSERT_TRUE(acq().active);
            pressed = ui.press(sc_handle, SCHART_START);
        }
        const std::string log = ::testing::internal::GetCapturedStderr();
        during_test = nullptr;
        test_table_held = false;
        EXPECT_TRUE(pressed);
        EXPECT_FALSE(acq().active);
        EXPECT_EQ(ui.ival(sc_handle, SCHART_START), 0);
        EXPECT_EQ(start_dimmed, 0);
        EXPECT_NE(log.find("Stop pressed: received."), std::string::npos) << log;
        EXPECT_EQ(log.find("not taken"), std::string::npos) << log;
        if (acq().active) stop();
        other.release();
        ui.pump();
    }
}

// A click while a told-once popup is open late in a long hold is logged as not taken; the click after the popup is
// answered is taken. A click on a dimmed Stop is logged as such.
TEST_F(KeptWafers, AStopClickUnderAPopupOrDimmedIsLoggedAndTheNextIsTaken)
{
    start();
    ASSERT_TRUE(acq().active);
    tick();
    test_table_held = true;
    tick(150);
    ASSERT_TRUE(acq().active);
    // The list of untested wafers cannot be written: told once, in a popup left open.
    folder_for_the_list();
    tick(14);
    ::testing::internal::CaptureStderr();
    bool dropped = true;
    bool answered = false;
    std::function<void()> click_under_popup = [&] {
        if (vui::model().open_popups.empty()) {
            ui.after_pumps(1, click_under_popup);
            return;
        }
        dropped = !ui.press(sc_handle, SCHART_START);
        answered = ui.answer_open(1);
    };
    ui.hold_next_popup();
    ui.after_pumps(1, click_under_popup);
    ui.pump();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(acq().active);
    EXPECT_EQ(told_unwritable(), 1);
    SetCtrlAttribute(sc_handle, SCHART_START, ATTR_DIMMED, 1);
    EXPECT_FALSE(ui.press(sc_handle, SCHART_START));
    SetCtrlAttribute(sc_handle, SCHART_START, ATTR_DIMMED, 0);
    EXPECT_TRUE(acq().active);
    EXPECT_TRUE(ui.press(sc_handle, SCHART_START));
    const std::string log = ::testing::internal::GetCapturedStderr();
    test_table_held = false;
    EXPECT_FALSE(acq().active);
    const auto under = log.find("Stop pressed: not taken, a popup was open.");
    const auto dim = log.find("Stop pressed: not taken, the button was dimmed.");
    const auto received = log.find("Stop pressed: received.");
    const auto taken = log.find("Stop pressed: data collection stopped.");
    ASSERT_NE(under, std::string::npos) << log;
    ASSERT_NE(dim, std::string::npos) << log;
    ASSERT_NE(taken, std::string::npos) << log;
    EXPECT_LT(under, dim);
    EXPECT_LT(dim, received);
    EXPECT_LT(received, taken);
    std::filesystem::remove(file());
}

INSTANTIATE_TEST_SUITE_P(
    Moment, StopInAHold,
    ::testing::Values(StopMoment{"RunTableHeldBetweenTicks", true, false, {75}},
                      StopMoment{"TestedTableHeldBetweenTicks", false, false, {150, 320}},
                      StopMoment{"TestedTableHeldDuringATest", false, true, {150, 320}}),
    [](const ::testing::TestParamInfo<StopMoment>& info) { return std::string(info.param.name); });

}  // namespace
