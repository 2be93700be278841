// The playback graph's tool menu: zoom steps, fit and restore, grids, cursors and their read-out.
#include "acquisition/zoom.h"

#include "acquisition/axes.h"
#include "acquisition/traces.h"
#include "core/config_store.h"
#include "core/globals.h"
#include "core/panel_framework.h"
#include "panels/right.h"
#include "panels/s_chart.h"
#include "platform/sys/format.h"
#include "platform/sys/process.h"
#include "platform/ui/userint.h"

namespace {

// Shared by every function here through state(). menu holds the open tools panel's handle, or -1
// when none is open. fit_* bound Zoom Fit. restore_y_* bound Zoom Restore's y axis. The div/prec
// pairs set divisions and precision: the x pair for both Fit and Restore, the y pair only for
// Restore. The defaults hold until the setters below are called.
struct ZoomState {
    int menu = -1;
    double fit_x_min = 0.0, fit_x_max = 10.0, fit_y_min = -1.0, fit_y_max = 11.0;
    double restore_y_min = -1.0, restore_y_max = 11.0;
    int x_div = 10, x_prec = 1, y_div = 12, y_prec = 1;
};
// A function-local static: built on the first call, then the same object for the rest of the
// process.
ZoomState& state()
{
    static ZoomState s;
    return s;
}

// Discards the panel only when a handle is held, then resets it to -1 so a second call does
// nothing; every chart and menu callback calls it first, so at most one tools menu is open.
void close_menu()
{
    if (state().menu > 0) DiscardPanel(state().menu);
    state().menu = -1;
}

// Rounds the given range with auto_axis and sets it as the axis's manual range.
void round_axis(int axis, double lo, double hi)
{
    // auto_axis gets the range with 10 divisions and precision 1 as starting values by pointer,
    // and whatever it leaves in all four is what the axis is given.
    int n = 10, p = 1;
    auto_axis(&lo, &hi, &n, &p);
    SetAxisScalingMode(sc_handle, SCHART_PLAYBACK, axis, VAL_MANUAL, lo, hi);
    // Any axis other than VAL_XAXIS gets the Y attributes, so this serves the left y axis as well.
    SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, axis == VAL_XAXIS ? ATTR_XDIVISIONS : ATTR_YDIVISIONS, n);
    SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, axis == VAL_XAXIS ? ATTR_XPRECISION : ATTR_YPRECISION, p);
}

void ranges(double* x0, double* x1, double* y0, double* y1)
{
    int xm = 0, ym = 0;
    // The scaling modes come back with the limits; they are read into locals and dropped.
    GetAxisRange(sc_handle, SCHART_PLAYBACK, &xm, x0, x1, &ym, y0, y1);
}

// Snaps the current view, however a mouse zoom or pan left it, to rounded limits on both axes.
void round_both()
{
    double x0, x1, y0, y1;
    ranges(&x0, &x1, &y0, &y1);
    round_axis(VAL_XAXIS, x0, x1);
    round_axis(VAL_LEFT_YAXIS, y0, y1);
}

// Stays 0 if the attribute read fails, which callers treat as no cursor.
int cursors()
{
    int n = 0;
    GetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_NUM_CURSORS, &n);
    return n;
}

// Puts the cursor at the middle of the current view: x 0..10 and y -1..11 give (5, 5).
void place_at_centre(int cursor)
{
    double x0, x1, y0, y1;
    ranges(&x0, &x1, &y0, &y1);
    SetGraphCursor(sc_handle, SCHART_PLAYBACK, cursor, (x0 + x1) / 2, (y0 + y1) / 2);
}

// Snap mode is set here because the menu's Cursor Snap mark is read from cursor 1's mode.
void first_cursor()
{
    SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_NUM_CURSORS, 1);
    SetCursorAttribute(sc_handle, SCHART_PLAYBACK, 1, ATTR_CURSOR_MODE, VAL_SNAP_TO_POINT);
    place_at_centre(1);
}

