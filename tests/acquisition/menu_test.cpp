// The main window's File, channel setup, alarm and Window menu items as a user picks them.
#include "tests/acquisition/acq_fixture.h"

#include <functional>

#include "panels/alarms.h"
#include "panels/apop.h"
#include "panels/card_004.h"
#include "panels/log_req.h"
#include "panels/s_chart.h"
#include "platform/sys/format.h"
#include "platform/ui/screen_size.h"
#include "programs/wiring.h"
#include "setup/export_file.h"
#include "testing/alarm_review.h"
#include "testing/window_menu.h"

namespace {

// Fixture for the menu tests: its set-up makes the Setup directory and wires the subsystems, and
// its tear-down discards any alarm review panel a test left open.
class MenuTest : public acqtest::AcqTest {
protected:
    // The base set-up runs first, so the Setup directory is made inside this test's directory;
    // Save As and Import write their setup files there.
    void SetUp() override
    {
        AcqTest::SetUp();
        std::filesystem::create_directory(dir.file("Setup"));
        // The menus reach the setup and alarm subsystems as the programs wire them.
        wire_subsystems();
    }
    // The review panel that Clear Alarms opens is discarded and list_panel is set back to -1
    // before the base tear-down, so the next test does not find it open.
    void TearDown() override
    {
        if (list_panel > 0) DiscardPanel(list_panel);
        list_panel = -1;
        AcqTest::TearDown();
    }
    // Finds an item by its visible name; the cases treat an id of 0 as not found.
    int item(const std::string& name) const { return ui.find_menu_item(handle_menu, name); }
    // Reads the item as the bar holds it now, so tests whose state depends on alarms call
    // update_menu first.
    bool dimmed(int id) const { return ui.menu_item(handle_menu, id)->dimmed; }
    bool checked(int id) const { return ui.menu_item(handle_menu, id)->checked; }
    // Counts the CONFIG name rows of one process as text: "1" after Import brings in process 5,
    // "0" after Delete removes it.
    std::string name_rows(int process)
    {
        return rows(vsys::strprintf("SELECT COUNT(*) FROM CONFIG WHERE PARAM = 1 AND INDEX = %d", process));
    }
    bool exists(const std::string& relative) const { return std::filesystem::exists(dir.file(relative)); }
    // A completed run 10 with one alarm row and a yellow status; after update_menu, Clear Alarms
    // (48) is usable and opens the review.
    void uncleared_alarm()
    {
        ASSERT_EQ(vtest::run(hdbc, "INSERT INTO VT_INFO (RUN_NUM, NUM_WAF, RECIPE, TRACE_ID, SAV_DATE, SAV_TIME, "
                                   "COMPLETE) VALUES (10, 1, 'ETCH', 'LOT-10', '2026/03/01', '08:00:00', 1)"),
                  0);
        ASSERT_EQ(vtest::run(hdbc, "INSERT INTO OOC_ALRM VALUES (10, 1, 2, 0, 1, 0, 0, 0)"), 0);
        status_color = STATUS_YELLOW;
    }
};

// One menu pick: before queues the answers for the dialogs the pick opens, and after checks what
// the pick did.
struct MenuCase {
    const char* item;
    std::function<void()> before;
    std::function<void()> after;
};

// The cases run in order and build on each other: Save writes the file Save As named, Import reads
// what Export wrote, and Delete removes what Import brought in.
TEST_F(MenuTest, EachItemShowsItsEffect)
{
    const MenuCase cases[] = {
        {"Save As...", [this] { ui.answer_path(dir.file("Setup/NEW.Vantrel")); },
         [this] {
             // Save As gives the new setup recipe number 4, and the title joins the system name
             // with the setup name.
             EXPECT_EQ(recipe_num, 4);
             EXPECT_EQ(ui.title(parent_panel), "System=TOOL_A, NEW");
             EXPECT_TRUE(exists("Setup/NEW.Vantrel"));
         }},
        {"Save", [this] { Flags |= FLAG_PENDING_CHANGES; },
         [this] {
             // Save clears the pending-changes flag set in before.
             EXPECT_EQ(Flags & FLAG_PENDING_CHANGES, 0);
             EXPECT_TRUE(exists("Setup/NEW.Vantrel"));
         }},
        {"Export...", [this] { ui.answer_path(dir.file("OUT.Vantrel")); },
         [this] { EXPECT_TRUE(exists("OUT.Vantrel")); }},
        {"Import...", [this] { ui.answer_path(dir.file("OUT.Vantrel")); },
         [this] {
             // The imported setup becomes process 5, with its setup file and its 0005 table.
             EXPECT_EQ(name_rows(5), "1");
             EXPECT_TRUE(exists("Setup/OUT.Vantrel"));
             EXPECT_TRUE(exists("0005NUMB.DBF"));
         }},
        {"Open...", [this] { ui.answer_path(dir.file("Setup/ETCH.Vantrel")); },
         [this] { EXPECT_EQ(recipe_num, 3); }},
        {"Delete...",
         [this] {
             // Delete asks for the file and then for a Yes.
             ui.answer_path(dir.file("Setup/OUT.Vantrel"));
             ui.answer_yes();
         },
         [this] {
             EXPECT_FALSE(exists("Setup/OUT.Vantrel"));
             EXPECT_FALSE(exists("0005NUMB.DBF"));
             EXPECT_EQ(name_rows(5), "0");
         }},
        {"Record Data", [this] {}, [this] { EXPECT_FALSE(checked(14)); }},
        {"Channel Setup...", [this] {},
         [this] {
             const int frame = ui.find_panel("CHAN");
             ASSERT_GT(frame, 0);
             // Cancel closes the channel setup frame, so no panel named CHAN is left.
             ASSERT_TRUE(ui.press(frame, CHAN_CANCEL));
             EXPECT_EQ(ui.find_panel("CHAN"), 0);
         }},
        {"Alarm List...", [this] {},
         [this] {
             // Alarm List and Alarm Pareto open the same popup; only which of its two controls is
             // visible tells them apart.
             const int popup = ui.modal_panel();
             ASSERT_GT(popup, 0);
             EXPECT_TRUE(ui.visible(popup, APOP_LIST));
             EXPECT_FALSE(ui.visible(popup, APOP_PARETO));
             DiscardPanel(popup);
         }},
        {"Alarm Pareto...", [this] {},
         [this] {
             const int popup = ui.modal_panel();
             ASSERT_GT(popup, 0);
             EXPECT_FALSE(ui.visible(popup, APOP_LIST));
             EXPECT_TRUE(ui.visible(popup, APOP_PARETO));
             DiscardPanel(popup);
         }},
    };
    // Open finds ETCH's file in the Setup directory.
    ExportRecipe("ETCH", (dir.path() + "/Setup").c_str(), 1, 1);
    for (const MenuCase& c : cases) {
        // The trace names the item in any failure from its checks.
        SCOPED_TRACE(c.item);
        const int id = item(c.item);
        ASSERT_NE(id, 0);
        c.before();
        ASSERT_TRUE(ui.pick(handle_menu, id));
        c.after();
        // No queued answer may be left over: each one must have been taken by a dialog the pick
        // opened.
        EXPECT_EQ(ui.answers_left(), 0u);
    }
}

TEST_F(MenuTest, ItemsCarryTheirNumbersAndShortcuts)
{
    // The id each item has, its name, and its shortcut; Open and Save carry shortcuts, the rest 0.
    const struct {
        int id;
        const char* name;
        int shortcut;
    } expected[] = {
        {3, "Open...", 0x40000 + 'O'}, {4, "Save", 0x40000 + 'S'}, {5, "Save As...", 0}, {6, "Delete...", 0},
        {7, "Import...", 0},           {8, "Export...", 0},        {14, "Record Data", 0}, {28, "Channel Setup...", 0},
        {48, "Clear Alarms...", 0},    {49, "Alarm List...", 0},   {50, "Alarm Pareto...", 0}, {57, "Strip Chart", 0},
        {58, "SPC Chart List", 0},     {59, "SPC Chart", 0},       {60, "Alarm Window", 0}, {61, "Batch Comparison", 0},
        {62, "Tile", 0},
    };
    for (const auto& e : expected) {
        auto entry = ui.menu_item(handle_menu, e.id);
        ASSERT_TRUE(entry) << e.id;
        EXPECT_EQ(entry->name, e.name);
        EXPECT_EQ(entry->shortcut, e.shortcut) << e.name;
    }
    // With no alarm and only the strip chart open, these wait dimmed.
    for (int id : {48, 58, 59, 60, 61, 62}) EXPECT_TRUE(dimmed(id)) << id;
    // At start the strip chart is the checked window and Record Data is on.
    EXPECT_TRUE(checked(57));
    EXPECT_TRUE(checked(14));
}

TEST_F(MenuTest, ClearAlarmsOpensTheReviewAndTheWindowMenuFollows)
{
    // Clear Alarms opens the review as a second window; the Window menu then checks Alarm Window
    // (60) in place of Strip Chart (57), and Tile (62) becomes usable.
    uncleared_alarm();
    update_menu();
    ASSERT_FALSE(dimmed(48));
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_ALARMS_CLEAR_ALARMS));
    ASSERT_GT(list_panel, 0);
    EXPECT_FALSE(dimmed(60));
    EXPECT_TRUE(checked(60));
    EXPECT_FALSE(checked(57));
    EXPECT_FALSE(dimmed(62));  // two windows to tile
    // Back to the strip chart from the Window menu.
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_WINDOW_STRIP_CHART));
    // Picking Strip Chart moves the check back to 57 and leaves 60 unchecked.
    EXPECT_TRUE(checked(57));
    EXPECT_FALSE(checked(60));
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_WINDOW_TILE));
    // The alarm window is still open when the bar is rebuilt: its item stays usable.
    update_menu();
    EXPECT_FALSE(dimmed(60));
}

