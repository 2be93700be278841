// Tiled main windows on a 1280 x 720 and a 1920 x 1080 screen: every shown control of each inside its tile, no
// scroll bars, the buttons and read-outs no smaller than their text, and the strip chart's clock clear of its buttons.
#include "tests/acquisition/acq_fixture.h"

#include <string>
#include <vector>

#include "core/panel_framework.h"
#include "core/text_width.h"
#include "panels/s_chart.h"
#include "panels/realtime.h"
#include "panels/x_hist.h"
#include "platform/sys/format.h"
#include "platform/ui/screen_size.h"
#include "tests/support/seams.h"
#include "testing/window_menu.h"

namespace {

using acqtest::AcqTest;

struct Box {
    int top, left, width, height;
    int bottom() const { return top + height; }
    int right() const { return left + width; }
};

class TileLayoutTest : public AcqTest {
protected:
    void SetUp() override
    {
        AcqTest::SetUp();
        // A window that gets the focus hands its Window menu item to the menu's handler.
        vtest::amend_core_seams([](CoreSeams& s) { s.spc_sc_toggle = spc_sc_toggle; });
    }
    void TearDown() override
    {
        for (int* h : {&spc_panel, &list_panel, &spc_chart_selections})
            if (*h > 0) DiscardPanel(*h);
        spc_panel = list_panel = spc_chart_selections = -1;
        AcqTest::TearDown();
    }
    void open(int* handle, const char* file)
    {
        *handle = LoadPanel(parent_panel, file, 1);
        ASSERT_GT(*handle, 0) << file;
        set_panel_attributes(*handle, parent_panel, 0, 1);
        DisplayPanel(*handle);
    }
    Box ctrl(int panel, int c)
    {
        return {ui.attribute(panel, c, ATTR_TOP), ui.attribute(panel, c, ATTR_LEFT), ui.attribute(panel, c, ATTR_WIDTH),
                ui.attribute(panel, c, ATTR_HEIGHT)};
    }
    // The faults of one tiled window: controls out of it, text controls too small for their text, scroll bars.
    std::vector<std::string> faults(int panel)
    {
        std::vector<std::string> found;
        const int width = ui.panel_attribute(panel, ATTR_WIDTH), height = ui.panel_attribute(panel, ATTR_HEIGHT);
        if (ui.panel_attribute(panel, ATTR_PANEL_SCROLL_BARS) != 0) found.push_back("scroll bars");
        int c = ui.panel_attribute(panel, ATTR_PANEL_FIRST_CTRL);
        while (c > 0) {
            const int style = ui.attribute(panel, c, ATTR_CTRL_STYLE);
            if (ui.visible(panel, c) && style != CTRL_TIMER) {
                const Box b = ctrl(panel, c);
                if (b.top < 0 || b.left < 0 || b.bottom() > height || b.right() > width)
                    found.push_back(vsys::strprintf("control %d at %d,%d %dx%d out of %dx%d", c, b.left, b.top, b.width,
                                                    b.height, width, height));
                if ((style == CTRL_COMMAND_BUTTON || style == CTRL_TOGGLE_BUTTON) && b.height < 16)
                    found.push_back(vsys::strprintf("button %d is %d high", c, b.height));
                // The text a read-out shows, or a button on one line, whole at 11 px.
                std::string text;
                if (style == CTRL_TEXT_MSG) GetCtrlVal(panel, c, &text);
                if ((style == CTRL_COMMAND_BUTTON || style == CTRL_TOGGLE_BUTTON) && b.height < 28)
                    GetCtrlAttribute(panel, c, ATTR_LABEL_TEXT, &text);
                if (b.width < vcore::text_width(text))
                    found.push_back(vsys::strprintf("\"%s\" of control %d in %d pixels", text.c_str(), c, b.width));
                // A label above its control starts at its left edge: it must not reach the next control's label.
                if (style == CTRL_NUMERIC || style == CTRL_STRING) {
                    std::string label;
                    GetCtrlAttribute(panel, c, ATTR_LABEL_TEXT, &label);
                    if (b.width < vcore::text_width(label))
                        found.push_back(vsys::strprintf("label \"%s\" of control %d wider than its %d pixels", label.c_str(), c,
                                                        b.width));
                }
            }
            c = ui.attribute(panel, c, ATTR_NEXT_CTRL);
        }
        return found;
    }
};

TEST_F(TileLayoutTest, TiledWindowsShowEveryControlWithoutScrolling)
{
    open(&spc_panel, "x_hist.uir");
    open(&list_panel, "alarms.uir");
    open(&spc_chart_selections, "spc_list.uir");
    // A chart far out of its limits: the longest read-out the window writes.
    SetCtrlVal(spc_panel, SPC_DEFECTS, "Defects = 125500 PPM (Assuming Normal Dist.)");
    SetCtrlVal(spc_panel, SPC_CP, "Cp = 0.775");
    // As the openers do: the Window menu follows, and its Tile item is enabled.
    spc_sc_toggle(handle_menu, MENUBAR_WINDOW_SPC_CHART_LIST, nullptr, 0);
    for (auto [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
        SCOPED_TRACE(vsys::strprintf("%d x %d", w, h));
        ASSERT_TRUE(vui::user::set_screen(w, h));
        ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_WINDOW_TILE));
        for (int panel : {sc_handle, spc_panel, list_panel, spc_chart_selections})
            for (const std::string& f : faults(panel)) ADD_FAILURE() << "panel " << panel << ": " << f;
        // The clock stands right of the row of buttons, not over one of them.
        const Box clock = ctrl(sc_handle, SCHART_CLOCK_TIME);
        for (int b : {SCHART_START, SCHART_PAUSE, SCHART_PLAY, SCHART_AXES, SCHART_EXIT, SCHART_PRINT, SCHART_TILE}) {
            const Box button = ctrl(sc_handle, b);
            EXPECT_TRUE(clock.left >= button.right() || clock.top >= button.bottom()) << "the clock lies over button " << b;
        }
        // The legend beside the graph, inside the window.
        EXPECT_LE(ui.panel_attribute(legend_panel, ATTR_LEFT) + ui.panel_attribute(legend_panel, ATTR_WIDTH),
                  ui.panel_attribute(sc_handle, ATTR_WIDTH));
        EXPECT_LE(ctrl(sc_handle, SCHART_STRIP).right(), ui.panel_attribute(legend_panel, ATTR_LEFT));
        // Its list inside it, scroll bar and last row in sight.
        for (int list : {LEGEND_SHOWN, LEGEND_CHANNELS}) {
            EXPECT_LE(ctrl(legend_panel, list).right(), ui.panel_attribute(legend_panel, ATTR_WIDTH)) << list;
            EXPECT_LE(ctrl(legend_panel, list).bottom(), ui.panel_attribute(legend_panel, ATTR_HEIGHT)) << list;
        }
    }
}

