// Opening and OK of the channel setup dialog; turning off a watched channel switches its trigger off.
#include "setup/channel_setup.h"

#include <optional>
#include <string>

#include "core/config_store.h"
#include "core/db_statement.h"
#include "core/globals.h"
#include "core/panel_framework.h"
#include "core/read_failures.h"
#include "core/text_utils.h"
#include "panels/card_004.h"
#include "platform/sys/format.h"
#include "platform/ui/userint.h"
#include "setup/setup_files.h"
#include "setup/setup_seams.h"

// Handle of the SUB panel inside the dialog; -1 while no dialog is open.
int channel_setup_panel = -1;

namespace {

// Handle of the outer CHAN panel that holds SUB.
int frame_panel = -1;

// The control of channel n (1..32) is the first control of its kind plus n-1, so each kind's ids
// must be consecutive; for example, name_ctrl(3) is SUB_NAME_1 + 2.
int name_ctrl(int n) { return SUB_NAME_1 - 1 + n; }
int colour_ctrl(int n) { return SUB_COLOUR_1 - 1 + n; }
int enable_ctrl(int n) { return SUB_ON_1 - 1 + n; }
int kind_ctrl(int n) { return SUB_KIND_1 - 1 + n; }
int slope_ctrl(int n) { return SUB_SLOPE_1 - 1 + n; }
int inter_ctrl(int n) { return SUB_INTERCEPT_1 - 1 + n; }

// Channel n is on when bit n-1 is set; for example, channel 5 is bit 4. Numbers outside 1..32,
// such as 0, count as off.
bool enabled(int channel) { return channel >= 1 && channel <= 32 && (VantrelChannelStatusBits >> (channel - 1)) & 1u; }

// Both panels are discarded and both handles reset to -1, so a later open sees that no dialog is
// showing.
void close_dialog()
{
    DiscardMyPanel(&channel_setup_panel);
    DiscardMyPanel(&frame_panel);
    channel_setup_panel = frame_panel = -1;
}

// What the dialog shows of the stored display settings and channel names.
struct Shown {
    double low = 0.0, high = 0.0;
    // Indexed by channel number 1..32; entry 0 is unused.
    int colour[33] = {};
    std::string name[33];
};

// Nothing when a table could not be read: told once, and read no further (each read would wait for it again). The
// dialog's OK writes back what it shows, which is then not what is stored.
std::optional<Shown> read_shown()
{
    // A read counts as failed when the failed_reads counter has moved since this call began.
    const unsigned long failed_before = failed_reads();
    const auto failed = [&] { return failed_reads() != failed_before; };
    Shown s;
    s.low = get_put_number(DISPLAY_Y_MIN, AXIS_OF_STRIP_CHART, NUMBER_T_READ, 0.0);
    if (failed()) return std::nullopt;
    s.high = get_put_number(DISPLAY_Y_MAX, AXIS_OF_STRIP_CHART, NUMBER_T_READ, 0.0);
    if (failed()) return std::nullopt;
    for (int n = 1; n <= 32; ++n) {
        s.colour[n] = round_to_int(get_put_number(DISPLAY_TRACE_COLOUR, static_cast<short>(n), NUMBER_T_READ, 0.0));
        if (failed()) return std::nullopt;
        char name[33];
        if (!read_tag(TAG_CHANNEL_NAME, n, name)) return std::nullopt;
        // A name stored as "NA" is shown as "A" followed by the channel number, for example "A7".
        if (std::string(name) == "NA") vsys::format_into(name, sizeof name, "A%i", n);
        s.name[n] = name;
    }
    return s;
}

}  // namespace

void display_channel_setup(int, int, void*, int)
{
    // Processes below 3 and above 9000 cannot be edited.
    if (recipe_num < 3 || recipe_num > 9000) {
        MessagePopup("Setup Error", "This process is write protected.  Before you edit, you must use SAVE AS... to "
                                    "save a new process (see FILE menu).");
        return;
    }
    saveAllAndExport(0);
    // A dialog that is already open is closed before a new one is loaded.
    if (frame_panel > 0) close_dialog();
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    const std::optional<Shown> shown = read_shown();
    if (!shown) {
        SetMouseCursor(VAL_DEFAULT_CURSOR);
        return;
    }
    frame_panel = LoadPanel(0, "card_004.uir", CHAN);
    // SUB is loaded into the frame only when the frame itself loaded.
    channel_setup_panel = frame_panel > 0 ? LoadPanel(frame_panel, "card_004.uir", SUB) : -1;
    if (frame_panel <= 0 || channel_setup_panel <= 0) {
        close_dialog();
        SetMouseCursor(VAL_DEFAULT_CURSOR);
        MessagePopup("Setup Error", "The channel setup panel cannot be loaded.");
        return;
    }
    double low = shown->low, high = shown->high;
    // A stored range that does not increase, including one with NaN, falls back to -11..11.
    if (!(low < high)) low = -11.0, high = 11.0;
    SetCtrlVal(frame_panel, CHAN_YMIN, low);
    SetCtrlVal(frame_panel, CHAN_YMAX, high);
    const int p = channel_setup_panel;
    for (int n = 1; n <= 32; ++n) {
        ClearListCtrl(p, kind_ctrl(n));
        // The list values 21, 22, 2, 1 and 0 are the kind codes kept in channel_type.
        InsertListItem(p, kind_ctrl(n), -1, "QL-TC-J", 21);
        InsertListItem(p, kind_ctrl(n), -1, "QL-TC-K", 22);
        InsertListItem(p, kind_ctrl(n), -1, "Valve", 2);
        InsertListItem(p, kind_ctrl(n), -1, "Step", 1);
        InsertListItem(p, kind_ctrl(n), -1, "Static", 0);
        const int colour = shown->colour[n];
        SetCtrlVal(p, name_ctrl(n), shown->name[n]);
        // The name's text colour carries the lower 24 bits of the trace colour; OK reads the
        // colour back from this attribute.
        SetCtrlAttribute(p, name_ctrl(n), ATTR_TEXT_COLOR, colour & 0xFFFFFF);
        SetCtrlVal(p, colour_ctrl(n), colour);
        SetCtrlVal(p, enable_ctrl(n), enabled(n) ? 1 : 0);
        // A stored KIND_TC is changed to KIND_PLAIN in channel_type itself, as OK also does.
        if (channel_type[n] == KIND_TC) channel_type[n] = KIND_PLAIN;
        SetCtrlVal(p, kind_ctrl(n), static_cast<int>(channel_type[n]));
        SetCtrlVal(p, slope_ctrl(n), channel_slope[n]);
        SetCtrlVal(p, inter_ctrl(n), channel_inter[n]);
    }
    // The frame is installed as a popup, so it stays modal until close_dialog runs.
    InstallPopup(frame_panel);
    DisplayPanel(channel_setup_panel);
    SetMouseCursor(VAL_DEFAULT_CURSOR);
}