// The strip chart's Tile button arranges the open windows as the Window menu's Tile does.
TEST_F(MenuTest, TileButtonArrangesTheWindowsLikeTheMenuItem)
{
    uncleared_alarm();
    update_menu();
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_ALARMS_CLEAR_ALARMS));
    ASSERT_GT(list_panel, 0);
    // Top, left, width and height of the strip chart and then the review, eight values, compared
    // as one vector.
    auto geometry = [this] {
        std::vector<int> g;
        for (int panel : {sc_handle, list_panel})
            for (int attr : {ATTR_TOP, ATTR_LEFT, ATTR_WIDTH, ATTR_HEIGHT}) g.push_back(ui.panel_attribute(panel, attr));
        return g;
    };
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_WINDOW_TILE));
    const auto tiled = geometry();
    ASSERT_TRUE(ui.move_panel(list_panel, 300, 200));
    ASSERT_TRUE(ui.move_panel(sc_handle, 250, 150));
    // The moves must change the layout, so the final equality shows the Tile button put it back.
    ASSERT_NE(geometry(), tiled);
    ASSERT_TRUE(ui.press(sc_handle, SCHART_TILE));
    EXPECT_EQ(geometry(), tiled);
}

// Tiling resizes the strip chart: its legend keeps the width the user gave it, stays at the right edge between the
// status line and the x-end label with the graph beside it, and is back in its place when the tiled window closes.
TEST_F(MenuTest, TheLegendFollowsTheStripChartWhenTiledAndBack)
{
    // The defaulted == lets a whole box be compared at once.
    struct Box {
        int top, left, width, height;
        bool operator==(const Box&) const = default;
    };
    auto legend = [this] {
        return Box{ui.panel_attribute(legend_panel, ATTR_TOP), ui.panel_attribute(legend_panel, ATTR_LEFT),
                   ui.panel_attribute(legend_panel, ATTR_WIDTH), ui.panel_attribute(legend_panel, ATTR_HEIGHT)};
    };
    auto control = [this](int ctrl) {
        return Box{ui.attribute(sc_handle, ctrl, ATTR_TOP), ui.attribute(sc_handle, ctrl, ATTR_LEFT),
                   ui.attribute(sc_handle, ctrl, ATTR_WIDTH), ui.attribute(sc_handle, ctrl, ATTR_HEIGHT)};
    };
    // The legend keeps its 160 pixels and its right edge sits 10 inside the panel: in a panel 1000
    // wide its left is 1000 - 10 - 160 = 830, and the strip graph and the x-end label must end at
    // or left of that.
    auto expect_beside_the_graph = [&] {
        const Box l = legend(), status = control(SCHART_STATUS), x_end = control(SCHART_X_END),
                  strip = control(SCHART_STRIP);
        EXPECT_EQ(l.width, 160);
        EXPECT_EQ(l.left + l.width, ui.panel_attribute(sc_handle, ATTR_WIDTH) - 10);
        EXPECT_GE(l.top, status.top + status.height);
        EXPECT_LE(l.top + l.height, x_end.top);
        EXPECT_GT(l.height, 100);
        EXPECT_LE(strip.left + strip.width, l.left);
        EXPECT_LE(x_end.left + x_end.width, l.left);
    };
    ASSERT_TRUE(vui::user::set_screen(1280, 720));  // as the page reports its room when it connects
    // Keeps the legend's height and sets its width to 160, as a user's drag would.
    ASSERT_TRUE(ui.size_panel(legend_panel, legend().height, 160));
    const Box alone = legend();
    const int full_height = ui.panel_attribute(sc_handle, ATTR_HEIGHT);
    uncleared_alarm();
    update_menu();
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_ALARMS_CLEAR_ALARMS));  // opens the alarm window, tiled below
    ASSERT_GT(list_panel, 0);
    // Under two thirds of the untiled height shows the chart really was tiled.
    ASSERT_LT(ui.panel_attribute(sc_handle, ATTR_HEIGHT), full_height * 2 / 3);
    {
        SCOPED_TRACE("tiled");
        EXPECT_LT(legend().height, alone.height);
        expect_beside_the_graph();
    }
    // Closing the review leaves the chart alone again, and the legend must return to exactly the
    // box it had.
    ASSERT_TRUE(ui.press(list_panel, REVIEW_CLOSE));
    ASSERT_LE(list_panel, 0);
    EXPECT_EQ(legend(), alone);
    expect_beside_the_graph();
}