// The Real-Time Testing window, a child of the strip chart where it was loaded: whole inside the strip chart after Tile,
// after the browser shrinks, and after the user sized it larger than the strip chart, Hide under its list.
TEST_F(TileLayoutTest, TheRealTimeWindowStaysWholeInsideTheStripChart)
{
    ASSERT_TRUE(vui::user::set_screen(1920, 1080));
    realtime_panel = LoadPanel(sc_handle, "realtime.uir", REALTIME);
    ASSERT_GT(realtime_panel, 0);
    DisplayPanel(realtime_panel);
    open(&list_panel, "alarms.uir");
    spc_sc_toggle(handle_menu, MENUBAR_WINDOW_ALARM_WINDOW, nullptr, 0);
    auto expect_whole = [&] {
        const int w = ui.panel_attribute(sc_handle, ATTR_WIDTH), h = ui.panel_attribute(sc_handle, ATTR_HEIGHT);
        const Box r{ui.panel_attribute(realtime_panel, ATTR_TOP) - 20, ui.panel_attribute(realtime_panel, ATTR_LEFT),
                    ui.panel_attribute(realtime_panel, ATTR_WIDTH), ui.panel_attribute(realtime_panel, ATTR_HEIGHT) + 20};
        EXPECT_TRUE(r.top >= 0 && r.left >= 0 && r.bottom() <= h && r.right() <= w)
            << "title and client " << r.left << "," << r.top << " " << r.width << "x" << r.height << " in " << w << "x" << h;
        const Box list = ctrl(realtime_panel, REALTIME_ALARMS), hide = ctrl(realtime_panel, REALTIME_HIDE);
        EXPECT_LE(list.bottom(), hide.top);
        EXPECT_LE(hide.bottom(), ui.panel_attribute(realtime_panel, ATTR_HEIGHT));
        EXPECT_LE(list.right(), ui.panel_attribute(realtime_panel, ATTR_WIDTH));
        EXPECT_GE(list.height, 16) << "no room for a line";
    };
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{1280, 720}}) {
        SCOPED_TRACE(vsys::strprintf("tiled at %d x %d", w, h));
        ASSERT_TRUE(vui::user::set_screen(w, h));
        ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_WINDOW_TILE));
        expect_whole();
    }
    ASSERT_TRUE(vui::user::set_screen(1920, 1080));
    ASSERT_TRUE(ui.size_panel(realtime_panel, 700, 1500));
    {
        SCOPED_TRACE("sized larger than the strip chart");
        expect_whole();
    }
    ASSERT_TRUE(vui::user::set_screen(1280, 720));
    {
        SCOPED_TRACE("sized at 1920 x 1080, shown at 1280 x 720");
        expect_whole();
    }
    ASSERT_TRUE(ui.size_panel(sc_handle, 420, 760));
    {
        SCOPED_TRACE("the strip chart made smaller with its own sizer");
        expect_whole();
    }
    ASSERT_TRUE(ui.move_panel(realtime_panel, 2000, 2000));
    {
        SCOPED_TRACE("dragged out past the strip chart's corner");
        expect_whole();
    }
}

}  // namespace

