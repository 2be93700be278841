// Tests of the transfer thread: commands, unpacking, fill level, ordering, overrun, stop and failure paths.
#include <algorithm>

#include "board/transfer.h"
#include "platform/sys/format.h"
#include "platform/sys/thread_pool.h"
#include "tests/board/board_fixture.h"

namespace {

using vtest::BoardTest;
using vtest::coded;

// The cases fix the start command's layout. Bytes 0-3 are the sampling period in microseconds,
// most significant first: rate 1 gives 0x000F4240, which is 1000000. Byte 4 is the count of
// enabled channels. Bytes 5-8 are the mask, most significant first. Byte 9 is the highest enabled
// channel, counted from 1: mask 0x6 enables channels 2 and 3, so it is 3.
TEST(StartCommand, Bytes)
{
    struct Case {
        int rate;
        std::uint32_t mask;
        std::array<std::uint8_t, 10> bytes;
    };
    const Case cases[] = {
        {1, 0x1, {0x00, 0x0F, 0x42, 0x40, 1, 0, 0, 0, 0x01, 1}},
        {3, 0x1, {0x00, 0x01, 0x86, 0xA0, 1, 0, 0, 0, 0x01, 1}},
        {10, 0x6, {0x00, 0x01, 0x86, 0xA0, 2, 0, 0, 0, 0x06, 3}},
        {250, 0xFF, {0x00, 0x00, 0x0F, 0xA0, 8, 0, 0, 0, 0xFF, 8}},
        {1000, 0x80000005, {0x00, 0x00, 0x03, 0xE8, 3, 0x80, 0, 0, 0x05, 32}},
        {10000, 0xFFFFFFFF, {0x00, 0x00, 0x00, 0x64, 32, 0xFF, 0xFF, 0xFF, 0xFF, 32}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(vsys::strprintf("%d a second, channels 0x%08X", c.rate, c.mask));
        EXPECT_EQ(vboard::build_start_command(c.rate, c.mask), c.bytes);
    }
    // Most rates get 1000000 / rate microseconds. Rates 3, 7 and 3000 get 100000 instead, the same
    // period as 10 a second.
    const std::pair<int, std::uint32_t> periods[] = {{2, 500000}, {4, 250000}, {5, 200000}, {20, 50000},
                                                     {25, 40000}, {40, 25000}, {50, 20000}, {100, 10000},
                                                     {200, 5000}, {500, 2000}, {2000, 500}, {4000, 250},
                                                     {5000, 200}, {8000, 125}, {7, 100000}, {3000, 100000}};
    for (const auto& [rate, period] : periods) EXPECT_EQ(vboard::sampling_period_us(rate), period) << rate;
}

// The cases fix the formula. A nonzero error byte reads as 100 whatever the level. Otherwise the
// fill is (level - base) * 100 / (255 - base), and 0 at or below base: (155 - 55) * 100 / 200 =
// 50. Level 128 over base 0 is 50.2 and is expected as 50. Base 255 is checked on both sides:
// level 255 gives 100 and 254 gives 0.
TEST(FifoFill, Formula)
{
    struct Case {
        std::uint8_t error, level, base, fill;
    };
    const Case cases[] = {
        {0, 155, 55, 50},  {0, 55, 55, 0},    {0, 255, 55, 100}, {3, 60, 55, 100}, {0, 10, 55, 0},
        {0, 255, 255, 100}, {0, 254, 255, 0}, {0, 128, 0, 50},   {0, 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vboard::fifo_fill_percent(c.error, c.level, c.base), c.fill)
            << int(c.error) << " " << int(c.level) << " " << int(c.base);
}

// Channel c is little-endian at bytes 2(c - 1) and 2c - 1 of the packet. Only enabled channels
// come out, highest first. Mask 0x80000005 enables channels 32, 3 and 1, read from bytes 62-63,
// 4-5 and 0-1.
TEST(WideScan, UnpacksEnabledChannelsHighestFirst)
{
    std::uint8_t packet[64];
    for (int i = 0; i < 64; ++i) packet[i] = static_cast<std::uint8_t>(i);
    std::int16_t out[3] = {};
    vboard::unpack_wide_scan(packet, 0x80000005, out);
    EXPECT_EQ(out[0], (63 << 8) | 62);
    EXPECT_EQ(out[1], (5 << 8) | 4);
    EXPECT_EQ(out[2], (1 << 8) | 0);
}

// One take through the board API: the values copied out of the returned buffer, the call's return
// code and its fill byte.
struct Taken {
    std::vector<std::int16_t> values;
    int error;
    int fill;
};

class TransferTest : public BoardTest {
protected:
    // Copies `values` samples. A null buffer leaves them empty, so expect_scans fails on its size
    // check instead of reading through null.
    Taken take(std::size_t values)
    {
        void* buffer = nullptr;
        char fill = 0;
        int error = VantrelGetBufferedAnalogInBinary(&buffer, &fill);
        // Goes through unsigned char so a fill byte above 127 stays positive.
        Taken t {{}, error, static_cast<unsigned char>(fill)};
        if (buffer != nullptr) {
            auto* p = static_cast<std::int16_t*>(buffer);
            t.values.assign(p, p + values);
        }
        return t;
    }

    // Checks that `block` holds scans first..first+rate-1 of the enabled channels, highest first.
    static void expect_scans(const Taken& block, std::uint32_t mask, int rate, std::uint64_t first)
    {
        // Lists the enabled channels from 32 down to 1, the order in which a scan holds them.
        std::vector<int> channels;
        for (int c = 32; c >= 1; --c)
            if (mask & (1u << (c - 1))) channels.push_back(c);
        // A block is `rate` scans of every enabled channel, one scan after another.
        ASSERT_EQ(block.values.size(), channels.size() * static_cast<std::size_t>(rate));
        // Value k of scan j must be the fixture's code for channel k of scan first + j, so a
        // dropped, repeated or reordered scan fails here.
        for (int j = 0; j < rate; ++j)
            for (std::size_t k = 0; k < channels.size(); ++k)
                ASSERT_EQ(block.values[static_cast<std::size_t>(j) * channels.size() + k],
                          coded(channels[k], first + static_cast<std::uint64_t>(j)))
                    << "scan " << j << " value " << k;
    }
};

TEST_F(TransferTest, LowAndHighRatesDeliverScansInOrder)
{
    struct Case {
        int rate;
        std::uint32_t mask;
    };
    // Covers rates on both sides of 1000, and masks of 3, 8 and 32 channels; 0x0000F00F enables
    // channels 1-4 and 13-16.
    for (const Case c : {Case {10, 0x80000005}, Case {1000, 0x0000F00F}, Case {2000, 0x80000005}, Case {2000, 0xFFFFFFFF}}) {
        SCOPED_TRACE(vsys::strprintf("%d a second, channels 0x%08X", c.rate, c.mask));
        enable(c.mask, c.rate);
        ASSERT_EQ(VantrelStartBufferedAnalogIn(c.rate), 0);
        ASSERT_TRUE(pump_blocks(3));
        // 2000 a second with all 32 channels gives 64000 values a block.
        std::size_t values = static_cast<std::size_t>(c.rate) * static_cast<std::size_t>(vboard::channel_count(c.mask));
        for (int b = 0; b < 3; ++b) {
            Taken t = take(values);
            EXPECT_EQ(t.error, 0);
            // Block b starts at scan b * rate, because each block holds `rate` scans.
            expect_scans(t, c.mask, c.rate, static_cast<std::uint64_t>(b * c.rate));
        }
        // Each case stops the thread and closes the board before the next case enables its own
        // mask.
        EXPECT_EQ(VantrelKillBufferedAnalogIn(), 0);
        EXPECT_FALSE(transfer_thread_alive());
        EXPECT_TRUE(board_closed());
    }
    EXPECT_TRUE(messages().empty());
}

// No memory for more buffers than the first few, as if it had run out.
struct NoMemoryToGrow {
    NoMemoryToGrow() { vboard::block_queue().inject_growth_failure(true); }
    ~NoMemoryToGrow() { vboard::block_queue().inject_growth_failure(false); }
};

TEST_F(TransferTest, StalledConsumerKeepsOrderAndDropsTheOldest)
{
    NoMemoryToGrow no_memory;
    enable(0x3, 1);
    ASSERT_EQ(VantrelStartBufferedAnalogIn(1), 0);
    // At 1 a second with two channels, each block is one scan, so block number and scan number
    // agree. Five more blocks than kQueueBlocks forces drops.
    const std::size_t total = vboard::kQueueBlocks + 5;
    ASSERT_TRUE(pump_until([&] {
        return vboard::block_queue().ready_count() + vboard::block_queue().dropped() >= total;
    }, 1.0));
    // The queue holds what memory allows; what did not fit went oldest first.
    const std::uint64_t dropped = vboard::block_queue().dropped();
    EXPECT_GE(dropped, 4u);
    Taken first = take(2);
    // Error 10 on the first take after drops tells the caller that blocks were lost. The later
    // takes expect 0.
    EXPECT_EQ(first.error, 10);
    // With blocks 0 to dropped - 1 gone, the oldest kept block holds scan `dropped`: after 5 drops
    // it holds scan 5.
    expect_scans(first, 0x3, 1, dropped);
    const std::uint64_t more = vboard::block_queue().ready_count();
    EXPECT_GE(more, 2u);
    // The kept blocks follow on without gaps.
    for (std::uint64_t b = dropped + 1; b <= dropped + more; ++b) {
        Taken t = take(2);
        EXPECT_EQ(t.error, 0);
        expect_scans(t, 0x3, 1, b);
    }
}

TEST_F(TransferTest, ATakenBlockIsNotOverwrittenBeforeTheNextTake)
{
    NoMemoryToGrow no_memory;
    enable(0x1, 10);
    ASSERT_EQ(VantrelStartBufferedAnalogIn(10), 0);
    ASSERT_TRUE(pump_blocks(1));
    void* held = nullptr;
    char fill = 0;
    VantrelGetBufferedAnalogInBinary(&held, &fill);
    // Ten values is one block of one channel at 10 a second.
    std::vector<std::int16_t> copy(static_cast<std::int16_t*>(held), static_cast<std::int16_t*>(held) + 10);
    // Far enough that the queue wraps and has to drop blocks.
    ASSERT_TRUE(pump_until([] { return vboard::block_queue().dropped() >= 2; }, 1.0));
    EXPECT_EQ(std::vector<std::int16_t>(static_cast<std::int16_t*>(held), static_cast<std::int16_t*>(held) + 10), copy);
}

TEST_F(TransferTest, StopInMidBlockHandsNothingOverAndStillStopsTheBoard)
{
    enable(0x1, 10);
    ASSERT_EQ(VantrelStartBufferedAnalogIn(10), 0);
    // The board has to be running before the clock moves, or the half block would pass before
    // acquisition starts.
    ASSERT_TRUE(pump_until([&] { return board->stats().running; }));
    // At 10 a second a block spans one second, so 0.55 s is about half of the first block.
    clock.advance(0.55);
    // Mid-block: the thread has taken what the board made of the first block and waits in its read for the rest.
    for (int polls = 0; board->stats().read_waits_until <= vsys::clock_seconds() && polls < 3000; ++polls) real_pause();
    ASSERT_GT(board->stats().read_waits_until, vsys::clock_seconds());
    VantrelKillBufferedAnalogIn();
    EXPECT_FALSE(transfer_thread_alive());
    EXPECT_EQ(bQLX4USBActiveThread.load(), 0);
    int full = 1;
    // Starts at 1, so the check passes only if the call writes 0.
    VantrelCheckBufferedAnalogIn(&full);
    EXPECT_EQ(full, 0);
    auto stats = board->stats();
    EXPECT_FALSE(stats.running);
    EXPECT_TRUE(board_closed());
    // At least two packets went out: the start command and the stop.
    ASSERT_GE(stats.ep1_out.size(), 2u);
    // No block completed: the stop command is the information packet's first 8 bytes.
    EXPECT_EQ(stats.ep1_out.back(), (std::vector<std::uint8_t> {'V', 'A', 'N', 'T', 'R', 'E', 'L', 'S'}));
    // A stop that was asked for is not a failure: the status stays 0 and no box is shown.
    EXPECT_EQ(VantrelStatus.load(), 0);
    EXPECT_TRUE(messages().empty());
}

TEST_F(TransferTest, StopCommandCarriesTheLastStatusBytes)
{
    enable(0x1, 5);
    // Block 0 carries status 3.
    board->inject_block_error(0, 3);
    ASSERT_EQ(VantrelStartBufferedAnalogIn(5), 0);
    ASSERT_TRUE(pump_blocks(1));
    Taken t = take(5);
    EXPECT_EQ(t.error, 3);
    // A nonzero error byte reads as a full FIFO, as in FifoFill.
    EXPECT_EQ(t.fill, 100);
    VantrelKillBufferedAnalogIn();
    auto last = board->stats().ep1_out.back();
    ASSERT_EQ(last.size(), 8u);
    // The stop command's first byte repeats the last block's status, 3 here.
    EXPECT_EQ(last[0], 3);
}

// One way for the transfer to fail. It gives the board's revision and link speed, the faults
// injected, whether the board is unplugged after a block, and the box expected. A null text checks
// only the caption.
struct FailureCase {
    const char* name;
    int rate;
    std::uint16_t bcd;
    bool high_speed;
    std::vector<vusb::SimFault> faults;
    bool unplug_after_first_block;
    const char* caption;
    const char* text;
};

TEST_F(TransferTest, FailurePathsEndWithStatus200)
{
    const FailureCase cases[] = {
        {"CPLD 1.0", 10, 1, true, {}, false, "QLX4USB Error", nullptr},
        {"revision A above 1000", 2000, 2, true, {}, false, "Vantrel Sample Rate Error", nullptr},
        {"start command short", 10, 3, true, {{vusb::IOCTL_BULK_WRITE, 0x01, 0, 1, true}}, false, "Error",
         "Cannot send USB data."},
        {"no information packet", 10, 3, true, {{vusb::IOCTL_BULK_READ, 0x86, 0, -1, false}}, false, "Error",
         "Cannot receive USB buffer flush."},
        {"full-speed link above 1000", 2000, 3, false, {}, false, "USB Error",
         "The USB port that the QLX4USB is connected to is not USB 2.0 compliant.  Since USB 2.0 is required for "
         "sample rates greater than 1000 samples/sec/channel, please reduce the sample rate or find a USB 2.0 port."},
        {"data reads fail", 10, 3, true, {{vusb::IOCTL_BULK_READ, 0x86, 1, -1, false}}, false, "Error",
         "Cannot receive USB data block."},
        {"status reads fail", 10, 3, true, {{vusb::IOCTL_BULK_READ, 0x81, 0, -1, false}}, false, "Error",
         "Cannot receive USB status."},
        {"board unplugged", 10, 3, true, {}, true, "Error", "Cannot receive USB data block."},
        {"firmware refused", 10, 3, true, {{vusb::IOCTL_ANCHOR_DOWNLOAD, -1, 0, 1, false}}, false, "Driver Error",
         "Cannot find QLX4USB.HEX file."},
        {"pipe list", 10, 3, true, {{vusb::IOCTL_GET_PIPE_INFO, -1, 0, 1, false}}, false, "Driver Error",
         "Cannot retrieve USB pipe info."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases with a fault that reaches_board rejects are skipped, not failed.
        if (!std::all_of(c.faults.begin(), c.faults.end(), reaches_board)) continue;
        vusb::SimBoardConfig config;
        config.bcd_device = c.bcd;
        config.high_speed = c.high_speed;
        // Each case gets a fresh simulated board, so one case's faults and unplug do not carry
        // into the next.
        install(config);
        for (const auto& f : c.faults) board->inject(f);
        enable(0x1, c.rate);
        // Start still returns 0: these failures are reported after it returns, through the status
        // word and a message box.
        ASSERT_EQ(VantrelStartBufferedAnalogIn(c.rate), 0);
        if (c.unplug_after_first_block) {
            ASSERT_TRUE(pump_blocks(1));
            unplug();
        }
        // The thread ends by itself; no stop is needed for it to exit.
        ASSERT_TRUE(pump_until_thread_ends());
        EXPECT_EQ(VantrelStatus.load(), 200);
        int full = 0;
        EXPECT_EQ(VantrelCheckBufferedAnalogIn(&full), 200);
        auto shown = messages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, c.caption);
        if (c.text) {
            EXPECT_EQ(shown[0].text, c.text);
        }
        // The status word said 200 before the box was raised.
        EXPECT_EQ(shown[0].status, 200);
        // Every failure path leaves the USB handle invalid.
        EXPECT_EQ(hUSB.load(), vusb::kInvalidHandle);
        // A stop after the thread has ended must still return and leave no thread behind.
        VantrelKillBufferedAnalogIn();
        EXPECT_FALSE(transfer_thread_alive());
    }
}

TEST_F(TransferTest, NoMemoryForTheTransferBufferEndsTheThread)
{
    enable(0x1, 10);
    // Armed before the start, so the transfer buffer cannot be had.
    vboard::inject_transfer_buffer_failure();
    ASSERT_EQ(VantrelStartBufferedAnalogIn(10), 0);
    ASSERT_TRUE(pump_until_thread_ends());
    EXPECT_EQ(VantrelStatus.load(), 200);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].caption, "Error");
    EXPECT_EQ(messages()[0].text, "Out of memory.");
    EXPECT_EQ(messages()[0].status, 200);
    EXPECT_EQ(hUSB.load(), vusb::kInvalidHandle);
}

TEST_F(TransferTest, RevisionAIsFineUpToOneThousand)
{
    // bcd_device 2 is the revision refused at 2000 a second in FailurePathsEndWithStatus200; at
    // 1000 it is still accepted.
    vusb::SimBoardConfig config;
    config.bcd_device = 2;
    install(config);
    enable(0x1, 1000);
    ASSERT_EQ(VantrelStartBufferedAnalogIn(1000), 0);
    ASSERT_TRUE(pump_blocks(1));
    EXPECT_TRUE(messages().empty());
}

TEST_F(TransferTest, FailedStopCommandSetsStatus200)
{
    enable(0x1, 10);
    ASSERT_EQ(VantrelStartBufferedAnalogIn(10), 0);
    ASSERT_TRUE(pump_blocks(1));
    // The write fault is armed after the first block, so it hits the stop command.
    board->inject({vusb::IOCTL_BULK_WRITE, 0x01, 0, -1, false});
    VantrelKillBufferedAnalogIn();
    EXPECT_EQ(VantrelStatus.load(), 200);
    EXPECT_TRUE(has_message("Error", "Cannot send USB data."));
    EXPECT_EQ(hUSB.load(), vusb::kInvalidHandle);
}

TEST_F(TransferTest, AThreadThatCannotStartSetsStatus200)
{
    enable(0x1, 10);
    vsys::inject_thread_start_failure(true);
    // Unlike the failures the thread reports, a thread that cannot start is reported by the start
    // call itself, with 200.
    EXPECT_EQ(VantrelStartBufferedAnalogIn(10), 200);
    // Cleared at once so that later thread starts are not refused.
    vsys::inject_thread_start_failure(false);
    EXPECT_EQ(VantrelStatus.load(), 200);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].status, 200);
    EXPECT_FALSE(transfer_thread_alive());
}

