// Pacing of the replay: play buttons, waits cut short by user events, the rewind history file and the pause.
#include "playback/pacing.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "core/globals.h"
#include "core/text_utils.h"
#include "panels/s_chart.h"
#include "platform/sys/clock.h"
#include "platform/sys/format.h"
#include "platform/ui/ui_loop.h"
#include "platform/ui/userint.h"
#include "playback/playback.h"

// Handles of the five play buttons on sc_handle; 0 while they do not exist, which value_of and
// play_buttons both treat as no button.
int l_button = 0, l1_button = 0, r1_button = 0, r_button = 0, f_button = 0;

namespace {

// Reads a control's integer value; a handle of 0 or below gives 0 without asking the library, so
// buttons already discarded read as off.
int value_of(int ctrl)
{
    int v = 0;
    if (ctrl > 0) GetCtrlVal(sc_handle, ctrl, &v);
    return v;
}

// Lets one pending user event through without waiting; true when one came.
bool poll_event()
{
    int panel = 0, ctrl = 0;
    return GetUserEvent(0, &panel, &ctrl) != 0;
}

// One turn of a wait for the user: pending events, else a short sleep.
void idle_poll()
{
    // Sleeps only when nothing was pending, so a burst of events is drained without delay.
    if (!poll_event()) vsys::sleep_seconds(0.01);
}

// Waits up to `seconds` from the block's start, cut short by any user event.
void wait_from(double start, double seconds)
{
    // Time is counted from `start`, not from the call, so reading and drawing the block use up
    // part of the wait: with start at 10.0 s, seconds 0.5 and the call at 10.3 s, at most 0.2 s is
    // left.
    while (vsys::clock_seconds() - start < seconds) {
        if (poll_event()) return;
        // Never a sleep too short to move the clock on.
        const double left = seconds - (vsys::clock_seconds() - start);
        // Sleeps are capped at 0.01 s so events are checked every 10 ms; with 0.004 s left it
        // sleeps 0.004 s, and with less than 0.001 s left it sleeps 0.001 s.
        vsys::sleep_seconds(std::min(0.01, std::max(left, 0.001)));
    }
}

void write_labels(int run, const RunRecord& record, int wafer)
{
    const std::string label = trace_label(run, record);
    SetCtrlVal(sc_handle, SCHART_TRACE_ID, label);
    SetCtrlVal(sc_handle, SCHART_PLAY_RUN, label);
    SetCtrlVal(sc_handle, SCHART_WAFER, run < 0 ? std::string() : vsys::strprintf("# %i", wafer));
}

// Makes the block buffers fit a block of `layout`.
void fit_buffers(PlaybackState& s, const BlockLayout& layout)
{
    // s.shown records the layout the buffers now match; strip_after_block takes its timings from
    // it, not from s.layout. On a failed allocation EXIT_NOW runs and the bad_alloc is passed on
    // to the caller.
    try {
        s.shown = layout;
        s.raw.resize(layout.values());
        s.scaled.resize(layout.values());
    } catch (const std::bad_alloc&) {
        EXIT_NOW("NULL pointer returned");
        throw;
    }
}

// The file is closed before it is deleted; a failed deletion is ignored.
void drop_history(PlaybackState& s)
{
    s.history.reset();
    (void)vsys::delete_file_if_present(history_path());
}

}  // namespace

std::string history_path() { return vsys::path_join(vt_dir, "tmp.bin"); }