// The item values of the Tools list: what a pick in the right-click menu does.
enum ToolItem : int {
    // These are the list item values; clickAction rejects anything below TOOL_SHOW_HIDE or above
    // TOOL_CURSOR_SNAP, so a new item past the end needs that check widened.
    TOOL_SHOW_HIDE = 0,
    TOOL_ZOOM_IN = 1,
    TOOL_ZOOM_IN_X = 2,
    TOOL_ZOOM_IN_Y = 3,
    TOOL_ZOOM_OUT = 4,
    TOOL_ZOOM_OUT_X = 5,
    TOOL_ZOOM_OUT_Y = 6,
    TOOL_ZOOM_FIT = 7,
    TOOL_ZOOM_RESTORE = 8,
    TOOL_VIEW_PAN = 9,
    TOOL_X_GRID = 10,
    TOOL_Y_GRID = 11,
    TOOL_XY_SCALE = 12,
    TOOL_CURSOR_1 = 13,
    // Cursor 2 and Cursor Snap must stay last: open_menu drops every entry from TOOL_CURSOR_2 on
    // when the graph has no cursor.
    TOOL_CURSOR_2 = 14,
    TOOL_CURSOR_SNAP = 15,
};

struct Tool {
    int value;
    const char* entry;
};
// The menu lists the entries in this order.
constexpr Tool kTools[] = {{TOOL_SHOW_HIDE, "Show/Hide"},   {TOOL_ZOOM_IN, "Zoom In"},
                           {TOOL_ZOOM_IN_X, "Zoom In X"},   {TOOL_ZOOM_IN_Y, "Zoom In Y"},
                           {TOOL_ZOOM_OUT, "Zoom Out"},     {TOOL_ZOOM_OUT_X, "Zoom Out X"},
                           {TOOL_ZOOM_OUT_Y, "Zoom Out Y"}, {TOOL_ZOOM_FIT, "Zoom Fit"},
                           {TOOL_ZOOM_RESTORE, "Zoom Restore"}, {TOOL_VIEW_PAN, "View Pan"},
                           {TOOL_X_GRID, "X Grid"},         {TOOL_Y_GRID, "Y Grid"},
                           {TOOL_XY_SCALE, "XY Scale"},     {TOOL_CURSOR_1, "Cursor 1"},
                           {TOOL_CURSOR_2, "Cursor 2"},     {TOOL_CURSOR_SNAP, "Cursor Snap"}};

// The Zoom In, Zoom Out and View Pan picks only show these texts; the zoom and pan themselves are
// Ctrl-mouse gestures on the graph.
const char* kZoomIn =
    "To zoom in, press the <Ctrl> key and click the left mouse button over the zoom point (you can release the "
    "<Ctrl> key after you press the mouse button). The resolution in the viewport increases dynamically until the "
    "mouse is released. If you drag the mouse, the zooming continues but does so over the new point under the mouse "
    "cursor. The zooming stops when you release the left mouse button or click on the right mouse button.";
const char* kZoomOut =
    "To zoom out, press the <Ctrl> key and click the right mouse button over the zoom point (you can release the "
    "<Ctrl> key after you press the mouse button). The viewport increases dynamically until the mouse is released. "
    "If you drag the mouse, the zooming continues but does so over the new point under the mouse cursor. The zooming "
    "stops when you release the right mouse button or click on the right mouse button.";
const char* kPan =
    "To pan, press the <Ctrl-Shift> keys and click on the left mouse button over a point on the viewport. Then drag "
    "the mouse to another point. The graph viewport scrolls so that the original point now appears under the new "
    "mouse cursor location. You can drag the mouse anywhere on the screen, even beyond the viewport.";