// The SPC chart tiled while its read-outs are short, then written long (a chart recomputed, its limits or rule
// breakers changed): the window's layout follows the new text.
TEST_F(TileLayoutTest, ReadOutsWrittenLongerAfterTileStillFit)
{
    open(&spc_panel, "x_hist.uir");
    open(&list_panel, "alarms.uir");
    spc_sc_toggle(handle_menu, MENUBAR_WINDOW_SPC_CHART_LIST, nullptr, 0);
    for (bool four : {false, true}) {
        if (four) open(&spc_chart_selections, "spc_list.uir");
        for (auto [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
            SCOPED_TRACE(vsys::strprintf("%d x %d, %s", w, h, four ? "four windows" : "three windows"));
            ASSERT_TRUE(vui::user::set_screen(w, h));
            SetCtrlVal(spc_panel, SPC_DEFECTS, "Defects = 0 PPM (Assuming Normal Dist.)");
            SetCtrlVal(spc_panel, SPC_CP, "Cp = 9.9");
            SetCtrlVal(spc_panel, SPC_TRACE_ID, "L1");
            ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_WINDOW_TILE));
            SetCtrlVal(spc_panel, SPC_DEFECTS, "Defects = 125500 PPM (Assuming Normal Dist.)");
            SetCtrlVal(spc_panel, SPC_CP, "Cp = 0.775");
            SetCtrlVal(spc_panel, SPC_TRACE_ID, "LOT_20261213_WAFER_25");
            fit_written_texts(spc_panel);
            for (const std::string& f : faults(spc_panel)) ADD_FAILURE() << f;
            for (int c : {SPC_DEFECTS, SPC_TRACE_ID, SPC_CP}) {
                std::string text;
                GetCtrlVal(spc_panel, c, &text);
                const double need = vcore::text_width(text) + (c == SPC_TRACE_ID ? 10 : 2);
                EXPECT_GE(ctrl(spc_panel, c).width, need) << "\"" << text << "\" of control " << c;
            }
        }
    }
}

// A chart of real run means: its point's value written to the last digit beside a six-digit Defects figure. Every
// read-out and the column of buttons fit the tile together, at both sizes, with three windows and with four.
TEST_F(TileLayoutTest, AChartOfRunMeansFitsItsTile)
{
    open(&spc_panel, "x_hist.uir");
    open(&list_panel, "alarms.uir");
    spc_sc_toggle(handle_menu, MENUBAR_WINDOW_SPC_CHART_LIST, nullptr, 0);
    SetCtrlVal(spc_panel, SPC_DEFECTS, "Defects = 125500 PPM (Assuming Normal Dist.)");
    SetCtrlVal(spc_panel, SPC_CP, "Cp = 0.775");
    SetCtrlVal(spc_panel, SPC_CPK, "Cpk = 0.332");
    SetCtrlVal(spc_panel, SPC_VALUE, 104.73333333333333);
    SetCtrlVal(spc_panel, SPC_WAFER, "# 25");
    SetCtrlVal(spc_panel, SPC_TRACE_ID, "LOT58");
    SetCtrlVal(spc_panel, SPC_SYSTEM, "TOOL_B");
    SetCtrlVal(spc_panel, SPC_DATE, "2026/03/04");
    SetCtrlVal(spc_panel, SPC_TIME, "05:06:07");
    SetCtrlVal(spc_panel, SPC_CODE, 40010000);
    for (bool four : {false, true}) {
        if (four) open(&spc_chart_selections, "spc_list.uir");
        for (auto [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
            SCOPED_TRACE(vsys::strprintf("%d x %d, %s", w, h, four ? "four windows" : "three windows"));
            ASSERT_TRUE(vui::user::set_screen(w, h));
            ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_WINDOW_TILE));
            for (const std::string& f : faults(spc_panel)) ADD_FAILURE() << f;
        }
    }
}