// With the legend off, a tiled strip chart's graphs end 5 pixels inside its new width, and the legend shown
// again takes its place beside them.
TEST_F(MenuTest, WithTheLegendOffTheTiledGraphsEndInsideTheWindow)
{
    // Right edge of a graph control: its left plus its width.
    auto right_edge = [this](int graph) {
        return ui.attribute(sc_handle, graph, ATTR_LEFT) + ui.attribute(sc_handle, graph, ATTR_WIDTH);
    };
    ASSERT_TRUE(vui::user::set_screen(1280, 720));
    // View > Legend turns the legend off.
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_VIEW_LEGEND));
    ASSERT_FALSE(ui.panel_visible(legend_panel));
    uncleared_alarm();
    update_menu();
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_ALARMS_CLEAR_ALARMS));  // opens the alarm window, tiled below
    ASSERT_GT(list_panel, 0);
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_WINDOW_TILE));
    const int width = ui.panel_attribute(sc_handle, ATTR_WIDTH);
    // Both graphs end 5 pixels inside the panel: a width of 1200 puts them at 1195.
    for (int graph : {SCHART_STRIP, SCHART_PLAYBACK}) EXPECT_EQ(right_edge(graph), width - 5) << graph;
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_VIEW_LEGEND));
    const int legend_left = ui.panel_attribute(legend_panel, ATTR_LEFT);
    // Turned back on, the legend's right edge is 10 inside the panel and both graphs end 5 pixels
    // left of it.
    EXPECT_EQ(legend_left + ui.panel_attribute(legend_panel, ATTR_WIDTH), width - 10);
    for (int graph : {SCHART_STRIP, SCHART_PLAYBACK}) EXPECT_EQ(right_edge(graph), legend_left - 5) << graph;
}