// top and left come from the right click's event data. If the panel fails to load, the function
// returns with state().menu still -1, as close_menu left it.
void open_menu(int top, int left)
{
    const int menu = LoadPanel(sc_handle, "right.uir", TOOLS);
    if (menu <= 0) return;
    state().menu = menu;
    SetPanelAttribute(menu, ATTR_TOP, top);
    SetPanelAttribute(menu, ATTR_LEFT, left);
    const int n = cursors();
    int count = 0;
    for (const Tool& t : kTools) {
        // With no cursor, only Cursor 1 is offered among the cursor items, so it can add the first
        // cursor.
        if (t.value >= TOOL_CURSOR_2 && n < 1) continue;
        InsertListItem(menu, TOOLS_TOOLS, -1, t.entry, t.value);
        ++count;
    }
    // Pads the list to 24 rows with blank rows of value -1, which clickAction rejects: 16 tools
    // get 8 blanks, 14 tools get 10.
    for (; count < 24; ++count) InsertListItem(menu, TOOLS_TOOLS, -1, "     ", -1);
    // Index 22 is a blank row in both layouts, so the list starts on value -1 and picking any tool
    // changes the value, the only event clickAction acts on.
    SetCtrlIndex(menu, TOOLS_TOOLS, 22);
    // Looks up the row by value and does nothing when the item is absent, as Cursor 2 is with no
    // cursor.
    auto check = [menu](int value, bool on) {
        int index = -1;
        if (GetIndexFromValue(menu, TOOLS_TOOLS, &index, value) >= 0 && index >= 0) CheckListItem(menu, TOOLS_TOOLS, index, on ? 1 : 0);
    };
    check(TOOL_CURSOR_1, n >= 1);
    check(TOOL_CURSOR_2, n >= 2);
    // The Snap mark reflects cursor 1 only and is set only when a cursor exists.
    if (n >= 1) {
        int mode = 0;
        GetCursorAttribute(sc_handle, SCHART_PLAYBACK, 1, ATTR_CURSOR_MODE, &mode);
        check(TOOL_CURSOR_SNAP, mode == VAL_SNAP_TO_POINT);
    }
    int xg = 0, yg = 0;
    GetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_XGRID_VISIBLE, &xg);
    GetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_YGRID_VISIBLE, &yg);
    check(TOOL_X_GRID, xg != 0);
    check(TOOL_Y_GRID, yg != 0);
    DisplayPanel(menu);
}

// Flips the playback graph's grid, gives the strip chart the same state, then writes the new value
// through get_put_number under param.
void switch_grid(int attr, short param)
{
    int on = 0;
    GetCtrlAttribute(sc_handle, SCHART_PLAYBACK, attr, &on);
    on = !on;
    SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, attr, on);
    SetCtrlAttribute(sc_handle, SCHART_STRIP, attr, on);
    get_put_number(param, 0, NUMBER_T_WRITE, on);
}

}  // namespace

// Stored as given and used at the next Zoom Fit; the x bounds also serve Zoom Restore.
void setPlaybackLimits(double fit_x_min, double fit_x_max, double fit_y_min, double fit_y_max)
{
    ZoomState& s = state();
    s.fit_x_min = fit_x_min;
    s.fit_x_max = fit_x_max;
    s.fit_y_min = fit_y_min;
    s.fit_y_max = fit_y_max;
}

// Used only by Zoom Restore, which does not round them.
void setRestoreLimits(double y_min, double y_max)
{
    state().restore_y_min = y_min;
    state().restore_y_max = y_max;
}

// Fit uses the x pair as stored. Its y divisions come from auto_axis instead, so the y pair
// affects only Restore.
void setRestoreSteps(int x_divisions, int x_precision, int y_divisions, int y_precision)
{
    ZoomState& s = state();
    s.x_div = x_divisions;
    s.x_prec = x_precision;
    s.y_div = y_divisions;
    s.y_prec = y_precision;
}

