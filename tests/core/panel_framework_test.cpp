// The panel framework: preparing panels, tiling one to five main windows, maximise/restore, moving and closing.
#include <gtest/gtest.h>

#include "core/panel_framework.h"
#include "core/text_width.h"
#include "panels/s_chart.h"
#include "platform/sys/format.h"
#include "platform/ui/userint.h"
#include "tests/core/core_fixture.h"

namespace {

struct Geometry {
    int top, left, width, height;
    bool operator==(const Geometry&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Geometry& g)
{
    return o << "{" << g.top << "," << g.left << "," << g.width << "," << g.height << "}";
}

class Panels : public coretest::CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // The arguments run top, left, height, width, so the main panel is 1000 wide and 620 tall.
        // Every tiled and clamped geometry expected below is worked out from that size.
        parent_panel = NewPanel(0, "Main", 0, 0, 620, 1000);
        DisplayPanel(parent_panel);
        handle_menu = NewMenuBar(parent_panel);
        vtest::amend_core_seams([&](CoreSeams& s) {
            // The seam is replaced by a recorder. It pushes "spc_sc_toggle:" followed by 1 or 0
            // (whether the bar passed is this fixture's menu bar) and the item number, so a test
            // can read from calls which window menu item focus handed over.
            s.spc_sc_toggle = [this](int bar, int item, void*, int) {
                calls.push_back("spc_sc_toggle:" + std::to_string(bar == handle_menu) + "," + std::to_string(item));
                return 0;
            };
        });
    }
    void TearDown() override
    {
        // Child windows are discarded before the main panel, and only handles above 0. Every
        // handle is then set back to -1, because the framework reads these handles (tiling counts
        // the windows in them), and a stale one would make the next test see a window that no
        // longer exists.
        for (int* h : {&sc_handle, &spc_panel, &list_panel, &compare_panel, &spc_chart_selections, &parent_panel})
            if (*h > 0) DiscardPanel(*h);
        sc_handle = spc_panel = list_panel = compare_panel = spc_chart_selections = parent_panel = handle_menu = -1;
        CoreTest::TearDown();
    }
    // Makes a 400 x 300 child at 100,100 and prepares it with the framework's controls. The handle
    // is stored in the given slot, which is how the framework comes to count it as that main
    // window.
    int open_window(int* handle)
    {
        *handle = NewPanel(parent_panel, "", 100, 100, 300, 400);
        set_panel_attributes(*handle, parent_panel, 0, 1);
        DisplayPanel(*handle);
        return *handle;
    }
    // Reads the attributes in the same order as Geometry's fields, so results compare directly
    // with the brace-written expectations.
    Geometry geometry(int panel)
    {
        return {ui.panel_attribute(panel, ATTR_TOP), ui.panel_attribute(panel, ATTR_LEFT),
                ui.panel_attribute(panel, ATTR_WIDTH), ui.panel_attribute(panel, ATTR_HEIGHT)};
    }
    // get_my_attributes returns 1 only for a panel the framework prepared. The record then names
    // the control id of that panel's maximise button.
    int button(int panel)
    {
        panel_attributes rec;
        rec.panel = panel;
        EXPECT_EQ(get_my_attributes(&rec), 1);
        return rec.maximize_id;
    }
};

TEST_F(Panels, TilingOneToFiveMainWindows)
{
    // The order in which windows are opened. With 4 or 5 windows, the first two share the top row
    // and the rest share the second.
    int* order[] = {&sc_handle, &spc_panel, &list_panel, &compare_panel, &spc_chart_selections};
    // Main panel 1000 x 620: below the 20-pixel strip, rows of (620 - 20 - 20 r) / r pixels.
    const std::vector<std::vector<Geometry>> expected = {
        {{20, 0, 1000, 600}},
        {{20, 0, 1000, 280}, {320, 0, 1000, 280}},
        {{20, 0, 1000, 280}, {320, 0, 500, 280}, {320, 500, 500, 280}},
        {{20, 0, 500, 280}, {20, 500, 500, 280}, {320, 0, 500, 280}, {320, 500, 500, 280}},
        {{20, 0, 500, 280}, {20, 500, 500, 280}, {320, 0, 333, 280}, {320, 333, 333, 280}, {320, 666, 333, 280}},
    };
    // Each pass opens one more window and tiles again, so windows placed by an earlier pass are
    // moved to the new layout. With three windows, for example, the first keeps the whole top row
    // (20,0,1000,280) and the other two split the row at 320 into 500-pixel halves. With five, the
    // second row is 1000/3 = 333 wide each, at lefts 0, 333 and 666.
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(vsys::strprintf("%d windows", n));
        open_window(order[n - 1]);
        menu_tile(1, MENUBAR_WINDOW_TILE, nullptr, parent_panel);
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(geometry(*order[k]), expected[n - 1][k]) << "window " << k;
            // A lone tiled window fills the area and its maximise button reads 1. Once there are
            // two or more, every button reads 0.
            EXPECT_EQ(ui.ival(*order[k], button(*order[k])), n == 1 ? 1 : 0);
        }
        // Any event of a prepared window shows the buttons once two windows are open.
        ui.activate(*order[n - 1]);
        for (int k = 0; k < n; ++k) EXPECT_EQ(ui.visible(*order[k], button(*order[k])), n >= 2) << "window " << k;
    }
}