// The page reports the browser's room at every resize and every new page: the legend keeps the width the user
// dragged it to and stays hidden when View > Legend is off.
TEST_F(MenuTest, ABrowserResizeKeepsTheLegendAsTheUserLeftIt)
{
    // Sets the width to 160 with the height kept, and the larger screen reported next must not
    // change it.
    ASSERT_TRUE(ui.size_panel(legend_panel, ui.panel_attribute(legend_panel, ATTR_HEIGHT), 160));
    ASSERT_TRUE(vui::user::set_screen(1600, 900));
    EXPECT_EQ(ui.panel_attribute(legend_panel, ATTR_WIDTH), 160);
    EXPECT_TRUE(ui.panel_visible(legend_panel));
    // With Legend off, a later screen report must neither show the legend nor check the item
    // again.
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_VIEW_LEGEND));
    ASSERT_TRUE(vui::user::set_screen(1280, 720));
    EXPECT_FALSE(ui.panel_visible(legend_panel));
    EXPECT_FALSE(ui.menu_item(handle_menu, MENUBAR_VIEW_LEGEND)->checked);
}

TEST_F(MenuTest, ClearAlarmsWithNothingLeftTurnsTheStatusWhite)
{
    // Yellow status with no alarm rows: Clear Alarms has nothing to review, so it only turns the
    // status white and dims its own item.
    status_color = STATUS_YELLOW;
    update_menu();
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_ALARMS_CLEAR_ALARMS));
    EXPECT_EQ(status_color, STATUS_WHITE);
    EXPECT_TRUE(dimmed(48));
    EXPECT_LE(list_panel, 0);
}