void create_play_buttons(PlaybackState& s)
{
    // Buttons sit in a row under the strip chart, each a third of the pause button wide, at
    // offsets -2 to 2 widths from the chart's centre: a chart at left 100 and width 400, with a
    // pause button 90 wide, gives w 30 and lefts 240, 270, 300, 330 and 360.
    int left = 0, width = 0, top = 0, height = 0, pause_width = 0, pause_height = 0;
    GetCtrlAttribute(sc_handle, SCHART_STRIP, ATTR_LEFT, &left);
    GetCtrlAttribute(sc_handle, SCHART_STRIP, ATTR_WIDTH, &width);
    GetCtrlAttribute(sc_handle, SCHART_STRIP, ATTR_TOP, &top);
    GetCtrlAttribute(sc_handle, SCHART_STRIP, ATTR_HEIGHT, &height);
    GetCtrlAttribute(sc_handle, SCHART_PAUSE, ATTR_WIDTH, &pause_width);
    GetCtrlAttribute(sc_handle, SCHART_PAUSE, ATTR_HEIGHT, &pause_height);
    const int centre = left + width / 2, w = pause_width / 3, y = top + height;
    struct ButtonPlace {
        int* handle;
        int offset;
        const char* icon;
    };
    const ButtonPlace places[] = {{&l_button, -2, "left.ico"},
                          {&l1_button, -1, "left1.ico"},
                          {&r1_button, 0, "right1.ico"},
                          {&r_button, 1, "right.ico"},
                          {&f_button, 2, "fforward.ico"}};
    for (const ButtonPlace& b : places) {
        *b.handle = NewCtrl(sc_handle, CTRL_PICTURE_BUTTON, "", y, centre + b.offset * w);
        SetCtrlAttribute(sc_handle, *b.handle, ATTR_WIDTH, w);
        SetCtrlAttribute(sc_handle, *b.handle, ATTR_HEIGHT, pause_height);
        SetCtrlAttribute(sc_handle, *b.handle, ATTR_IMAGE_FILE, b.icon);
        InstallCtrlCallback(sc_handle, *b.handle, play_buttons, nullptr);
    }
    (void)vsys::delete_file_if_present(history_path());
    // Any leftover file is deleted first, so the history starts empty; "wb+" allows both appending
    // records and reading them back.
    s.history = vsys::File::open(history_path(), "wb+");
    // There is nothing to step back to yet, and r_button set on starts continuous play.
    SetCtrlAttribute(sc_handle, l_button, ATTR_DIMMED, 1);
    SetCtrlVal(sc_handle, r_button, 1);
    s.play_value = s.back_value = s.ff_value = 0;
    s.replay_count = 0;
}

void discard_play_buttons(PlaybackState& s)
{
    // Handles go back to 0 so later reads and callbacks ignore these buttons.
    for (int* b : {&f_button, &l_button, &r_button, &l1_button, &r1_button}) {
        if (*b > 0) DiscardCtrl(sc_handle, *b);
        *b = 0;
    }
    drop_history(s);
}

