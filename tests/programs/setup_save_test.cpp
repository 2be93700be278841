// File > Save and Save As of the demo process through the menus: the setup table keeps its step counts, and the step
// charts are there when the saved setup is opened again.
#include "panels/s_chart.h"
#include "spc/chart_window.h"
#include "programs/wiring.h"
#include "tests/acquisition/acq_fixture.h"
#include "tests/support/menu_path.h"
#include "tools/demo_process.h"

#include <algorithm>
#include <string>

namespace {

using acqtest::AcqTest;

// The rows an independent reader finds in a setup table, all and of one PARAM.
struct StoredRows {
    long all = 0, of_param = 0;
};

// Reads the table through vtest::read_with_dbfread, whose rows come back joined by ';'. The row
// count is the separators plus one, and an empty read gives zero for both counts. A row belongs to
// the PARAM when it starts with the number followed by '|'. For example, "26|a;3|b;26|c" gives all
// = 3 and of_param = 2 for param 26.
StoredRows stored_rows(const std::string& path, int param)
{
    const std::string rows = vtest::read_with_dbfread(path);
    StoredRows out;
    if (rows.empty()) return out;
    out.all = 1 + std::count(rows.begin(), rows.end(), ';');
    const std::string key = std::to_string(param) + "|";
    // Each pass looks for the next ';' from the start of the current row and steps past it. When
    // no separator is left, `at` becomes npos and the loop ends, so the last row is still checked.
    for (std::size_t at = 0; at != std::string::npos; at = rows.find(';', at), at = at == std::string::npos ? at : at + 1)
        if (rows.compare(at, key.size(), key) == 0) ++out.of_param;
    return out;
}

class SetupSave : public AcqTest {
protected:
    void SetUp() override
    {
        AcqTest::SetUp();
        // If the base fixture has already failed fatally, seeding the demo process on top of it
        // would only add noise.
        if (HasFatalFailure()) return;
        wire_subsystems();
        vdemo::DemoSetup setup;
        std::string error;
        ASSERT_TRUE(vdemo::read_demo_setup(std::string(VANTREL_SOURCE_DIR) + "/sim/default_setup.txt", setup, &error)) << error;
        ASSERT_TRUE(vdemo::seed_demo_process(setup, &error)) << error;
        // Save As later writes Setup/Copy.Vantrel, which needs this directory to exist first.
        ASSERT_TRUE(vsys::make_directory(dir.file("Setup")));
        // Builds the menu bar from the seeded setup, so the Charts step items that menu_path looks
        // up are there.
        update_menu();
    }
    void TearDown() override
    {
        forget_shown_chart();
        AcqTest::TearDown();
    }
    // The PARAM whose rows both tests count in the setup table.
    static constexpr int kStepCount = 26;
};

TEST_F(SetupSave, FileSaveKeepsEveryRowOfTheSetupTable)
{
    // The seeded table of process 3 holds 353 rows, 32 of them for this PARAM. After Save the
    // counts must be the same.
    const StoredRows before = stored_rows(dir.file("0003NUMB.DBF"), kStepCount);
    ASSERT_EQ(before.all, 353);
    ASSERT_EQ(before.of_param, 32);
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_FILE_SAVE));
    const StoredRows after = stored_rows(dir.file("0003NUMB.DBF"), kStepCount);
    EXPECT_EQ(after.all, 353);
    EXPECT_EQ(after.of_param, 32);
}

TEST_F(SetupSave, SaveAsThenOpenKeepsTheStepCharts)
{
    const std::string step_menu = "Charts/Step Channel Charts/RF_FWD";
    ASSERT_GT(vtest::menu_path(ui, handle_menu, step_menu + "/Step 1 Overshoot Maximum"), 0);
    // Queues the path that the Save As file dialog will receive. The copy becomes recipe 4, with
    // its own 0004NUMB.DBF.
    ui.answer_path(dir.file("Setup/Copy.Vantrel"));
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_FILE_SAVE_AS));
    ASSERT_EQ(recipe_num, 4);
    const StoredRows saved = stored_rows(dir.file("0004NUMB.DBF"), kStepCount);
    EXPECT_EQ(saved.all, 353);
    EXPECT_EQ(saved.of_param, 32);
    // Opening the saved file must keep recipe 4 current. The step channel's menu is then rebuilt
    // from the copy's rows.
    ui.answer_path(dir.file("Setup/Copy.Vantrel"));
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_FILE_OPEN));
    EXPECT_EQ(recipe_num, 4);
    std::vector<std::string> items;
    for (const auto& e : vtest::menu_at(ui, handle_menu, step_menu)) items.push_back(e.name);
    ASSERT_FALSE(items.empty());
    // The menu starts with step 1 items and also offers step 2, so the copy kept more than one
    // step.
    EXPECT_EQ(items.front(), "Step 1 Overshoot Area");
    EXPECT_EQ(std::count(items.begin(), items.end(), "This step channel has zero steps."), 0);
    EXPECT_GT(vtest::menu_path(ui, handle_menu, step_menu + "/Step 2 Overshoot Maximum"), 0);
}

}  // namespace
