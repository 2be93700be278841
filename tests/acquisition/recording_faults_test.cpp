// Recording on a failing disk or over a damaged run table: acquisition refuses or stops with one message, and no trace is written over or left empty.
#include "tests/acquisition/acq_fixture.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <cerrno>
#include <cstring>

#include "core/trace_file.h"
#include "panels/s_chart.h"
#include "platform/sql/dbf_table.h"
#include "platform/sys/fault_plan.h"
#include "platform/sys/format.h"
#include "tests/support/case_label.h"
#include "tests/support/file_op_name.h"
#include "tests/support/fault_sweep.h"

namespace {

using acqtest::AcqTest;

// Two wafers of one run, then the run ends and the next one waits.
constexpr const char* kTwoWafers = "001110001110000000";
constexpr std::uint64_t kBlockBytes = 3 * 10 * 2 + 20;  // three channels at 10 samples a second

class RecordingFaults : public AcqTest {
protected:
    void TearDown() override
    {
        vsys::clear_fault_plan();
        AcqTest::TearDown();
    }

    // Presses start with an answer queued for a message that may come (the trigger notice comes first).
    void press_start()
    {
        ui.answer(1);
        ui.answer(1);
        ASSERT_TRUE(ui.set(sc_handle, SCHART_START, 1));
        wait_real([this] { return !acq().active || board->stats().running; });
    }

    // Ticks while acquisition runs, with one answer ready for a message that may come.
    void run_pattern(int ticks)
    {
        for (int i = 0; i < ticks && acq().active; ++i) {
            if (ui.answers_left() == 0) ui.answer(1);
            tick();
        }
    }

    // Takes back the answer no message came to use.
    void settle_answers()
    {
        while (ui.answers_left() > 0) MessagePopup("", "(end of case)");
    }

    // The titled popups since the case began (the trigger notice has no title).
    std::vector<vui::PopupInfo> errors() const
    {
        std::vector<vui::PopupInfo> out;
        for (std::size_t i = first_popup; i < ui.popups().size(); ++i)
            if (ui.popups()[i].title != "") out.push_back(ui.popups()[i]);
        return out;
    }

    // A new case on the same program: no traces, no run rows, no popups counted.
    void new_case()
    {
        if (acq().active) stop();
        for (const auto& e : std::filesystem::directory_iterator(dir.file("SC_DATA"))) std::filesystem::remove(e.path());
        ASSERT_EQ(DBImmediateSQL(hdbc, "DELETE FROM VT_INFO WHERE RUN_NUM > 0"), 0);
        ASSERT_EQ(DBImmediateSQL(hdbc, "PACK VT_INFO"), 0);
        first_popup = ui.popups().size();
        Flags = 0;
    }
    std::size_t first_popup = 0;

    // Every trace file holds its header and whole blocks, at least one.
    void expect_whole_traces()
    {
        for (const auto& e : std::filesystem::directory_iterator(dir.file("SC_DATA"))) {
            const std::uint64_t size = std::filesystem::file_size(e.path());
            EXPECT_GE(size, 20u + kBlockBytes) << e.path();
            EXPECT_EQ((size - 20) % kBlockBytes, 0u) << e.path() << " has a part block";
        }
    }

    void expect_readable(const char* table)
    {
        const std::string read = vtest::read_with_dbfread(dir.file(table));
        EXPECT_NE(read, "<dbfread failed>") << table;
    }
};

// The state a full disk left behind: a header claiming a header of 4 bytes and records of 0.
void damage_run_table(const std::string& path)
{
    std::string header(32, '\0');
    header[0] = 0x03;
    header[4] = 12;  // records
    header[8] = 4;   // header length
    std::ofstream(path, std::ios::binary | std::ios::trunc) << header;
}

TEST_F(RecordingFaults, AnUnreadableRunTableRefusesTheStartWithOneMessage)
{
    source->ch1 = kTwoWafers;
    dir.write("SC_DATA/00000001.001", "an old wafer");
    damage_run_table(dir.file("VT_INFO.DBF"));
    ui.answer(1);
    ASSERT_TRUE(ui.set(sc_handle, SCHART_START, 1));
    EXPECT_FALSE(acq().active);
    EXPECT_EQ(ui.ival(sc_handle, SCHART_START), 0);
    const auto shown = errors();
    ASSERT_EQ(shown.size(), 1u) << shown.back().text;
    EXPECT_EQ(shown[0].title, "DAQ Error");
    EXPECT_NE(shown[0].text.find("VT_INFO cannot be read"), std::string::npos) << shown[0].text;
    EXPECT_EQ(bytes(trace_file(1, 1)), "an old wafer");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("SC_DATA")), {}), 1);
}

