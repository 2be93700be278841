// The Real-Time Testing window's place and layout: whole inside the strip chart and clear of its buttons, the alarm
// list taking the window's size and the Hide button under it.
#include "core/realtime_window.h"

#include <algorithm>

#include "panels/realtime.h"
#include "panels/s_chart.h"
#include "platform/ui/userint.h"

namespace {

// A child window's title bar stands in the 20 pixels above its client area.
constexpr int kTitleBar = 20;
// Room left between the strip chart's buttons and the window's title bar.
constexpr int kButtonGap = 5;
// Below this client height the window shows too few alarm lines over Hide to be of use: then it may cover the
// buttons rather than shrink further.
constexpr int kLeastHeight = 110;

int panel_attr(int panel, int a)
{
    int v = 0;
    GetPanelAttribute(panel, a, &v);
    return v;
}

void place_controls(int panel)
{
    int gap = 0, top = 0, button_width = 0, button_height = 0;
    const int width = panel_attr(panel, ATTR_WIDTH), height = panel_attr(panel, ATTR_HEIGHT);
    GetCtrlAttribute(panel, REALTIME_ALARMS, ATTR_LEFT, &gap);
    GetCtrlAttribute(panel, REALTIME_ALARMS, ATTR_TOP, &top);
    GetCtrlAttribute(panel, REALTIME_HIDE, ATTR_WIDTH, &button_width);
    GetCtrlAttribute(panel, REALTIME_HIDE, ATTR_HEIGHT, &button_height);
    // Alarm lines are long: a list of fixed width cut every one of them and left a larger window grey.
    const int button_top = std::max(top, height - gap - button_height);
    SetCtrlAttribute(panel, REALTIME_ALARMS, ATTR_WIDTH, std::max(1, width - 2 * gap));
    SetCtrlAttribute(panel, REALTIME_ALARMS, ATTR_HEIGHT, std::max(1, button_top - gap - top));
    SetCtrlAttribute(panel, REALTIME_HIDE, ATTR_TOP, button_top);
    SetCtrlAttribute(panel, REALTIME_HIDE, ATTR_LEFT, std::max(0, (width - button_width) / 2));
}

// The bottom of the strip chart's row of buttons (Start, Stop, Tile...): 0 when the parent has none.
int buttons_bottom(int parent)
{
    int bottom = 0;
    for (int ctrl : {SCHART_START, SCHART_PAUSE, SCHART_PLAY, SCHART_AXES, SCHART_EXIT, SCHART_PRINT, SCHART_TILE}) {
        int top = 0, height = 0, visible = 0;
        if (GetCtrlAttribute(parent, ctrl, ATTR_VISIBLE, &visible) < 0 || !visible) continue;
        GetCtrlAttribute(parent, ctrl, ATTR_TOP, &top);
        GetCtrlAttribute(parent, ctrl, ATTR_HEIGHT, &height);
        bottom = std::max(bottom, top + height);
    }
    return bottom;
}

}  // namespace

void fit_realtime_window(int panel)
{
    if (panel <= 0) return;
    const int parent = panel_attr(panel, ATTR_PANEL_PARENT);
    if (parent > 0) {
        // The strip chart's buttons stay in reach: the window keeps below them while that leaves it of use.
        const int parent_h = panel_attr(parent, ATTR_HEIGHT);
        const int buttons = buttons_bottom(parent);
        const int below = buttons > 0 ? buttons + kButtonGap + kTitleBar : kTitleBar;
        const int least_top = parent_h - below >= kLeastHeight ? below : kTitleBar;
        const int room_w = panel_attr(parent, ATTR_WIDTH), room_h = parent_h - least_top;
        const int width = std::max(1, std::min(panel_attr(panel, ATTR_WIDTH), room_w));
        const int height = std::max(1, std::min(panel_attr(panel, ATTR_HEIGHT), room_h));
        const int left = std::clamp(panel_attr(panel, ATTR_LEFT), 0, std::max(0, room_w - width));
        const int top = std::clamp(panel_attr(panel, ATTR_TOP), least_top, std::max(least_top, least_top + room_h - height));
        SetPanelAttribute(panel, ATTR_WIDTH, width);
        SetPanelAttribute(panel, ATTR_HEIGHT, height);
        SetPanelAttribute(panel, ATTR_LEFT, left);
        SetPanelAttribute(panel, ATTR_TOP, top);
    }
    place_controls(panel);
}

int size_realtime(int panel, int event, void*, int, int)
{
    // Dragged partly out of the strip chart, it comes back whole as well.
    if (event == EVENT_PANEL_SIZE || event == EVENT_PANEL_MOVE) fit_realtime_window(panel);
    return 0;
}