// The window is moved to 150,60 before maximising, so the restore must bring back that position
// rather than the 100,100 it was opened at. Maximising fills the 1000 x 600 area below the strip,
// and the button moves to left 982 to sit at the new right edge.
TEST_F(Panels, MaximiseThenRestoreReturnsToTheGeometryAtMaximising)
{
    open_window(&sc_handle);
    open_window(&list_panel);
    SetPanelAttribute(sc_handle, ATTR_TOP, 150);
    SetPanelAttribute(sc_handle, ATTR_LEFT, 60);
    ui.activate(sc_handle);  // shows the buttons: two windows are open
    // The same button both maximises and restores, so the second press restores.
    ASSERT_TRUE(ui.press(sc_handle, button(sc_handle)));
    EXPECT_EQ(geometry(sc_handle), (Geometry{20, 0, 1000, 600}));
    EXPECT_EQ(ui.attribute(sc_handle, button(sc_handle), ATTR_LEFT), 982);
    ASSERT_TRUE(ui.press(sc_handle, button(sc_handle)));
    EXPECT_EQ(geometry(sc_handle), (Geometry{150, 60, 400, 300}));
}

TEST_F(Panels, ScalingKeepsTheHeightOfOneLineControls)
{
    open_window(&sc_handle);
    int text = NewCtrl(sc_handle, CTRL_STRING, "name", 40, 40);
    int graph = NewCtrl(sc_handle, CTRL_GRAPH, "graph", 40, 40);
    for (int c : {text, graph}) {
        SetCtrlAttribute(sc_handle, c, ATTR_HEIGHT, 20);
        SetCtrlAttribute(sc_handle, c, ATTR_WIDTH, 100);
    }
    panel_attributes rec;
    rec.panel = sc_handle;
    ASSERT_EQ(get_my_attributes(&rec), 1);
    const int f = ui.panel_attribute(sc_handle, ATTR_FRAME_THICKNESS);
    // The client is 400 - 2f wide inside a frame of f on each side. Doubling the client and adding
    // the frames back scales every control by exactly 2.
    sizePanel(&rec, 0, 2 * (400 - 2 * f) + 2 * f, 0, 2 * (300 - 2 * f) + 2 * f);
    // A one-line string keeps its 20-pixel height while its width (100 to 200) and top (40 to 80)
    // double. The graph's height doubles from 20 to 40.
    EXPECT_EQ(ui.attribute(sc_handle, text, ATTR_HEIGHT), 20);
    EXPECT_EQ(ui.attribute(sc_handle, text, ATTR_WIDTH), 200);
    EXPECT_EQ(ui.attribute(sc_handle, text, ATTR_TOP), 80);
    EXPECT_EQ(ui.attribute(sc_handle, graph, ATTR_HEIGHT), 40);
}