bool next_strip_block(PlaybackState& s, std::FILE* trace)
{
    // The history's file position is the replay cursor. Each record is a 20-byte head whose first
    // two int32 are run and wafer, then the block's int16 values, then an int32 link holding the
    // offset where the record starts, so stepping back can find a record's start from its end.
    std::FILE* h = s.history.get();
    std::int32_t head[5];
    const long at = std::ftell(h);
    if (std::fread(head, 1, sizeof head, h) == sizeof head) {
        // A block shown before, brought back after a step back.
        const int run = head[0], wafer = head[1];
        const RunRecord record = look_up_run(hdbc, run);
        // While several records are redrawn after a step back, only the last one (replay_count 1)
        // writes the labels.
        if (s.replay_count <= 1) write_labels(run, record, wafer);
        fit_buffers(s, run == s.record.run ? s.layout : layout_of(record));
        std::int32_t link = 0;
        // The link is read only to move the cursor past the record.
        return std::fread(s.raw.data(), sizeof(std::int16_t), s.raw.size(), h) == s.raw.size() &&
               std::fread(&link, 1, sizeof link, h) == sizeof link;
    }
    // A short read at the end of the history leaves the EOF flag set and the position moved; both
    // are reset before the trace is read.
    std::clearerr(h);
    std::fseek(h, at, SEEK_SET);
    if (s.replay_count <= 1) write_labels(s.item_run, s.record, s.wafer);
    fit_buffers(s, s.layout);
    // The trace holds each block as its values followed by a trailer; a short read of either ends
    // the replay of this trace.
    if (std::fread(s.raw.data(), sizeof(std::int16_t), s.raw.size(), trace) != s.raw.size()) return false;
    if (std::fread(s.trailer.data(), 1, s.trailer.size(), trace) != s.trailer.size()) return false;
    // end is where the new record will start; -1 when the seek fails.
    const long end = s.history.seek(0, SEEK_END) ? s.history.tell() : -1;
    // A negative item number is stored as it stands, otherwise the record's run, which the replay
    // branch compares with s.record.run.
    std::int32_t ids[2] = {s.item_run < 0 ? s.item_run : s.record.run, s.wafer};
    unsigned char record_head[20];
    // The head is the trailer's first 20 bytes with the first eight replaced by run and wafer, so
    // the trailer must hold at least 20 bytes.
    std::memcpy(record_head, s.trailer.data(), sizeof record_head);
    std::memcpy(record_head, ids, sizeof ids);
    const std::int32_t link = static_cast<std::int32_t>(end);
    const bool kept = end >= 0 && s.history.write(record_head, sizeof record_head) &&
                      s.history.write(s.raw.data(), s.raw.size() * sizeof(std::int16_t)) &&
                      s.history.write(&link, sizeof link) && s.history.flush();
    // A history that cannot grow is dropped: the block is still shown, stepping back is no longer offered.
    if (!kept) {
        drop_history(s);
        // Both back buttons are switched off and dimmed.
        for (int b : {l_button, l1_button}) {
            SetCtrlVal(sc_handle, b, 0);
            SetCtrlAttribute(sc_handle, b, ATTR_DIMMED, 1);
        }
    }
    // The block was read from the trace, so it is shown whether or not it was kept.
    return true;
}

