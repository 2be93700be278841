// The transfer thread and its start and stop: it owns the board while buffered input runs.
#include "board/transfer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "board/board_setup.h"
#include "board/usb_transport.h"
#include "platform/sys/clock.h"
#include "platform/sys/message_box.h"
#include "platform/sys/thread_pool.h"
#include "platform/sys/timing.h"

// Stop request shared with the user-interface thread: StopQLX4USBTransfer sets it,
// StartQLX4USBTransfer clears it before scheduling, and every retry wait and block loop in the
// thread polls it.
std::atomic<std::uint8_t> bQLX4USBStop {0};
// Set to 1 by Start before the thread is scheduled and again by the thread itself; every exit of
// the thread and StopQLX4USBTransfer set it back to 0.
std::atomic<std::uint8_t> bQLX4USBActiveThread {0};
// Status byte of the last block; together with daq_scan_time it is read by GetVantrelDaqError.
std::atomic<std::uint8_t> daq_block_error {0};
std::atomic<std::uint8_t> daq_scan_time {0};
// Every failure path stores 200 here; the thread also hands its address to set_failure_status at
// start.
std::atomic<int> VantrelStatus {1};

namespace vboard {
namespace {

// Clock seconds between attempts of a failing driver call: retries wait
// instead of spinning, and see a stop request while they wait.
constexpr double kRetryPause = 0.01;

// StartQLX4USBTransfer copies the parameters into this static slot, so the pointer it gives the
// pool thread stays valid after Start returns.
struct ThreadSlot {
    std::mutex mutex;  // guards id and params (user-interface thread side)
    // This stays at or above 0 even after the thread has returned by itself; only
    // StopQLX4USBTransfer resets it, after joining the thread.
    int id = -1;       // thread-pool id of a thread not yet joined
    TransferParams params;
};

ThreadSlot& slot()
{
    static ThreadSlot s;
    return s;
}

// The thread writes this after each published block and at its normal end.
std::atomic<double> cpu_seconds {0.0};
// This is a one-shot flag: the next thread's exchange reads it and clears it.
std::atomic<bool> fail_transfer_buffer {false};

enum class Outcome { Done, Failed, Stopped };

bool stop_requested() { return bQLX4USBStop.load() != 0; }

// A read repeated while it fails (or brings nothing) for `patience` seconds.
Outcome read_with_retry(std::uint8_t pipe, std::uint8_t* buffer, std::uint32_t length, std::uint32_t minimum,
                        double patience, std::uint32_t* moved)
{
    // The start time is taken once, so `patience` covers all attempts together rather than each
    // one.
    const double first = Timer();
    for (;;) {
        if (stop_requested()) return Outcome::Stopped;
        *moved = 0;
        // A call only counts as done when it returns 1 and moves at least `minimum` bytes and at
        // least one byte; an empty read is retried like a failed one.
        if (bulk_read(pipe, buffer, length, moved) == 1 && *moved >= minimum && *moved > 0) return Outcome::Done;
        // The stop is checked again after the read, so a read cancelled by StopQLX4USBTransfer
        // ends as Stopped rather than as a failure.
        if (stop_requested()) return Outcome::Stopped;
        if (Timer() - first >= patience) return Outcome::Failed;
        // The pause ends early on a stop request. With a patience of 5.0 and reads that return at
        // once, this gives roughly 500 attempts.
        vsys::wait_until_clock(vsys::clock_seconds() + kRetryPause, [] { return stop_requested(); });
    }
}

bool send_exact(const std::uint8_t* bytes, std::uint32_t length)
{
    std::uint32_t sent = 0;
    // A partial write counts as a failure.
    return bulk_write(EP1_OUT.load(), bytes, length, &sent) == 1 && sent == length;
}

// Failure exit: device closed, status 200 set before anything is reported.
int fail(const char* caption, const char* text)
{
    close_usb_handle();
    VantrelStatus.store(200);
    vsys::message_box(caption, text);
    // The active flag is cleared last, after the device is closed and the message is shown. The
    // return value is always 0; failure is reported only through VantrelStatus.
    bQLX4USBActiveThread.store(0);
    return 0;
}

// Failure exit after a step that has shown its own message (and set 200 first).
int fail_reported()
{
    close_usb_handle();
    VantrelStatus.store(200);
    bQLX4USBActiveThread.store(0);
    return 0;
}

const char kRevisionAMessage[] =
    "The QLX4USB you are attempting to connect is Revision A which has a 1000 samples/sec/channel sample rate limit.\n\n"
    "If you need higher sample rates, please contact sales@vantrel.example to upgrade the board.";

void note_cpu() { cpu_seconds.store(vusb::thread_cpu_seconds()); }

}  // namespace

BlockQueue& block_queue()
{
    static BlockQueue q;
    return q;
}

// Only the listed rates are used as given, and each one divides a million exactly: 2000 gives 500
// µs. Any other rate, for example 3, falls back to 100000 µs.
std::uint32_t sampling_period_us(int sample_rate)
{
    switch (sample_rate) {
    case 1: case 2: case 4: case 5: case 20: case 25: case 40: case 50: case 100: case 200:
    case 250: case 500: case 1000: case 2000: case 4000: case 5000: case 8000: case 10000:
        return 1000000u / static_cast<std::uint32_t>(sample_rate);
    default:
        return 100000u;
    }
}

// Layout: bytes 0-3 hold the period big-endian, byte 4 the channel count, bytes 5-8 the mask
// big-endian, byte 9 the highest channel. Rate 1000 gives period 1000, so bytes 0-3 are 00 00 03
// E8.
std::array<std::uint8_t, 10> build_start_command(int sample_rate, std::uint32_t mask)
{
    std::uint32_t period = sampling_period_us(sample_rate);
    std::array<std::uint8_t, 10> c {};
    c[0] = static_cast<std::uint8_t>(period >> 24);
    c[1] = static_cast<std::uint8_t>(period >> 16);
    c[2] = static_cast<std::uint8_t>(period >> 8);
    c[3] = static_cast<std::uint8_t>(period);
    c[4] = static_cast<std::uint8_t>(channel_count(mask));
    c[5] = static_cast<std::uint8_t>(mask >> 24);
    c[6] = static_cast<std::uint8_t>(mask >> 16);
    c[7] = static_cast<std::uint8_t>(mask >> 8);
    c[8] = static_cast<std::uint8_t>(mask);
    c[9] = static_cast<std::uint8_t>(highest_channel(mask));
    return c;
}

// Example: with base 55 and level 155 the fill is 100*100/200 = 50. A base of 255 is handled apart
// so the division never uses 255 - base = 0.
std::uint8_t fifo_fill_percent(std::uint8_t error, std::uint8_t level, std::uint8_t base)
{
    if (error != 0) return 100;
    if (base == 255) return level == 255 ? 100 : 0;
    if (level <= base) return 0;
    int fill = (level - base) * 100 / (255 - base);
    return static_cast<std::uint8_t>(fill > 100 ? 100 : fill);
}

// Channel c sits little-endian at bytes 2c and 2c+1. With mask 0x5, channel 2 is written and then
// channel 0. `out` needs room for one value per set bit.
void unpack_wide_scan(const std::uint8_t* packet, std::uint32_t mask, std::int16_t* out)
{
    if (mask == 0xFFFFFFFFu) {
        // Every channel: 320,000 values a block at the top rate, without a test of the mask each.
        for (int c = 31; c >= 0; --c)
            *out++ = static_cast<std::int16_t>(static_cast<std::uint16_t>((packet[2 * c + 1] << 8) | packet[2 * c]));
        return;
    }
    for (int c = 31; c >= 0; --c) {
        if (!(mask & (1u << c))) continue;
        *out++ = static_cast<std::int16_t>(static_cast<std::uint16_t>((packet[2 * c + 1] << 8) | packet[2 * c]));
    }
}

double transfer_thread_cpu_seconds() { return cpu_seconds.load(); }

// Example: clock 1 with 320000 values gives sped 6 and per_block 640064, so by_memory is 1677 and
// 1677 blocks are kept. With 1000 values, by_memory is capped at 86400.
std::size_t queue_blocks(double clock_speed, std::size_t values)
{
    constexpr double kWallSeconds = 4.0;
    const double sped = std::ceil(kWallSeconds * std::max(clock_speed, 1.0)) + 2;
    // Each buffer costs its samples and its bookkeeping.
    const std::size_t per_block = values * sizeof(std::int16_t) + 64;
    const std::size_t by_memory = std::min(kMostQueueBlocks, kQueueBytes / per_block);
    return std::max({kQueueBlocks, static_cast<std::size_t>(sped), by_memory});
}

void inject_transfer_buffer_failure() { fail_transfer_buffer.store(true); }

}  // namespace vboard

