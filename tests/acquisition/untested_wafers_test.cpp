// The wafers real-time testing still owes are kept beside the tables: a program that ended without testing them tests
// them first at its next start, and a file it cannot write or read is told once, never made into wafers.
#include "tests/acquisition/acq_fixture.h"
#include "tests/support/other_holder.h"

#include <algorithm>
#include <filesystem>
#include <random>

#include "acquisition/backlog_file.h"
#include "acquisition/realtime_backlog.h"
#include "platform/sys/fault_plan.h"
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
                tested.push_back(std::to_string(run) + "." + std::to_string(wafer));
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
};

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

// A list damaged by hand or cut short is told once and kept aside: none of its lines becomes a wafer to test.
TEST_F(UntestedWafers, ADamagedListIsKeptAsideAndNothingOfItIsTested)
{
    for (const std::string& damaged : {std::string("1 1 0 3 7 3 10 10 0 ETCH\n1 2 0 3 7"),
                                       std::string("1 1 0 3 7 3 10 10 0 ETCH\nx y\n"),
                                       std::string("1 1 0 3 7 9 10 10 0 ETCH\n")}) {
        SCOPED_TRACE(damaged);
        // Found at a new start of the program.
        drop_backlog_in_memory();
        dir.write("UNTESTED.TXT", damaged);
        const std::size_t shown = ui.popups().size();
        ui.answer(1);
        start();
        ui.pump();
        tick(2);
        stop();
        ui.pump();
        EXPECT_TRUE(tested.empty());
        EXPECT_EQ(bytes(dir.file("UNTESTED.BAD")), damaged);
        ASSERT_EQ(ui.popups().size(), shown + 2);
        EXPECT_NE(ui.popups().back().text.find("is damaged"), std::string::npos) << ui.popups().back().text;
        std::filesystem::remove(dir.file("UNTESTED.BAD"));
        std::filesystem::remove(file());
    }
}

// Whatever bytes the file holds, reading it either refuses it or gives wafers that write back to the same text.
TEST(UntestedWafersFuzz, AnyFileIsRefusedOrReadsBackAsItIs)
{
    const std::string valid = "12 3 1 9 511 9 10 10 1 ETCH PRECOAT\n7 999 0 32 4294967295 32 -5 1 0 A\n";
    std::mt19937 random(20261213);
    const std::string alphabet = "0123456789 -\n\r\tETCH\xff";
    int accepted = 0;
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
        std::string why;
        const auto wafers = parse_backlog(text, "/w", &why);
        if (!wafers) {
            EXPECT_FALSE(why.empty());
            continue;
        }
        ++accepted;
        EXPECT_EQ(format_backlog(*wafers), text);
    }
    EXPECT_GT(accepted, 0);
    const auto whole = parse_backlog(valid, "/w", nullptr);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->size(), 2u);
    EXPECT_EQ((*whole)[0].recipe, "ETCH PRECOAT");
    EXPECT_TRUE((*whole)[0].precoat);
    EXPECT_EQ((*whole)[1].mask, 0xFFFFFFFFu);
    EXPECT_EQ(format_backlog(*whole), valid);
}

}  // namespace