// One cursor shows its position. Two show both positions and cursor 1 minus cursor 2: X1=5 and
// X2=3 give dX=2.0000. FLAG_CURSOR_READOUT is then set or cleared from the cursors' plot indexes
// and mode.
void SetCursorText()
{
    // Before the chart panel loads, or with no cursor, it returns and leaves the read-out as it
    // was.
    if (sc_handle <= 0) return;
    const int n = cursors();
    if (n < 1) return;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    GetGraphCursor(sc_handle, SCHART_PLAYBACK, 1, &x1, &y1);
    std::string text;
    if (n >= 2) {
        GetGraphCursor(sc_handle, SCHART_PLAYBACK, 2, &x2, &y2);
        text = vsys::strprintf("X1=%.4lf Y1=%.4lf X2=%.4lf Y2=%.4lf dX=%.4lf dY=%.4lf", x1, y1, x2, y2, x1 - x2, y1 - y2);
    } else {
        text = vsys::strprintf("X = %.4lf Y = %.4lf", x1, y1);
    }
    SetCtrlVal(sc_handle, SCHART_CURSORS, text.c_str());
    SetCtrlAttribute(sc_handle, SCHART_CURSORS, ATTR_VISIBLE, 1);
    // plot2 starts at 0, so with one cursor the test below depends on plot1 and the mode alone.
    int plot1 = -1, point1 = -1, plot2 = 0, point2 = 0, mode = 0;
    GetGraphCursorIndex(sc_handle, SCHART_PLAYBACK, 1, &plot1, &point1);
    if (n >= 2) GetGraphCursorIndex(sc_handle, SCHART_PLAYBACK, 2, &plot2, &point2);
    GetCursorAttribute(sc_handle, SCHART_PLAYBACK, 1, ATTR_CURSOR_MODE, &mode);
    if ((plot1 > 0 && plot2 >= 0) || mode == VAL_FREE_FORM)
        Flags &= static_cast<std::uint8_t>(~FLAG_CURSOR_READOUT);
    else
        Flags |= FLAG_CURSOR_READOUT;
}

// Also called directly by clickAction with EVENT_VAL_CHANGED, only to refresh the read-out. A left
// click with Ctrl ends a mouse zoom, so the axes are rounded. A plain left click adds the first
// cursor if none exists. A right click rounds first, then opens the menu at the click unless Ctrl
// is down, since Ctrl plus right click is the zoom-out gesture.
int chartCallback(int, int, int event, void*, int d1, int d2)
{
    close_menu();
    if (sc_handle <= 0) return 0;
    if (event == EVENT_VAL_CHANGED) {
        SetCursorText();
    } else if (event == EVENT_LEFT_CLICK) {
        if (vsys::ctrl_key_down()) {
            round_both();
        } else {
            if (cursors() == 0) first_cursor();
            SetCursorText();
        }
    } else if (event == EVENT_RIGHT_CLICK) {
        round_both();
        if (!vsys::ctrl_key_down()) open_menu(d1, d2);
    }
    return 0;
}