namespace {

void strip_after_block(PlaybackState& s)
{
    // replay_count is the number of records still to be redrawn after a step back; axis labels,
    // button states and waits are left alone until it reaches 0.
    if (s.replay_count > 0) --s.replay_count;
    if (s.replay_count == 0) {
        const BlockLayout& l = s.shown;
        // A screen of 600 points at 10 per second lasts 60 s; without a rate index the points are
        // counted as blocks.
        s.seconds_per_screen = l.rate_index > 0 ? s.points_per_screen / l.rate
                                                : s.points_per_screen * l.seconds_per_block();
        // Under one second per screen, for example 300 points at 500 per second, the screen is
        // widened to one second of points, with at least 2 points for the chart control.
        if (s.seconds_per_screen < 1) {
            s.points_per_screen = l.rate;
            SetCtrlAttribute(sc_handle, SCHART_STRIP, ATTR_POINTS_PER_SCREEN, std::max(l.rate, 2));
            s.seconds_per_screen = 1;
        }
        // Until a screen is full the labels read 0 to its length; after that they follow the data:
        // 60 s per screen at 75 s elapsed gives 15 to 75.
        const bool scrolled = s.elapsed > s.seconds_per_screen;
        SetCtrlVal(sc_handle, SCHART_X_START, vsys::strprintf("%d", scrolled ? s.elapsed - s.seconds_per_screen : 0));
        SetCtrlVal(sc_handle, SCHART_X_END, vsys::strprintf("%d", scrolled ? s.elapsed : s.seconds_per_screen));
        const bool can_go_back = scrolled && s.history;
        // Only a change is passed on: the buttons stay put under the user's pointer.
        for (int b : {l_button, l1_button}) {
            int dimmed = 0;
            GetCtrlAttribute(sc_handle, b, ATTR_DIMMED, &dimmed);
            if (dimmed == (can_go_back ? 0 : 1)) continue;
            // A dimmed button is also switched off, so it cannot stay pressed.
            if (!can_go_back) SetCtrlVal(sc_handle, b, 0);
            SetCtrlAttribute(sc_handle, b, ATTR_DIMMED, can_go_back ? 0 : 1);
        }
    }
    // Stepping back and continuous play pause 0.5 s per block; with neither set the wait is 0.01
    // s; records being redrawn after a step back are not waited for.
    double wait = 0.0;
    if (s.back_value && s.replay_count == 0)
        wait = 0.5;
    else if (s.play_value)
        wait = 0.5;
    else if (!s.back_value)
        wait = 0.01;
    if (wait > 0) wait_from(s.block_start, wait);

    // One pending event is let through so a click just made is applied before the buttons are
    // read.
    poll_event();
    int toggle = value_of(SCHART_PLAY);
    auto read_buttons = [&] {
        toggle = value_of(SCHART_PLAY);
        s.ff_value = value_of(f_button);
        s.play_value = value_of(r_button);
        s.back_value = value_of(l_button);
    };
    read_buttons();
    // A stop request ends a replay that waits for a button: nobody may be there to click.
    while (toggle && !s.ff_value && !s.play_value && !s.back_value && s.replay_count == 0) {
        if (vui::quit_requested()) {
            s.stop_all = true;
            return;
        }
        idle_poll();
        read_buttons();
        // With no mode button set the single-step buttons are read; each is switched off again, so
        // one click moves exactly one block.
        if (!s.ff_value && !s.play_value && !s.back_value) {
            s.play_value = value_of(r1_button);
            s.back_value = value_of(l1_button);
            if (s.play_value) SetCtrlVal(sc_handle, r1_button, 0);
            if (s.back_value) SetCtrlVal(sc_handle, l1_button, 0);
        }
    }
    // Stepping back walks the link chain from the cursor, at most seconds_per_screen + 1 records,
    // and the block loop then redraws all but one of them: with 3 s per screen and the cursor
    // after record 10, the cursor moves to record 7's start, records 7 to 9 are redrawn without
    // waits, and the screen ends one block earlier than before.
    if (s.back_value && s.replay_count == 0 && s.history) {
        ClearStripChart(sc_handle, SCHART_STRIP);
        std::FILE* h = s.history.get();
        int moved = 0;
        for (int i = 0; i <= s.seconds_per_screen; ++i) {
            const long here = std::ftell(h);
            // Never before the first record.
            if (here < static_cast<long>(sizeof(std::int32_t))) break;
            std::int32_t link = -1;
            if (std::fseek(h, here - static_cast<long>(sizeof link), SEEK_SET) != 0 ||
                std::fread(&link, 1, sizeof link, h) != sizeof link || link < 0 || link >= here ||
                std::fseek(h, link, SEEK_SET) != 0) {
                std::fseek(h, here, SEEK_SET);
                break;
            }
            // elapsed goes down by one block's seconds per record passed, never below 0.
            s.elapsed = std::max(0, s.elapsed - s.shown.seconds_per_block());
            ++moved;
        }
        s.replay_count = std::max(moved - 1, 0);
        // The records that follow are read again by the block loop; nothing to redraw counts as one step.
        if (moved == 0) s.back_value = 0;
    }
}

}  // namespace

// Outside strip output, or when no block was read, only the pause is honoured: the wait lasts
// while both play and pause are on.
void after_block(PlaybackState& s, bool block_read)
{
    if (s.output == OUT_STRIP && block_read) {
        strip_after_block(s);
        return;
    }
    poll_event();
    int toggle = value_of(SCHART_PLAY), pause = value_of(SCHART_PAUSE);
    while (toggle && pause) {
        if (vui::quit_requested()) {
            s.stop_all = true;
            return;
        }
        idle_poll();
        toggle = value_of(SCHART_PLAY);
        pause = value_of(SCHART_PAUSE);
    }
}

// The five buttons act as a radio group: the one just switched on turns the other four off;
// switching one off leaves the rest as they are. Controls outside the group, and handles of 0
// before the buttons exist, are ignored.
int play_buttons(int, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    const int group[] = {l_button, l1_button, r1_button, r_button, f_button};
    if (std::find(std::begin(group), std::end(group), control) == std::end(group) || control <= 0) return 0;
    if (!value_of(control)) return 0;
    for (int b : group)
        if (b != control && b > 0) SetCtrlVal(sc_handle, b, 0);
    return 0;
}
