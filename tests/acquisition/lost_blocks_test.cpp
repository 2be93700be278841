// The board's queue drops a block only when no memory is left for it, and the user is told once which run lost blocks.
#include "tests/acquisition/acq_fixture.h"

#include "platform/ui/status_line.h"

namespace {

using acqtest::AcqTest;

class LostBlocks : public AcqTest {
protected:
    void TearDown() override
    {
        vboard::block_queue().inject_growth_failure(false);
        AcqTest::TearDown();
    }
    // The board goes on for `seconds` while nothing takes its blocks.
    void stall(int seconds)
    {
        const vboard::BlockQueue& q = vboard::block_queue();
        for (int i = 0; i < seconds; ++i) {
            const std::uint64_t made = q.ready_count() + q.dropped() + q.delivered();
            vsys::advance_clock(1.0);
            ASSERT_TRUE(wait_real([&] { return q.ready_count() + q.dropped() + q.delivered() > made; }));
        }
    }
};

TEST_F(LostBlocks, ABlockDroppedForWantOfMemoryIsToldOnceNamingTheRun)
{
    vui::clear_status_line();
    source->ch1 = std::string(200, '1');
    start();
    tick(3);
    const int run = acq().run;
    const std::size_t shown = ui.popups().size();
    // Held up far longer than the few buffers made at start, with no memory for more.
    vboard::block_queue().inject_growth_failure(true);
    ASSERT_NO_FATAL_FAILURE(stall(12));
    ASSERT_TRUE(wait_real([] { return vboard::block_queue().dropped() > 0; }));
    ui.answer(1);
    tick();
    ui.pump();
    const std::string told = "Run " + std::to_string(run) +
                             " lost blocks of data: the program ran out of memory for what the board sent while it was "
                             "busy.";
    EXPECT_EQ(vui::status_line(), told);
    ASSERT_EQ(ui.popups().size(), shown + 1);
    EXPECT_EQ(ui.popups().back().title, "DAQ Error");
    EXPECT_EQ(ui.popups().back().text, told);
    // Later gaps of the same run are not told again; recording goes on.
    ASSERT_NO_FATAL_FAILURE(stall(12));
    tick();
    ui.pump();
    EXPECT_EQ(ui.popups().size(), shown + 1);
    EXPECT_TRUE(acq().active);
    stop();
}

// With memory to spare, a UI thread held up for longer than the queue's old minute loses nothing.
TEST_F(LostBlocks, AStallLongerThanAMinuteLosesNoBlock)
{
    source->ch1 = std::string(200, '1');
    start();
    tick(2);
    const std::size_t shown = ui.popups().size();
    ASSERT_NO_FATAL_FAILURE(stall(static_cast<int>(vboard::kQueueBlocks) + 10));
    tick();
    ui.pump();
    EXPECT_EQ(vboard::block_queue().dropped(), 0u);
    EXPECT_EQ(ui.popups().size(), shown);
    stop();
}

}  // namespace