// The menu is closed before acting, so it is gone even for the blank -1 rows, which fall outside
// the range check.
int clickAction(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_VAL_CHANGED) return 0;
    int value = -1;
    GetCtrlVal(panel, control, &value);
    close_menu();
    if (value < TOOL_SHOW_HIDE || value > TOOL_CURSOR_SNAP || sc_handle <= 0) return 0;
    double x0, x1, y0, y1;
    ranges(&x0, &x1, &y0, &y1);
    // Centre and span of the view. Zoom In X keeps the centre and halves the span: 0..10 becomes
    // 2.5..7.5 before rounding. Zoom Out X doubles it: 0..10 becomes -5..15.
    const double cx = (x0 + x1) / 2, rx = x1 - x0, cy = (y0 + y1) / 2, ry = y1 - y0;
    ZoomState& s = state();
    switch (value) {
    case TOOL_SHOW_HIDE: display_toggle(sc_handle, 0, EVENT_COMMIT, nullptr, 0, 0); break;
    case TOOL_ZOOM_IN: MessagePopup("Zoom In", kZoomIn); break;
    case TOOL_ZOOM_IN_X: round_axis(VAL_XAXIS, cx - rx / 4, cx + rx / 4); break;
    case TOOL_ZOOM_IN_Y: round_axis(VAL_LEFT_YAXIS, cy - ry / 4, cy + ry / 4); break;
    case TOOL_ZOOM_OUT: MessagePopup("Zoom Out", kZoomOut); break;
    case TOOL_ZOOM_OUT_X: round_axis(VAL_XAXIS, cx - rx, cx + rx); break;
    case TOOL_ZOOM_OUT_Y: round_axis(VAL_LEFT_YAXIS, cy - ry, cy + ry); break;
    // Both set x from the fit bounds without rounding. Fit then rounds y over the fit bounds.
    // Restore sets y to the restore bounds with the stored y divisions and precision.
    case TOOL_ZOOM_FIT:
    case TOOL_ZOOM_RESTORE:
        SetAxisScalingMode(sc_handle, SCHART_PLAYBACK, VAL_XAXIS, VAL_MANUAL, s.fit_x_min, s.fit_x_max);
        SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_XDIVISIONS, s.x_div);
        SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_XPRECISION, s.x_prec);
        if (value == TOOL_ZOOM_FIT) {
            round_axis(VAL_LEFT_YAXIS, s.fit_y_min, s.fit_y_max);
        } else {
            SetAxisScalingMode(sc_handle, SCHART_PLAYBACK, VAL_LEFT_YAXIS, VAL_MANUAL, s.restore_y_min, s.restore_y_max);
            SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_YDIVISIONS, s.y_div);
            SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_YPRECISION, s.y_prec);
        }
        break;
    case TOOL_VIEW_PAN: MessagePopup("View Pan", kPan); break;
    case TOOL_X_GRID: switch_grid(ATTR_XGRID_VISIBLE, DISPLAY_X_GRID); break;
    case TOOL_Y_GRID: switch_grid(ATTR_YGRID_VISIBLE, DISPLAY_Y_GRID); break;
    case TOOL_XY_SCALE: display_axes(sc_handle, 0, EVENT_COMMIT, nullptr, 0, 0); break;
    // Toggles: with no cursor, it adds one, shows the read-out and refreshes it. Otherwise it sets
    // the count to 0, which removes cursor 2 too, and hides the read-out.
    case TOOL_CURSOR_1:
        if (cursors() == 0) {
            first_cursor();
            SetCtrlAttribute(sc_handle, SCHART_CURSORS, ATTR_VISIBLE, 1);
            chartCallback(sc_handle, SCHART_PLAYBACK, EVENT_VAL_CHANGED, nullptr, 0, 0);
        } else {
            SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_NUM_CURSORS, 0);
            SetCtrlAttribute(sc_handle, SCHART_CURSORS, ATTR_VISIBLE, 0);
        }
        break;
    // With two cursors it drops back to one. Otherwise it adds a green second cursor in cursor 1's
    // mode (snap if that read fails) at the view's centre and makes it active, so it is the one
    // moved next. Either way the refresh shows the matching read-out form.
    case TOOL_CURSOR_2:
        if (cursors() >= 2) {
            SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_NUM_CURSORS, 1);
        } else {
            int mode = VAL_SNAP_TO_POINT;
            GetCursorAttribute(sc_handle, SCHART_PLAYBACK, 1, ATTR_CURSOR_MODE, &mode);
            SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_NUM_CURSORS, 2);
            SetCursorAttribute(sc_handle, SCHART_PLAYBACK, 2, ATTR_CURSOR_COLOR, 0x00FF00);
            SetCursorAttribute(sc_handle, SCHART_PLAYBACK, 2, ATTR_CURSOR_MODE, mode);
            place_at_centre(2);
            SetActiveGraphCursor(sc_handle, SCHART_PLAYBACK, 2);
        }
        chartCallback(sc_handle, SCHART_PLAYBACK, EVENT_VAL_CHANGED, nullptr, 0, 0);
        break;
    // Flips cursor 1 between snap and free form and copies the mode to cursor 2, so both always
    // match.
    case TOOL_CURSOR_SNAP: {
        int mode = 0;
        GetCursorAttribute(sc_handle, SCHART_PLAYBACK, 1, ATTR_CURSOR_MODE, &mode);
        mode = mode == VAL_SNAP_TO_POINT ? VAL_FREE_FORM : VAL_SNAP_TO_POINT;
        SetCursorAttribute(sc_handle, SCHART_PLAYBACK, 1, ATTR_CURSOR_MODE, mode);
        if (cursors() >= 2) SetCursorAttribute(sc_handle, SCHART_PLAYBACK, 2, ATTR_CURSOR_MODE, mode);
        break;
    }
    default: break;
    }
    return 0;
}

// DiscardMyPanel gets the address of this by-value copy of the handle, not of any caller's
// variable.
int cancel_panel(int panel, int event, void*, int, int)
{
    if (event == EVENT_CLOSE) DiscardMyPanel(&panel);
    return 0;
}
