// Whether the kept rows' writers' turn is free while the next popup waits for the user.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/owed_log.h"
#include "tests/support/headless.h"

namespace vtest {

// Holds the next popup open and looks at the owed-rows log's writers' turn once it is, then answers it (button 1) as
// the user would.
class WritersTurnAtNextPopup {
public:
    WritersTurnAtNextPopup(vui::Headless& ui, std::string dir) : ui_(ui), dir_(std::move(dir)), shown_(ui.popups().size())
    {
        // A pump after this helper is gone finds it so and does nothing.
        look_ = [this, alive = alive_] {
            if (!*alive) return;
            if (ui_.popups().size() == shown_) return ui_.after_pumps(1, look_);
            free_ = OwedWriterLock(dir_).holds() ? 1 : 0;
            ui_.answer_open(1);
        };
        ui_.hold_next_popup();
        ui_.after_pumps(1, look_);
    }
    ~WritersTurnAtNextPopup() { *alive_ = false; }
    WritersTurnAtNextPopup(const WritersTurnAtNextPopup&) = delete;
    WritersTurnAtNextPopup& operator=(const WritersTurnAtNextPopup&) = delete;

    // 1: the turn was free while the popup was open, 0: it was held, -1: no popup was open yet.
    int free() const { return free_; }

private:
    vui::Headless& ui_;
    std::string dir_;
    std::size_t shown_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::function<void()> look_;
    int free_ = -1;
};

}  // namespace vtest