using namespace vboard;

int UsbTransferThread(void* data)
{
    // The parameters are copied first, so the thread never reads the slot again.
    const TransferParams params = *static_cast<const TransferParams*>(data);
    bQLX4USBActiveThread.store(1);
    set_failure_status(&VantrelStatus);
    const int rate = params.sample_rate;
    const std::uint32_t mask = params.mask;
    const int n = channel_count(mask);
    // Above 1000 samples/s the board takes the other firmware and sends one 64-byte packet per
    // scan. It also needs bcd of at least 3 and a USB 2.0 port.
    const bool high = rate > 1000;

    std::uint16_t bcd = 0;
    if (!connect_board(&bcd)) return fail_reported();
    if (bcd == 1) return fail("QLX4USB Error", kCpldMessage);
    if (bcd < 3 && high) return fail("Vantrel Sample Rate Error", kRevisionAMessage);
    if (downloadFirmware(high ? "qlx4hiusb.hex" : "qlx4usb.hex") == 0) return fail_reported();

    // One 64-byte buffer is reused for the start command, the flush reply, each status read and
    // the final send.
    std::uint8_t command[64] = {};
    auto start = build_start_command(rate, mask);
    std::memcpy(command, start.data(), start.size());
    if (!send_exact(command, 10)) return fail("Error", "Cannot send USB data.");

    // One block holds `rate` scans. A high rate of 2000 gives 2000*64 = 128000 bytes; a rate of
    // 100 with 4 channels gives 100*4*2 = 800 bytes.
    const std::size_t block_size = high ? static_cast<std::size_t>(rate) * 64
                                        : static_cast<std::size_t>(rate) * static_cast<std::size_t>(n) * 2;
    std::vector<std::uint8_t> transfer;
    try {
        if (fail_transfer_buffer.exchange(false)) throw std::bad_alloc();
        transfer.resize(block_size);
    } catch (const std::bad_alloc&) {
        return fail("Error", "Out of memory.");
    }

    daq_block_error.store(0);
    std::uint32_t moved = 0;
    // If the flush read is Stopped, neither check below runs. If it is Done, bit 7 of byte 10
    // marks a USB 2.0 port, and byte 11 becomes the FIFO base for fifo_fill_percent.
    Outcome outcome = read_with_retry(EP6_IN.load(), command, 64, 1, 5.0, &moved);
    if (outcome == Outcome::Failed) return fail("Error", "Cannot receive USB buffer flush.");
    if (outcome == Outcome::Done) {
        if (high && !(command[10] & 0x80))
            return fail("USB Error",
                        "The USB port that the QLX4USB is connected to is not USB 2.0 compliant.  Since USB 2.0 is "
                        "required for sample rates greater than 1000 samples/sec/channel, please reduce the sample "
                        "rate or find a USB 2.0 port.");
    }
    const std::uint8_t base = command[11];
    daq_scan_time.store(0);
    daq_block_error.store(0);
    const std::uint32_t largest = high ? 512 : 0xFE00;
    const std::size_t values = static_cast<std::size_t>(rate) * static_cast<std::size_t>(n);
    BlockQueue& queue = block_queue();

    while (!stop_requested()) {
        std::int16_t* out = queue.fill_buffer();
        // The queue's buffer must hold rate*n values, the whole block.
        if (out == nullptr || queue.values_per_block() < values) return fail("Error", "Out of memory.");
        std::size_t received = 0;
        std::size_t packets_done = 0;
        while (received < block_size && !stop_requested()) {
            // At high rate 2000, a block of 128000 bytes takes 250 requests of 512 bytes.
            auto request = static_cast<std::uint32_t>(std::min<std::size_t>(block_size - received, largest));
            outcome = read_with_retry(EP6_IN.load(), transfer.data() + received, request, 1, 5.0, &moved);
            if (outcome == Outcome::Failed) return fail("Error", "Cannot receive USB data block.");
            if (outcome == Outcome::Stopped) break;
            // Clamping to `request` keeps `received` at or below block_size.
            received += std::min<std::size_t>(moved, request);
            if (high) {
                // Each 64-byte packet is unpacked once all its bytes have arrived. packets_done
                // carries across reads, so a packet split between two reads is still unpacked,
                // exactly once.
                for (; (packets_done + 1) * 64 <= received; ++packets_done)
                    unpack_wide_scan(transfer.data() + packets_done * 64, mask,
                                     out + packets_done * static_cast<std::size_t>(n));
            }
        }
        // A block cut short by a stop is never published.
        if (stop_requested()) break;
        // Status is exactly two bytes: the error byte and the FIFO level.
        outcome = read_with_retry(EP1_IN.load(), command, 2, 2, 2.0, &moved);
        if (outcome == Outcome::Failed) return fail("Error", "Cannot receive USB status.");
        if (outcome == Outcome::Stopped) break;
        std::uint8_t error = command[0];
        std::uint8_t fill = fifo_fill_percent(command[0], command[1], base);
        daq_block_error.store(error);
        daq_scan_time.store(fill);
        // At low rates the block bytes are copied as they are; values*2 equals block_size.
        if (!high) std::memcpy(out, transfer.data(), values * 2);
        queue.publish(error, fill);
        note_cpu();
    }

    // Normal end: the board stops, the device closes.
    if (hUSB.load() != vusb::kInvalidHandle && !send_exact(command, 8)) return fail("Error", "Cannot send USB data.");
    close_usb_handle();
    note_cpu();
    bQLX4USBActiveThread.store(0);
    return 0;
}

