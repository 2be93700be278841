// One page's outgoing queue: bounds per page and over all pages, paced strip frames, memory given back after bursts.
#include "platform/web/page_outbox.h"

#include <algorithm>

#include "platform/sys/heap.h"

namespace vweb {

namespace {

// A page that falls this far behind is dropped; it reconnects and starts from a fresh snapshot.
constexpr std::size_t kMaxQueuedBytes = 8u << 20;
// What all pages may have waiting in all: beyond it, a page holding more than its share is dropped.
constexpr std::size_t kMaxQueuedBytesInAll = 64u << 20;
constexpr std::size_t kQueuedShare = 2u << 20;
// A message waiting costs more than its text: its queue entry, the shared string's block.
constexpr std::size_t kQueuedEntryCost = 128;
// While this much waits for a page, its own messages are not read: a page that
// never reads its answers cannot make the server pile them up.
constexpr std::size_t kReadPauseBytes = 1u << 20;
// Memory held by a burst of queued messages beyond this is given back once they drain.
constexpr std::size_t kTrimAfterBytes = 1u << 20;

std::size_t cost(const std::string& message) { return message.size() + kQueuedEntryCost; }

}  // namespace

PageOutbox::~PageOutbox() { close(); }

void PageOutbox::drop_queue()
{
    queued_in_all_ -= queued_bytes_;
    queued_bytes_ = 0;
    out_.clear();
    out_.shrink_to_fit();
}

void PageOutbox::push(std::shared_ptr<const std::string> message, bool binary)
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || overflow_) return;
        const std::size_t c = cost(*message);
        queued_bytes_ += c;
        const std::size_t all = queued_in_all_ += c;
        if (queued_bytes_ > kMaxQueuedBytes || (all > kMaxQueuedBytesInAll && queued_bytes_ > kQueuedShare)) {
            overflow_ = true;
            drop_queue();
            wake = true;
        } else {
            out_.push_back({std::move(message), binary});
            wake = std::exchange(writer_idle_, false);
        }
    }
    if (wake) wake_();
}

void PageOutbox::offer_strip(int panel, int ctrl, std::int64_t first_scan, std::int64_t end_scan, int bucket,
                             std::int64_t keep, const std::vector<ThinnedTrace>& traces)
{
    std::vector<std::string> frames;
    {
        std::lock_guard lock(mutex_);
        pacer_.add(panel, ctrl, first_scan, end_scan, bucket, keep, traces);
        if (!frame_wanted_) return;
        frames = pacer_.take();
        frame_wanted_ = false;
    }
    for (auto& f : frames) push(std::make_shared<const std::string>(std::move(f)), true);
}

void PageOutbox::frame_drawn()
{
    std::vector<std::string> frames;
    {
        std::lock_guard lock(mutex_);
        if (pacer_.empty()) {
            frame_wanted_ = true;
            return;
        }
        frames = pacer_.take();
    }
    for (auto& f : frames) push(std::make_shared<const std::string>(std::move(f)), true);
}

void PageOutbox::forget_strips(int panel, int ctrl)
{
    std::lock_guard lock(mutex_);
    pacer_.forget(panel, ctrl);
}

std::optional<PageOutbox::Message> PageOutbox::next()
{
    std::lock_guard lock(mutex_);
    if (out_.empty() || closed_ || overflow_) {
        writer_idle_ = true;
        return std::nullopt;
    }
    Message m = std::move(out_.front());
    out_.pop_front();
    const std::size_t c = cost(*m.data);
    peak_bytes_ = std::max(peak_bytes_, queued_bytes_);
    queued_bytes_ -= c;
    queued_in_all_ -= c;
    if (out_.empty()) {
        // A burst drained: its memory goes back to the system, not only to the heap.
        if (peak_bytes_ > kTrimAfterBytes) vsys::give_back_heap_now();
        peak_bytes_ = 0;
        out_.shrink_to_fit();
    }
    return m;
}

bool PageOutbox::backed_up() const
{
    std::lock_guard lock(mutex_);
    return queued_bytes_ > kReadPauseBytes && !closed_ && !overflow_;
}

bool PageOutbox::overflowed() const
{
    std::lock_guard lock(mutex_);
    return overflow_;
}

void PageOutbox::close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    drop_queue();
    pacer_.forget(-1, -1);
}

}  // namespace vweb
