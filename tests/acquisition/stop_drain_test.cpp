// Stop takes into the trace every block the board delivered already, however many piled up while the UI was busy.
#include "tests/acquisition/acq_fixture.h"

namespace {

using acqtest::AcqTest;

TEST_F(AcqTest, StopTakesTheBlocksQueuedWhileTheUiStalled)
{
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
    stop();
    EXPECT_FALSE(acq().active);
    EXPECT_EQ(vsys::file_size(trace_file(1, 1)).value_or(0), before + kStalled * 80);
}

}  // namespace
