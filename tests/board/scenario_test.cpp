// End to end: the default scenario's chamber through the simulated board, calibration and the board API.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "board/tc_calibration.h"
#include "platform/sys/format.h"
#include "platform/usb/usb_config.h"
#include "tests/board/board_fixture.h"

namespace {

using vtest::BoardTest;

// Ten times the largest noise of the demo's channels (0.02 V is 33 counts): a channel that moves less only sits.
constexpr int kMoves = 330;

// The demo's nine channels at 10 S/s through the board API, the chuck's thermocouple on channel 8.
class DemoChamber : public BoardTest {
protected:
    void start()
    {
        ASSERT_TRUE(vusb::configure_board_from_environment().ok);
        auto& setup = vboard::board_setup();
        setup.channels = 9;
        setup.channel_status_bits = 0x1FF;
        setup.sample_rate = 10;
        setup.channel_type[8] = 21;

        ASSERT_EQ(VantrelInitialize(), 0);
        loadTcCalibration();
        ASSERT_EQ(VantrelStartBufferedAnalogIn(10), 0);
        // The scenario's clock starts with the acquisition: nothing moves until the board runs.
        auto chamber_board = std::dynamic_pointer_cast<vusb::SimBoard>(vusb::backend());
        ASSERT_NE(chamber_board, nullptr);
        int polls = 0;
        vsys::wait_until_clock(1e300, [&] { return chamber_board->stats().running || ++polls > 2000; });
        ASSERT_TRUE(chamber_board->stats().running);
    }

    // Calls `take` with each scan of the next `blocks` blocks (channel 9 first, channel 1 last).
    template <typename Take>
    void scans(int blocks, Take take)
    {
        for (int block = 0; block < blocks; ++block) {
            ASSERT_TRUE(pump_until([] { return vboard::block_queue().ready_count() > 0; }, 5.0)) << block;
            void* buffer = nullptr;
            char fill = 0;
            ASSERT_EQ(VantrelGetBufferedAnalogInBinary(&buffer, &fill), 0) << block;
            const auto* values = static_cast<const std::int16_t*>(buffer);
            for (int j = 0; j < 10; ++j) take(values + j * 9);
        }
    }
};

TEST_F(DemoChamber, DeliversItsFirstRun)
{
    ASSERT_NO_FATAL_FAILURE(start());
    std::vector<std::uint64_t> rising;  // scans where the wafer trigger (channel 9) goes high
    bool high = false;
    double hottest = 0, coldest = 1e9, rf_peak = 0;
    std::uint64_t scan = 0;
    scans(150, [&](const std::int16_t* s) {
        bool now = s[0] * 0.0006103515625 > 2.5;
        if (now && !high) rising.push_back(scan);
        high = now;
        double degrees = 0;
        QLTCX_to_binary(s[1], 7, &degrees);
        hottest = std::max(hottest, degrees);
        coldest = std::min(coldest, degrees);
        rf_peak = std::max(rf_peak, s[8] * 0.0006103515625);
        ++scan;
    });
    // A run of three wafers 36 s apart, then the first wafer of the next run
    // after the 30 s run gap; scan s is taken at 0.1 (s + 1) s.
    ASSERT_EQ(rising.size(), 4u);
    EXPECT_NEAR(static_cast<double>(rising[0]), 49, 1);
    EXPECT_NEAR(static_cast<double>(rising[1]), 409, 1);
    EXPECT_NEAR(static_cast<double>(rising[2]), 769, 1);
    EXPECT_NEAR(static_cast<double>(rising[3]), 1369, 1);
    EXPECT_NEAR(coldest, 12.0, 0.5);
    EXPECT_GT(hottest, 14.0);
    EXPECT_LT(hottest, 18.0);
    EXPECT_GT(rf_peak, 6.3);  // the RF set-point step overshoots
    EXPECT_TRUE(messages().empty());
}

// The demo setup's value for `key` ("channel_slope = 1:10 2:20"), as the demo directory maker reads it.
std::string demo_setup_value(const std::string& key)
{
    std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/sim/default_setup.txt");
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos || line.compare(0, key.size(), key) != 0) continue;
        if (line.find_first_not_of(' ', key.size()) != eq) continue;
        line = line.substr(eq + 1);
        return line.substr(0, line.find('#'));
    }
    return {};
}

// "1:10 2:20" as a value per channel 1..9 (0 where none is given).
std::array<double, 10> per_channel(const std::string& text)
{
    std::array<double, 10> out{};
    std::istringstream in(text);
    std::string pair;
    while (in >> pair) {
        const int channel = std::atoi(pair.c_str());
        if (channel >= 1 && channel <= 9) out[channel] = std::strtod(pair.c_str() + pair.find(':') + 1, nullptr);
    }
    return out;
}

// Through ten wafers, the clean cycle between runs and every anomaly a value shows (wafer 11's is a board error),
// every channel of the demo moves, none sits at the end of the board's range, and each stays on the strip chart's
// scale in its units: its statistics describe the chamber, not a clipped input, and its trace never leaves the chart.
TEST_F(DemoChamber, EveryChannelMovesInsideTheBoardsAndTheStripChartsRange)
{
    const auto slope = per_channel(demo_setup_value("channel_slope"));
    const auto intercept = per_channel(demo_setup_value("channel_inter"));
    double chart_low = 0, chart_high = 0;
    ASSERT_TRUE(std::istringstream(demo_setup_value("strip_chart_y")) >> chart_low >> chart_high);
    ASSERT_NO_FATAL_FAILURE(start());
    std::array<int, 10> lowest{}, highest{};
    lowest.fill(32767);
    highest.fill(-32768);
    std::array<double, 10> low_units{}, high_units{};
    low_units.fill(1e300);
    high_units.fill(-1e300);
    scans(550, [&](const std::int16_t* s) {
        for (int channel = 1; channel <= 9; ++channel) {
            const int counts = s[9 - channel];
            lowest[channel] = std::min(lowest[channel], counts);
            highest[channel] = std::max(highest[channel], counts);
            double input = counts * 0.0006103515625;
            if (channel == 8) QLTCX_to_binary(s[9 - channel], 7, &input);  // the chuck's thermocouple, in degrees
            const double units = input * slope[channel] + intercept[channel];
            low_units[channel] = std::min(low_units[channel], units);
            high_units[channel] = std::max(high_units[channel], units);
        }
    });
    for (int channel = 1; channel <= 9; ++channel) {
        SCOPED_TRACE(vsys::strprintf("channel %d: %d to %d counts, %.1f to %.1f in its units", channel, lowest[channel],
                                     highest[channel], low_units[channel], high_units[channel]));
        EXPECT_GT(lowest[channel], -32768);
        EXPECT_LT(highest[channel], 32767);
        EXPECT_GT(highest[channel] - lowest[channel], kMoves);
        EXPECT_GE(low_units[channel], chart_low);
        EXPECT_LE(high_units[channel], chart_high);
    }
}

}  // namespace