// A window tiled below its own size keeps room for its buttons' and read-outs' text and their labels; its plot and the
// empty room give way, and nothing runs out of the window. Only a window too small for even that scrolls.
TEST_F(Panels, ATiledWindowLetsItsPlotGiveWayAndKeepsItsTextControlsInside)
{
    open_window(&sc_handle);
    auto add = [&](int style, const char* label, int top, int left, int width, int height) {
        const int c = NewCtrl(sc_handle, style, label, top, left);
        SetCtrlAttribute(sc_handle, c, ATTR_WIDTH, width);
        SetCtrlAttribute(sc_handle, c, ATTR_HEIGHT, height);
        return c;
    };
    const int button = add(CTRL_COMMAND_BUTTON, "Exclude Rule Breakers", 10, 270, 110, 30);
    const int reading = add(CTRL_NUMERIC, "Value", 60, 270, 110, 22);
    const int graph = add(CTRL_GRAPH, "", 10, 10, 250, 270);
    panel_attributes rec;
    rec.panel = sc_handle;
    ASSERT_EQ(get_my_attributes(&rec), 1);
    const int f = ui.panel_attribute(sc_handle, ATTR_FRAME_THICKNESS);
    auto box = [&](int c) {
        return Geometry{ui.attribute(sc_handle, c, ATTR_TOP), ui.attribute(sc_handle, c, ATTR_LEFT),
                        ui.attribute(sc_handle, c, ATTR_WIDTH), ui.attribute(sc_handle, c, ATTR_HEIGHT)};
    };
    struct Case {
        int width, height;  // client
    };
    // Sizes are of the client area. The first two are smaller than the window's own in one
    // direction each, to squeeze height and width. The last is expected to bring every control
    // back to its own geometry, which the checks after the loop rely on.
    for (const Case& k : {Case{280, 145}, Case{300, 130}, Case{390, 290}}) {
        SCOPED_TRACE(vsys::strprintf("%d x %d", k.width, k.height));
        // The frame is added on both sides so the client area comes out at exactly k.width x
        // k.height.
        sizePanel(&rec, 0, k.width + 2 * f, 0, k.height + 2 * f);
        const Geometry b = box(button), r = box(reading), g = box(graph);
        // Minimum heights and the 13-pixel gap above the read-out are the room for text and for
        // the read-out's label. These checks hold in every case, while the graph is free to
        // shrink.
        EXPECT_GE(b.height, 16);
        // On one line the caption needs more than the button's own width: the plot gives it that.
        if (b.height < 28) {
            EXPECT_GE(b.width, vcore::text_width("Exclude Rule Breakers") + 10) << b;
        }
        EXPECT_GE(r.height, 18);
        EXPECT_GE(r.top - (b.top + b.height), 13) << "room for the read-out's label";
        for (const Geometry& c : {b, r, g}) {
            EXPECT_GE(c.top, 0);
            EXPECT_LE(c.top + c.height, k.height) << c;
            EXPECT_LE(c.left + c.width, k.width) << c;
        }
        EXPECT_LE(g.left + g.width, b.left) << "the plot runs under the buttons";
        EXPECT_EQ(ui.panel_attribute(sc_handle, ATTR_PANEL_SCROLL_BARS), 0);
    }
    EXPECT_EQ(box(button), (Geometry{10, 270, 110, 30})) << "back at its own size";
    EXPECT_EQ(box(graph), (Geometry{10, 10, 250, 270}));
    // A 40 x 20 client cannot hold even the minimum text sizes, so this is the one size expected
    // to turn on scroll bars.
    sizePanel(&rec, 0, 40 + 2 * f, 0, 20 + 2 * f);
    EXPECT_NE(ui.panel_attribute(sc_handle, ATTR_PANEL_SCROLL_BARS), 0);
    // 400 x 300 outer is the size open_window made. The read-out returns to its own box and the
    // scroll bars go off again.
    sizePanel(&rec, 0, 400, 0, 300);
    EXPECT_EQ(box(reading), (Geometry{60, 270, 110, 22}));
    EXPECT_EQ(ui.panel_attribute(sc_handle, ATTR_PANEL_SCROLL_BARS), 0);
}