TEST_F(MenuTest, AcquisitionDimsTheSetupItemsAlsoAcrossARebuild)
{
    // Items dimmed while acquiring, and items that must stay usable meanwhile.
    const int during[] = {3, 4, 14, 27, 37, 47, 51, 56};
    const int usable[] = {5, 6, 7, 8, 28, 49, 50};
    start();
    ASSERT_TRUE(acq().active);
    for (int id : during) EXPECT_TRUE(dimmed(id)) << id;
    for (int id : usable) EXPECT_FALSE(dimmed(id)) << id;
    // A dimmed item cannot be picked, so the pick returns false.
    EXPECT_FALSE(ui.pick(handle_menu, MENUBAR_FILE_OPEN));
    // The channel setup's OK rebuilds the bar while acquisition goes on.
    Flags |= FLAG_PENDING_CHANGES;
    // Pending changes are set and a No is queued for the prompt they may raise when Channel Setup
    // is picked.
    ui.answer_no();
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CONFIGURE_CHANNEL_SETUP));
    const int frame = ui.find_panel("CHAN");
    ASSERT_GT(frame, 0);
    ASSERT_TRUE(ui.press(frame, CHAN_OK));
    ASSERT_TRUE(acq().active);
    // After the OK rebuilds the bar, the acquisition items must still be dimmed.
    for (int id : during) EXPECT_TRUE(dimmed(id)) << id;
    stop();
    // Stop makes them usable again, and Record Data stays checked.
    for (int id : during) EXPECT_FALSE(dimmed(id)) << id;
    EXPECT_TRUE(checked(14));
}

TEST_F(MenuTest, ViewLogOpensTheActivityReportWhoseOkOpensTheReport)
{
    // A completed run 10 with 2 wafers; the report line is built from this row's time, wafer
    // count, trace id and recipe.
    ASSERT_EQ(vtest::run(hdbc, "INSERT INTO VT_INFO (RUN_NUM, NUM_WAF, RECIPE, TRACE_ID, SAV_DATE, SAV_TIME, "
                               "COMPLETE) VALUES (10, 2, 'ETCH', 'LOT-10', '2026/03/14', '09:10:00', 1)"),
              0);
    ASSERT_TRUE(ui.pick(handle_menu, "View Log..."));
    const int popup = ui.modal_panel();
    ASSERT_GT(popup, 0);
    EXPECT_EQ(ui.title(popup), "Activity Report");
    // OK closes the request popup and opens ACTIVITY.TXT as the only document.
    ASSERT_TRUE(ui.press(popup, LOGREQ_OK));
    EXPECT_FALSE(ui.panel_exists(popup));
    ASSERT_EQ(ui.documents(), std::vector<std::string>{dir.file("ACTIVITY.TXT")});
    EXPECT_NE(dir.read("ACTIVITY.TXT").find("09:10:00 2 Triggered Events, Trace ID = LOT-10, ETCH"), std::string::npos)
        << dir.read("ACTIVITY.TXT");
}

}  // namespace