int get_channel_setup(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    double low = 0.0, high = 0.0;
    GetCtrlVal(panel, CHAN_YMIN, &low);
    GetCtrlVal(panel, CHAN_YMAX, &high);
    // The maximum must exceed the minimum by at least 0.000001.
    if (high - low < 0.000001) {
        MessagePopup("Y Axis Error", "The maximum must be greater than the minimum");
        return 1;
    }
    setup_seams().SetStripChartY(low, high, 0);
    get_put_number(DISPLAY_Y_MIN, AXIS_OF_STRIP_CHART, NUMBER_T_WRITE, low);
    get_put_number(DISPLAY_Y_MAX, AXIS_OF_STRIP_CHART, NUMBER_T_WRITE, high);
    const int p = channel_setup_panel;
    for (int n = 1; n <= 32; ++n) {
        int colour = 0;
        GetCtrlAttribute(p, name_ctrl(n), ATTR_TEXT_COLOR, &colour);
        // The stored value is the text colour OR'd with the channel number; for example, 0xFF0000
        // for channel 3 is stored as 0xFF0003.
        get_put_number(DISPLAY_TRACE_COLOUR, static_cast<short>(n), NUMBER_T_WRITE, static_cast<double>(colour | n));
    }
    // Names, switches, kinds, slopes and intercepts are taken only while FLAG_PENDING_CHANGES is
    // set; otherwise only the range and colours are written.
    if (Flags & FLAG_PENDING_CHANGES) {
        // The status bits and count are rebuilt from the dialog's enable switches.
        VantrelChannelStatusBits = 0;
        saved_channels = 0;
        int last = 0;
        for (int n = 1; n <= 32; ++n) {
            std::string text;
            GetCtrlVal(p, name_ctrl(n), &text);
            // Only the first line of the name is kept, cut to 32 characters.
            text = text.substr(0, text.find('\n'));
            char name[33];
            copy_bounded(name, text.c_str(), 32);
            get_put_char(hdbc, TAG_CHANNEL_NAME, n, TAGS_WRITE, name);
            int on = 0, kind = 0;
            GetCtrlVal(p, enable_ctrl(n), &on);
            GetCtrlVal(p, kind_ctrl(n), &kind);
            channel_type[n] = static_cast<signed char>(kind == KIND_TC ? KIND_PLAIN : kind);
            if (on) {
                ++saved_channels;
                last = n;
                VantrelChannelStatusBits |= 1u << (n - 1);
            }
            GetCtrlVal(p, slope_ctrl(n), &channel_slope[n]);
            GetCtrlVal(p, inter_ctrl(n), &channel_inter[n]);
        }
        // channels becomes the highest enabled channel number, not the count; with channels 2 and
        // 5 on it is 5 while saved_channels is 2.
        channels = static_cast<std::uint8_t>(last);
        // The order matters. Trigger 2 with trigger channel 1 off turns every trigger off. Trigger
        // 2 with its own channel off drops to trigger 1, which the next check then tests against
        // trig_ch.
        if (trigger == 2 && !enabled(trig_ch)) {
            trigger = 0;
            MessagePopup("", "Data Collection Triggers will be turned off because Trigger Channel 1 has been turned off.");
        }
        if (trigger == 2 && !enabled(trig_2_ch)) {
            trigger = 1;
            MessagePopup("", "Data Collection Trigger 2 will be turned off because the trigger channel has been turned off.");
        }
        if (trigger == 1 && !enabled(trig_ch)) {
            trigger = 0;
            MessagePopup("", "Data Collection Trigger 1 will be turned off because the trigger channel has been turned off.");
        }
        // The process trigger is checked on its own, whatever the data collection triggers became.
        if (process_trig_channel > 0 && !enabled(process_trig_channel)) {
            process_trig_channel = 0;
            MessagePopup("", "The Process Trigger will be turned off because the trigger channel has been turned off.");
        }
        setup_seams().update_menu();
        setup_seams().names(-1, 0, 0, 1);
    }
    // The dialog closes after OK whether or not pending changes were written.
    close_dialog();
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    return 0;
}

int cancel_channel_setup(int, int, int event, void*, int, int)
{
    // Cancel closes the dialog without writing anything.
    if (event == EVENT_COMMIT) close_dialog();
    return 0;
}