TEST_F(RecordingFaults, AMissingRunTableIsCreatedAndRecordingGoesOn)
{
    source->ch1 = kTwoWafers;
    dir.write("SC_DATA/00000002.001", "an old wafer");
    std::filesystem::remove(dir.file("VT_INFO.DBF"));
    start();
    tick(10);
    stop();
    EXPECT_EQ(bytes(trace_file(2, 1)), "an old wafer");
    EXPECT_EQ(rows("SELECT RUN_NUM, NUM_WAF FROM VT_INFO WHERE RUN_NUM > 0"), "3|2");
}

TEST_F(RecordingFaults, RunNumbersGoAboveTheTracesOfRowsThatWereLost)
{
    source->ch1 = kTwoWafers;
    dir.write("SC_DATA/00000001.001", "an old wafer");
    dir.write("SC_DATA/00000003.002", "another old wafer");
    dir.write("SC_DATA/notes.txt", "not a trace");
    start();
    tick(10);
    stop();
    EXPECT_EQ(bytes(trace_file(1, 1)), "an old wafer");
    EXPECT_EQ(bytes(trace_file(3, 2)), "another old wafer");
    EXPECT_EQ(rows("SELECT RUN_NUM, NUM_WAF FROM VT_INFO WHERE RUN_NUM > 0"), "4|2");
    const std::uint64_t size = vsys::file_size(trace_file(4, 1)).value_or(0);
    EXPECT_TRUE(size > 20 && (size - 20) % kBlockBytes == 0) << size;
}

TEST_F(RecordingFaults, AnExistingTraceIsNeverOpenedForWriting)
{
    vtest::TempDir here;
    here.write("00000001.001", "kept");
    std::string why;
    EXPECT_FALSE(create_trace_file(here.file("00000001.001"), why));
    EXPECT_EQ(why, "the file exists already");
    EXPECT_EQ(bytes(here.file("00000001.001")), "kept");
    EXPECT_TRUE(create_trace_file(here.file("00000001.002"), why));
    EXPECT_EQ(highest_trace_run(here.path()), 0);  // no SC_DATA there
    EXPECT_EQ(highest_trace_run(dir.path()), 0);
    dir.write("SC_DATA/00000012.001", "");
    dir.write("SC_DATA/00000099.1", "");
    EXPECT_EQ(highest_trace_run(dir.path()), 12);
}

// A precoat wafer becomes a run of its own by moving its trace to the new run's first file: when the move fails,
// acquisition stops with the one message, and the wafer's trace is still there under its old name.
TEST_F(RecordingFaults, AFailedMoveOfAPrecoatTraceStopsWithOneMessageAndKeepsTheTrace)
{
    precoat_minimum = 3;
    source->ch1 = "00110001111100000000";
    vsys::set_fault_plan({vsys::FileOp::rename, 1, false, "/SC_DATA/"});
    press_start();
    run_pattern(20);
    EXPECT_EQ(vsys::fault_plan_strikes(), 1);
    vsys::clear_fault_plan();
    if (acq().active) stop();
    settle_answers();
    const auto shown = errors();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "DAQ Error");
    EXPECT_NE(shown[0].text.find("Cannot move the wafer trace file"), std::string::npos) << shown[0].text;
    EXPECT_TRUE(vsys::file_exists(trace_file(1, 1)));
    EXPECT_TRUE(vsys::file_exists(trace_file(1, 2))) << "the precoat wafer's trace is kept";
    expect_whole_traces();
}

// Where the disk fails during a recording, and what the one message says.
struct WriterCase {
    const char* name;
    const char* path;                  // the fault plan counts calls on these files only
    bool from_start;                   // the plan is set before Start is pressed, not after
    std::vector<const char*> message;  // each of these is in the message
    int least_calls;                   // of each operation over the recording
};

const WriterCase kWriterCases[] = {
    {"wafer trace", "/SC_DATA/", true, {"Cannot write the wafer trace file", "No space left on device"}, 3},
    {"run table", "VT_INFO", false, {"VT_INFO"}, 1},
};

class RecordingWriterFaults : public RecordingFaults, public ::testing::WithParamInterface<WriterCase> {};