// A read-out running under a column of buttons counts the room the buttons already take as its own, and a read-only
// field keeps the width of its text, not of its drawing: a window too narrow for each control's share of its own
// width still fits them all. A longer text written later is given its room at once.
TEST_F(Panels, ReadOutsTakeTheRoomTheirWholeControlGivesAndGetMoreWhenTheyGrow)
{
    open_window(&sc_handle);
    auto add = [&](int style, const char* label, int top, int left, int width, int height) {
        const int c = NewCtrl(sc_handle, style, label, top, left);
        SetCtrlAttribute(sc_handle, c, ATTR_WIDTH, width);
        SetCtrlAttribute(sc_handle, c, ATTR_HEIGHT, height);
        return c;
    };
    const int graph = add(CTRL_GRAPH, "", 10, 10, 250, 150);
    const int button = add(CTRL_COMMAND_BUTTON, "Exclude Rule Breakers", 10, 300, 80, 20);
    const int defects = add(CTRL_TEXT_MSG, "", 170, 200, 190, 18);
    SetCtrlVal(sc_handle, defects, "Defects = 125500 PPM (Assuming Normal Dist.)");
    const int trace = add(CTRL_STRING, "Trace ID", 220, 10, 180, 22);
    // Indicator mode makes the string read-only. Per the test's comment, that means its width
    // follows its text rather than its drawn size.
    SetCtrlAttribute(sc_handle, trace, ATTR_CTRL_MODE, VAL_INDICATOR);
    SetCtrlVal(sc_handle, trace, "LOT58");
    panel_attributes rec;
    rec.panel = sc_handle;
    ASSERT_EQ(get_my_attributes(&rec), 1);
    const int f = ui.panel_attribute(sc_handle, ATTR_FRAME_THICKNESS);
    const int width = 380, height = 290;
    // The client is 380 wide, narrower than the controls' own layout shares allow. Each control
    // must still end inside it, and each text control must be at least as wide as its text (plus
    // 10 for the button and 8 for the trace field).
    auto expect_whole = [&](const char* trace_text) {
        SCOPED_TRACE(trace_text);
        EXPECT_EQ(ui.panel_attribute(sc_handle, ATTR_PANEL_SCROLL_BARS), 0);
        for (int c : {graph, button, defects, trace})
            EXPECT_LE(ui.attribute(sc_handle, c, ATTR_LEFT) + ui.attribute(sc_handle, c, ATTR_WIDTH), width) << c;
        EXPECT_GE(ui.attribute(sc_handle, button, ATTR_WIDTH), vcore::text_width("Exclude Rule Breakers") + 10);
        EXPECT_GE(ui.attribute(sc_handle, defects, ATTR_WIDTH),
                  vcore::text_width("Defects = 125500 PPM (Assuming Normal Dist.)"));
        EXPECT_GE(ui.attribute(sc_handle, trace, ATTR_WIDTH), vcore::text_width(trace_text) + 8);
    };
    sizePanel(&rec, 0, width + 2 * f, 0, height + 2 * f);
    expect_whole("LOT58");
    SetCtrlVal(sc_handle, trace, "LOT58-SPLIT-ABC");
    // The longer value is written after sizing. fit_written_texts must widen the field straight
    // away, with no further sizePanel call.
    fit_written_texts(sc_handle);
    expect_whole("LOT58-SPLIT-ABC");
}

// Tiling and closing again and again: the controls of the window left open come back to the same places, and
// at the window's own size to their own geometry.
TEST_F(Panels, ClosingATiledWindowGivesTheOthersTheirLayoutBack)
{
    open_window(&sc_handle);
    const int start = NewCtrl(sc_handle, CTRL_TOGGLE_BUTTON, "START", 37, 13);
    SetCtrlAttribute(sc_handle, start, ATTR_HEIGHT, 23);
    SetCtrlAttribute(sc_handle, start, ATTR_WIDTH, 61);
    const Geometry own{37, 13, 61, 23};
    auto place = [&] {
        return Geometry{ui.attribute(sc_handle, start, ATTR_TOP), ui.attribute(sc_handle, start, ATTR_LEFT),
                        ui.attribute(sc_handle, start, ATTR_WIDTH), ui.attribute(sc_handle, start, ATTR_HEIGHT)};
    };
    // Item 62 is passed as a literal here. With only the strip chart open, tiling makes START
    // taller than its own 23 pixels, which gives the "alone" reference.
    menu_tile(1, 62, nullptr, parent_panel);
    const Geometry alone = place();
    EXPECT_GT(alone.height, own.height);
    // Six rounds of tile and close. Any drift from scaling a control down and back up would build
    // up across rounds and break the exact match with "alone".
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(vsys::strprintf("round %d", round));
        open_window(&list_panel);
        menu_tile(1, 62, nullptr, parent_panel);
        EXPECT_LT(place().height, alone.height);
        ui.activate(list_panel);  // two windows: the maximise buttons show
        EXPECT_TRUE(ui.visible(sc_handle, button(sc_handle)));
        // DiscardMyPanel also re-tiles what is left, which is why no menu_tile call follows.
        DiscardMyPanel(&list_panel);  // tiles what is left: the strip chart alone
        EXPECT_EQ(place(), alone);
        EXPECT_FALSE(ui.visible(sc_handle, button(sc_handle))) << "no maximise button on the lone window";
    }
    panel_attributes rec;
    rec.panel = sc_handle;
    ASSERT_EQ(get_my_attributes(&rec), 1);
    // 100,400,100,300 matches what open_window made, so START must come back to exactly
    // 37,13,61,23.
    sizePanel(&rec, 100, 400, 100, 300);
    EXPECT_EQ(place(), own);
}

