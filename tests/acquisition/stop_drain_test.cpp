// Stop, and the end of acquisition at exit, take into the trace every block the board delivered already, however many
// piled up while the UI was busy.
#include "tests/acquisition/acq_fixture.h"

#include "platform/sys/fault_plan.h"

namespace {

using acqtest::AcqTest;

class StopDrain : public AcqTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StopDrain, TakesTheBlocksQueuedWhileTheUiStalled)
{
    const bool at_exit = GetParam();
    source->ch1 = "0011111111111111111111";
    start();
    tick(4);
    const auto before = vsys::file_size(trace_file(1, 1)).value_or(0);
    ASSERT_GT(before, 0u);
    constexpr int kStalled = 6;
    for (int i = 1; i <= kStalled; ++i) {
        vsys::advance_clock(1.0);
        ASSERT_TRUE(wait_real([i] { return vboard::block_queue().ready_count() >= static_cast<std::size_t>(i); }));
    }
    if (at_exit)
        end_acquisition_for_exit();
    else
        stop();
    EXPECT_FALSE(acq().active);
    EXPECT_EQ(vsys::file_size(trace_file(1, 1)).value_or(0), before + kStalled * 80);
}

INSTANTIATE_TEST_SUITE_P(StopOrExit, StopDrain, ::testing::Bool());

// The disk refuses the trace while Stop takes what piled up: the taking ends there, Stop ends acquisition, and the
// failure is told once.
TEST_F(AcqTest, ATraceThatCannotBeWrittenWhileStopTakesTheBlocksEndsTheTaking)
{
    source->ch1 = "0011111111111111111111";
    start();
    tick(4);
    const auto before = vsys::file_size(trace_file(1, 1)).value_or(0);
    for (int i = 1; i <= 6; ++i) {
        vsys::advance_clock(1.0);
        ASSERT_TRUE(wait_real([i] { return vboard::block_queue().ready_count() >= static_cast<std::size_t>(i); }));
    }
    const std::size_t shown = ui.popups().size();
    {
        vsys::FaultPlanScope plan(vsys::FileFault(vsys::FileOp::write, 1, true, "SC_DATA"));
        ui.answer(1);
        stop();
        // Every write would fail: the one tried shows that no other block was taken after it.
        EXPECT_EQ(vsys::fault_plan_strikes(), 1);
    }
    EXPECT_FALSE(acq().active);
    EXPECT_EQ(vsys::file_size(trace_file(1, 1)).value_or(0), before);
    ASSERT_EQ(ui.popups().size(), shown + 1);
    EXPECT_EQ(ui.popups().back().title, "DAQ Error");
    EXPECT_NE(ui.popups().back().text.find("Cannot write the wafer trace file"), std::string::npos)
        << ui.popups().back().text;
}

}  // namespace