int StartQLX4USBTransfer(const TransferParams& params)
{
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    // A thread that ended on its own still blocks a new start until StopQLX4USBTransfer has joined
    // it.
    if (s.id >= 0) {
        // The previous thread must be joined (by a stop) before another may start.
        VantrelStatus.store(200);
        vsys::message_box("Error", "Cannot start data collection while the previous transfer is still running.");
        return 200;
    }
    s.params = params;
    // Clearing the flag first keeps the previous stop request from ending the new thread at once.
    bQLX4USBStop.store(0);
    bQLX4USBActiveThread.store(1);  // set before the thread runs, so a stop right away still waits for it
    int id = -1;
    if (CmtScheduleThreadPoolFunctionAdv(UsbTransferThread, &s.params, THREAD_PRIORITY_HIGHEST, &id) != 0) {
        bQLX4USBActiveThread.store(0);
        VantrelStatus.store(200);
        vsys::message_box("Error", "Cannot start the USB transfer thread.");
        return 200;
    }
    s.id = id;
    return 0;
}

void StopQLX4USBTransfer()
{
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    // The flag is set before reads are cancelled, so the cancelled read is seen as Stopped. It is
    // set even when no thread exists.
    bQLX4USBStop.store(1);
    if (s.id < 0) return;
    vusb::usb_cancel_reads(hUSB.load());
    CmtWaitForThreadPoolFunctionCompletion(s.id);
    s.id = -1;
    bQLX4USBActiveThread.store(0);
}

// This is true from a successful start until StopQLX4USBTransfer, not only while the thread runs.
bool transfer_thread_alive()
{
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    return s.id >= 0;
}

void GetVantrelDaqError(std::uint8_t* error, char* fill)
{
    *error = daq_block_error.load();
    *fill = static_cast<char>(daq_scan_time.load());
}
