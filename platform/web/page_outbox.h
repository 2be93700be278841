// What waits to go out to one page: its answers and changes, bounded, and its strip data paced to its frames.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/thinning.h"

namespace vweb {

class PageOutbox {
public:
    struct Message {
        std::shared_ptr<const std::string> data;
        bool binary = false;  // strip frames; everything else is JSON text
    };

    // `queued_in_all`: what every page has waiting, shared by the server. `wake` is called (on the pushing
    // thread, outside the lock) when a message arrives for a writer that had nothing to do, or the page overflows.
    PageOutbox(std::atomic<std::size_t>& queued_in_all, std::function<void()> wake)
        : queued_in_all_(queued_in_all), wake_(std::move(wake)) {}
    ~PageOutbox();

    // Any thread. A page that falls too far behind overflows: what waits is dropped and nothing more is taken.
    void push(std::shared_ptr<const std::string> message, bool binary = false);
    // A thinned strip block: queued at once when the page asked for a frame, else held with what waits.
    void offer_strip(int panel, int ctrl, std::int64_t first_scan, std::int64_t end_scan, int bucket, std::int64_t keep,
                     const std::vector<ThinnedTrace>& traces);
    // The page drew a frame: what waits goes out now, else the next block does.
    void frame_drawn();
    // Strip data held for a chart that is cleared or gone is never sent after it.
    void forget_strips(int panel, int ctrl);

    // The writer's side. The next message, or nothing (the writer is then idle until woken).
    std::optional<Message> next();
    // Whether so much waits that the page's own messages should not be read meanwhile.
    bool backed_up() const;
    bool overflowed() const;
    // Drops what waits and takes nothing more.
    void close();

private:
    void drop_queue();  // with `mutex_` held

    std::atomic<std::size_t>& queued_in_all_;
    std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::deque<Message> out_;
    std::size_t queued_bytes_ = 0;
    std::size_t peak_bytes_ = 0;  // queued at most since the queue was last empty
    bool overflow_ = false;
    bool closed_ = false;
    bool writer_idle_ = true;
    StripPacer pacer_;
    bool frame_wanted_ = true;
};

}  // namespace vweb