TEST_F(TransferTest, ASecondStartWhileAThreadLivesIsRefused)
{
    enable(0x1, 10);
    ASSERT_EQ(VantrelStartBufferedAnalogIn(10), 0);
    // Called directly while the first thread runs, it is refused with 200 and the running thread
    // is left alive.
    EXPECT_EQ(StartQLX4USBTransfer(vboard::TransferParams {10, 0x1}), 200);
    EXPECT_TRUE(transfer_thread_alive());
}

// The queue holds as many blocks as its share of memory takes: hours of small blocks, minutes of the largest, never
// less than a minute of blocks nor four wall-clock seconds of them sped up, and never more memory than its share.
TEST(QueueSize, HoldsWhatItsShareOfMemoryTakes)
{
    // kSmall is three channels at 10 a second, 30 values a block. kLargest is 32 channels at 10000
    // a second, 320000 values.
    constexpr std::size_t kSmall = 3 * 10, kLargest = 32 * 10000;
    EXPECT_EQ(vboard::queue_blocks(1.0, kSmall), vboard::kMostQueueBlocks);
    // 1200 blocks is twenty minutes at one block a second, and 1200 * 320000 * 2 = 768000000 bytes
    // must still fit kQueueBytes.
    EXPECT_GE(vboard::queue_blocks(1.0, kLargest), 20u * 60u);
    EXPECT_LE(vboard::queue_blocks(1.0, kLargest) * kLargest * sizeof(std::int16_t), vboard::kQueueBytes);
    for (std::size_t values : {kSmall, kLargest}) {
        EXPECT_GE(vboard::queue_blocks(1.0, values), vboard::kQueueBlocks) << values;
        for (double speed : {20.0, 60.0, 100.0, 250.0})
            EXPECT_GE(static_cast<double>(vboard::queue_blocks(speed, values)), 4 * speed) << speed;
    }
    // Blocks too large for the share still get a minute of them.
    EXPECT_EQ(vboard::queue_blocks(1.0, vboard::kQueueBytes / 2), vboard::kQueueBlocks);
}

}  // namespace
