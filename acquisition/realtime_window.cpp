// The Real-Time Testing window's layout: its alarm list takes the window's size, the Hide button stays under it.
#include "acquisition/realtime_window.h"

#include <algorithm>

#include "panels/realtime.h"
#include "platform/ui/userint.h"

int size_realtime(int panel, int event, void*, int, int)
{
    if (event != EVENT_PANEL_SIZE) return 0;
    int width = 0, height = 0, gap = 0, top = 0, button_width = 0, button_height = 0;
    GetPanelAttribute(panel, ATTR_WIDTH, &width);
    GetPanelAttribute(panel, ATTR_HEIGHT, &height);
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
    return 0;
}