// Every failing write, flush or seek of the writer, at each point of a recording.
TEST_P(RecordingWriterFaults, TheFirstFailureStopsAcquisitionWithOneMessage)
{
    const WriterCase& c = GetParam();
    for (vsys::FileOp op : {vsys::FileOp::write, vsys::FileOp::flush, vsys::FileOp::seek}) {
        const int struck = vtest::sweep_file_op(op, [&](int nth, bool& hit) {
            new_case();
            source->ch1 = kTwoWafers;
            if (c.from_start) vsys::set_fault_plan({op, nth, false, c.path});
            press_start();
            if (!c.from_start) vsys::set_fault_plan({op, nth, false, c.path});
            run_pattern(static_cast<int>(std::string(kTwoWafers).size()));
            hit = vsys::fault_plan_strikes() > 0;
            vsys::clear_fault_plan();
            const bool stopped = !acq().active;
            if (acq().active) stop();
            settle_answers();
            const auto shown = errors();
            if (!hit) {
                EXPECT_TRUE(shown.empty());
                return;
            }
            ASSERT_EQ(shown.size(), 1u) << shown.back().text;
            EXPECT_EQ(shown[0].title, "DAQ Error");
            for (const char* words : c.message)
                EXPECT_NE(shown[0].text.find(words), std::string::npos) << shown[0].text;
            EXPECT_TRUE(stopped);
            EXPECT_EQ(ui.ival(sc_handle, SCHART_START), 0);
            expect_whole_traces();
            expect_readable("VT_INFO.DBF");
            // Every row names wafers whose files are there, and every trace kept is counted by its run's row.
            for (const auto& r : vtest::query(hdbc, "SELECT RUN_NUM, NUM_WAF FROM VT_INFO WHERE RUN_NUM > 0").rows)
                for (int w = 1; w <= std::stoi(r[1]); ++w)
                    EXPECT_TRUE(vsys::file_exists(trace_file(std::stoi(r[0]), w))) << r[0] << "." << w;
            for (const auto& e : std::filesystem::directory_iterator(dir.file("SC_DATA"))) {
                const std::string name = e.path().filename().string();
                const std::string run = std::to_string(std::stoi(name.substr(0, 8)));
                EXPECT_EQ(rows("SELECT COUNT(*) FROM VT_INFO WHERE RUN_NUM = " + run +
                               " AND NUM_WAF >= " + std::to_string(std::stoi(name.substr(9)))),
                          "1")
                    << name << " has no run row counting it";
            }
        });
        EXPECT_GE(struck, c.least_calls) << "too few calls of " << vtest::file_op_name(op);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RecordingWriterFaults, ::testing::ValuesIn(kWriterCases), vtest::ByCaseName());

// Between two wafers of a run no trace is being written, yet the run is still being recorded: Delete Runs (here or
// in the other program on the directory) must find it held until acquisition stops.
TEST_F(RecordingFaults, ARunIsHeldBetweenItsWafersAndLetGoAtStop)
{
    source->ch1 = kTwoWafers;
    press_start();
    run_pattern(6);  // the first wafer has ended; the second has not begun
    ASSERT_TRUE(acq().active);
    const int run = acq().run;
    ASSERT_TRUE(vsys::file_exists(trace_file(run, 1)));
    ASSERT_FALSE(vsys::file_exists(trace_file(run, 2)));
    {
        TraceLocks locks;
        EXPECT_FALSE(hold_run_traces(vt_dir, run, locks));
    }
    stop();
    settle_answers();
    TraceLocks locks;
    EXPECT_TRUE(hold_run_traces(vt_dir, run, locks));
}

TEST_F(RecordingFaults, AWaferFileThatCannotBeCreatedStopsAcquisition)
{
    std::filesystem::remove_all(dir.file("SC_DATA"));
    dir.write("SC_DATA", "not a directory");
    source->ch1 = "0011100000";
    press_start();
    run_pattern(6);
    settle_answers();
    EXPECT_FALSE(acq().active);
    const auto shown = errors();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find("Cannot create the wafer trace file"), std::string::npos) << shown[0].text;
    EXPECT_EQ(rows("SELECT COUNT(*) FROM VT_INFO WHERE RUN_NUM > 0"), "0");
}