TEST_F(Panels, MovingKeepsTheWindowInsideTheMainPanelsClientArea)
{
    open_window(&sc_handle);
    open_window(&list_panel);
    struct Case {
        int top, left;
        Geometry expected;
    };
    // Moves are clamped so that at least 20 pixels of the 400 x 300 window stay inside the 1000 x
    // 620 client. For example, left -600 becomes -380 (-380 + 400 = 20 visible), left 1200 becomes
    // 980 (1000 - 980 = 20), and top 900 becomes 600 (620 - 600 = 20). A top above the edge is
    // held at 20, below the strip.
    const Case cases[] = {
        {-50, 100, {20, 100, 400, 300}},   // above the top edge
        {100, -600, {100, -380, 400, 300}}, // all but 20 pixels out on the left
        {100, 1200, {100, 980, 400, 300}},  // out on the right
        {900, 100, {600, 100, 400, 300}},   // below the bottom
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ui.move_panel(sc_handle, c.top, c.left));
        EXPECT_EQ(geometry(sc_handle), c.expected) << c.top << "," << c.left;
    }
}

TEST_F(Panels, FocusPassesTheWindowMenuItem)
{
    open_window(&list_panel);
    open_window(&spc_chart_selections);
    // Only calls made by the two activations are counted. Each should pass the main menu bar (the
    // 1) and that window's own item number.
    calls.clear();
    ASSERT_TRUE(ui.activate(list_panel));
    ASSERT_TRUE(ui.activate(spc_chart_selections));
    EXPECT_EQ(calls, (std::vector<std::string>{"spc_sc_toggle:1,60", "spc_sc_toggle:1,58"}));
}

TEST_F(Panels, ClosingADialogOfTheMainPanelReenablesMenuAndWindows)
{
    open_window(&sc_handle);
    open_window(&spc_panel);
    int dialog = NewPanel(parent_panel, "", 50, 50, 200, 200);
    set_panel_attributes(dialog, parent_panel, 0, 1);
    // This imitates what showing a modal dialog leaves behind: the menu bar, both windows and the
    // main panel all dimmed.
    SetMenuBarAttribute(handle_menu, 0, ATTR_DIMMED, 1);
    SetPanelAttribute(sc_handle, ATTR_DIMMED, 1);
    SetPanelAttribute(spc_panel, ATTR_DIMMED, 1);
    SetPanelAttribute(parent_panel, ATTR_DIMMED, 1);
    // Discarding through DiscardMyPanel returns 0, writes -1 back into the handle, undims
    // everything and re-tiles. The two remaining windows then take rows of 280, and sc_handle gets
    // the top one.
    EXPECT_EQ(DiscardMyPanel(&dialog), 0);
    EXPECT_EQ(dialog, -1);
    int dimmed = -1;
    GetMenuBarAttribute(handle_menu, 0, ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 0);
    EXPECT_EQ(ui.panel_attribute(sc_handle, ATTR_DIMMED), 0);
    EXPECT_EQ(ui.panel_attribute(spc_panel, ATTR_DIMMED), 0);
    EXPECT_EQ(ui.panel_attribute(parent_panel, ATTR_DIMMED), 0);
    // The remaining windows are tiled again.
    EXPECT_EQ(geometry(sc_handle), (Geometry{20, 0, 1000, 280}));
}

TEST_F(Panels, DiscardingAClosedHandleDoesNothing)
{
    open_window(&sc_handle);
    // Handles of 0 and -1 count as already closed. The call returns 0, leaves the handle as it
    // was, and the open window is untouched.
    for (int handle : {0, -1}) {
        int h = handle;
        EXPECT_EQ(DiscardMyPanel(&h), 0);
        EXPECT_EQ(h, handle);
    }
    EXPECT_TRUE(ui.panel_exists(sc_handle));
}