// A wafer's trace file the system refuses for want of a descriptor (clients of the browser view took them all, say):
// the recording goes on with one message, and once the file can be created it holds every block, as it would have.
TEST_F(RecordingFaults, ATraceFileRefusedForWantOfDescriptorsKeepsItsBlocksUntilItCanBeCreated)
{
    const int ticks = static_cast<int>(std::string(kTwoWafers).size());
    const auto traces = [this] {
        std::map<std::string, std::string> found;  // name: its blocks, the header left out (it holds the time)
        for (const auto& e : std::filesystem::directory_iterator(dir.file("SC_DATA")))
            found[e.path().filename().string()] = bytes(e.path().string()).substr(20);
        return found;
    };
    source->ch1 = kTwoWafers;
    press_start();
    run_pattern(ticks);
    stop();
    settle_answers();
    const auto clean = traces();
    const std::string clean_rows = rows("SELECT RUN_NUM, NUM_WAF FROM VT_INFO WHERE RUN_NUM > 0");
    ASSERT_EQ(clean.size(), 2u);
    for (const int error : {EMFILE, ENFILE}) {
        new_case();
        source->ch1 = kTwoWafers;
        // The first wafer's file is refused at its start and at its next two blocks.
        std::vector<vsys::FileFault> refusals;
        for (int nth = 1; nth <= 3; ++nth) {
            refusals.emplace_back(vsys::FileOp::create, nth, false, "/SC_DATA/");
            refusals.back().error = error;
        }
        vsys::set_fault_plan(refusals);
        press_start();
        run_pattern(ticks);
        EXPECT_EQ(vsys::fault_plan_strikes(), 3) << error;
        vsys::clear_fault_plan();
        EXPECT_TRUE(acq().active) << error;
        stop();
        settle_answers();
        const auto shown = errors();
        ASSERT_EQ(shown.size(), 1u) << error;
        EXPECT_NE(shown[0].text.find("cannot be created yet"), std::string::npos) << shown[0].text;
        EXPECT_NE(shown[0].text.find(std::strerror(error)), std::string::npos) << shown[0].text;
        EXPECT_EQ(traces(), clean) << error;
        EXPECT_EQ(rows("SELECT RUN_NUM, NUM_WAF FROM VT_INFO WHERE RUN_NUM > 0"), clean_rows) << error;
    }
    // Refused through a whole wafer, the first of its run or a later one: no passing lack; the recording stops at
    // its end, every trace kept whole, every row counting only wafers whose traces are there.
    for (const int first_refused : {1, 2}) {
        new_case();
        source->ch1 = kTwoWafers;
        vsys::FileFault refused(vsys::FileOp::create, first_refused, true, "/SC_DATA/");
        refused.error = EMFILE;
        vsys::set_fault_plan(refused);
        press_start();
        run_pattern(ticks);
        vsys::clear_fault_plan();
        EXPECT_FALSE(acq().active) << first_refused;
        settle_answers();
        const auto shown = errors();
        ASSERT_FALSE(shown.empty());
        EXPECT_LE(shown.size(), 2u);
        EXPECT_NE(shown.back().text.find("Cannot create the wafer trace file"), std::string::npos) << shown.back().text;
        EXPECT_EQ(traces().size(), static_cast<std::size_t>(first_refused - 1));
        for (const auto& r : vtest::query(hdbc, "SELECT RUN_NUM, NUM_WAF FROM VT_INFO WHERE RUN_NUM > 0").rows)
            for (int w = 1; w <= std::stoi(r[1]); ++w)
                EXPECT_TRUE(vsys::file_exists(trace_file(std::stoi(r[0]), w))) << first_refused << ": " << r[0] << "." << w;
        expect_whole_traces();
    }
}

// A trace file refused for want of descriptors is told in a popup once a recording; later ones go to the log.
TEST_F(RecordingFaults, RefusedTraceFilesAreToldOnceARecording)
{
    const int ticks = static_cast<int>(std::string(kTwoWafers).size());
    // The first wafer's file refused at its start, the second's too, each a passing lack.
    source->ch1 = kTwoWafers;
    std::vector<vsys::FileFault> refusals;
    for (const int nth : {1, 3}) {
        refusals.emplace_back(vsys::FileOp::create, nth, false, "/SC_DATA/");
        refusals.back().error = EMFILE;
    }
    vsys::set_fault_plan(refusals);
    testing::internal::CaptureStderr();
    press_start();
    run_pattern(ticks);
    EXPECT_EQ(vsys::fault_plan_strikes(), 2);
    vsys::clear_fault_plan();
    EXPECT_TRUE(acq().active);
    stop();
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("cannot be created yet"), std::string::npos) << logged;
    settle_answers();
    const auto shown = errors();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find("cannot be created yet"), std::string::npos) << shown[0].text;
    EXPECT_EQ(rows("SELECT NUM_WAF FROM VT_INFO WHERE RUN_NUM > 0"), "2");
}

// Stopped while the run's first file, refused for want of descriptors, waits for its trigger: the stop discards that
// file anyway and does not try it again, and the recording has not failed.
TEST_F(RecordingFaults, AStopWhileARefusedFileWaitsForItsTriggerIsNoFailure)
{
    source->ch1 = "0000000000";
    vsys::FileFault refused(vsys::FileOp::create, 1, true, "/SC_DATA/");
    refused.error = EMFILE;
    vsys::set_fault_plan(refused);
    press_start();
    run_pattern(4);
    EXPECT_TRUE(acq().active);
    stop();
    vsys::clear_fault_plan();
    settle_answers();
    EXPECT_FALSE(recording_failed());
    const auto shown = errors();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find("cannot be created yet"), std::string::npos) << shown[0].text;
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("SC_DATA")));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM VT_INFO WHERE RUN_NUM > 0"), "0");
}

}  // namespace