TEST_F(Panels, PanelsWithoutTheFrameworkControlsAreSkipped)
{
    // This panel never went through set_panel_attributes, so the framework has no record for it,
    // and get_my_attributes returns 0 for it and for panel 0. Even placed in sc_handle, tiling
    // skips it and it keeps 10,10,100,100.
    int plain = NewPanel(parent_panel, "", 10, 10, 100, 100);
    panel_attributes rec;
    rec.panel = plain;
    EXPECT_EQ(get_my_attributes(&rec), 0);
    rec.panel = 0;
    EXPECT_EQ(get_my_attributes(&rec), 0);
    sc_handle = plain;
    menu_tile(1, MENUBAR_WINDOW_TILE, nullptr, parent_panel);
    EXPECT_EQ(geometry(plain), (Geometry{10, 10, 100, 100}));
}

TEST_F(Panels, HotkeysAreParkedAndRestored)
{
    int panel = NewPanel(0, "", 0, 0, 100, 100);
    int a = NewCtrl(panel, CTRL_COMMAND_BUTTON, "OK", 0, 0);
    int b = NewCtrl(panel, CTRL_COMMAND_BUTTON, "Cancel", 0, 0);
    int c = NewCtrl(panel, CTRL_COMMAND_BUTTON, "Other", 0, 0);
    SetCtrlAttribute(panel, a, ATTR_SHORTCUT_KEY, 1280);
    SetCtrlAttribute(panel, b, ATTR_SHORTCUT_KEY, 768);
    SetCtrlAttribute(panel, c, ATTR_SHORTCUT_KEY, 769);
    // Only two of the three keys are parked, which the return value of 2 counts. Each parked value
    // is the original with 0x40000 added (1280 = 0x500 becomes 0x40500, 768 = 0x300 becomes
    // 0x40300), while 769 is left as it is. Activating gives back all three originals, and an
    // unknown panel handle reports 0.
    EXPECT_EQ(deactivate_hotkeys(panel), 2);
    EXPECT_EQ(ui.attribute(panel, a, ATTR_SHORTCUT_KEY), 0x40500);
    EXPECT_EQ(ui.attribute(panel, b, ATTR_SHORTCUT_KEY), 0x40300);
    EXPECT_EQ(activate_hotkeys(panel), 2);
    EXPECT_EQ(ui.attribute(panel, a, ATTR_SHORTCUT_KEY), 1280);
    EXPECT_EQ(ui.attribute(panel, b, ATTR_SHORTCUT_KEY), 768);
    EXPECT_EQ(ui.attribute(panel, c, ATTR_SHORTCUT_KEY), 769);
    EXPECT_EQ(deactivate_hotkeys(9999), 0);
    DiscardPanel(panel);
}

}  // namespace

namespace {

TEST_F(Panels, DialogCallbacksDropOrMarkSetupChanges)
{
    int dialog = NewPanel(parent_panel, "", 50, 50, 200, 200);
    int cancel = NewCtrl(dialog, CTRL_COMMAND_BUTTON, "Cancel", 10, 10);
    int limit = NewCtrl(dialog, CTRL_NUMERIC, "UCL", 40, 10);
    // Cancel drops uncommitted changes, and any change to the limit field marks the setup as
    // pending.
    InstallCtrlCallback(dialog, cancel, cancel_uncommitted, nullptr);
    InstallCtrlCallback(dialog, limit, set_pending_altered_flag, nullptr);
    set_panel_attributes(dialog, parent_panel, 0, 1);
    DisplayPanel(dialog);
    sc_handle = NewPanel(parent_panel, "", 0, 0, 100, 100);  // the strip chart is open: LoadSetup redraws it
    recipe_num = 3;
    // Setting the value through the UI fires the callback, which raises FLAG_PENDING_CHANGES.
    ASSERT_TRUE(ui.set(dialog, limit, 2.5));
    EXPECT_EQ(Flags & FLAG_PENDING_CHANGES, FLAG_PENDING_CHANGES);
    // Cleared so that calls[0] and calls[1] are the first calls the cancel makes, in order:
    // setting names, then the menu update.
    calls.clear();
    ASSERT_TRUE(ui.press(dialog, cancel));
    EXPECT_EQ(Flags & FLAG_PENDING_CHANGES, 0) << "pending changes dropped by reloading the setup";
    EXPECT_FALSE(ui.panel_exists(dialog));
    EXPECT_EQ(calls[0], "names:-1,1,0,1");
    EXPECT_EQ(calls[1], "update_menu");
    // The main panel's title is rebuilt from the reloaded setup.
    EXPECT_EQ(ui.title(parent_panel), "System=W1, Setup1");
}

}  // namespace
