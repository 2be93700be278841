// The comparison's batch buttons right after the start, before any chart was shown, in a fresh demo directory.
#include "panels/compare.h"
#include "panels/s_chart.h"
#include "panels/wafers.h"
#include "programs/wiring.h"
#include "spc/chart_window.h"
#include "tests/acquisition/acq_fixture.h"
#include "tools/demo_process.h"

#include <filesystem>
#include <set>
#include <string>

namespace {

using acqtest::AcqTest;

// Lists every file and directory below the directory, recursively, as paths relative to it, so
// that two listings taken at different moments compare equal only if nothing was created or
// removed in between.
std::set<std::string> files_in(const std::string& directory)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(directory))
        names.insert(std::filesystem::relative(e.path(), directory).string());
    return names;
}

// Seeds the demo process from the default setup and stores one run, then opens the batch
// comparison and cancels the wafer selection that each of its two batch buttons opens. The
// directory's file set must be the same afterwards.
TEST_F(AcqTest, TheComparisonsBatchButtonsCreateNoTable)
{
    wire_subsystems();
    vdemo::DemoSetup setup;
    std::string error;
    ASSERT_TRUE(vdemo::read_demo_setup(std::string(VANTREL_SOURCE_DIR) + "/sim/default_setup.txt", setup, &error))
        << error;
    ASSERT_TRUE(vdemo::seed_demo_process(setup, &error)) << error;
    update_menu();
    // A run stored by an earlier session: the comparison opens only on stored data.
    ASSERT_EQ(vtest::run(hdbc, "INSERT INTO VT_INFO (RUN_NUM, NUM_WAF, RECIPE, TRACE_ID, SYSTEM_ID, SAV_DATE, SAV_TIME) "
                               "VALUES (1, 1, 'ETCH', 'LOT1', 'TOOL_A', '2026/03/04', '05:06:07')"),
              0);
    // The listing is taken after the seeding and the run insert. The only later changes it can
    // catch come from the comparison and its dialogs.
    const std::set<std::string> before = files_in(dir.path());
    ASSERT_TRUE(before.count("0003ACTC.DBF")) << "the demo process's catalogue";

    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CHARTS_BATCH_COMPARISON));
    ASSERT_GT(compare_panel, 0);
    // Each button opens the WAFERS dialog. The dialog is cancelled and must be gone before the
    // next button is pressed, so the second press cannot find the first dialog.
    for (int button : {COMPARE_POR, COMPARE_TEST}) {
        SCOPED_TRACE(button);
        ASSERT_TRUE(ui.press(compare_panel, button));
        const int dialog = ui.find_panel("WAFERS");
        ASSERT_GT(dialog, 0);
        ASSERT_TRUE(ui.press(dialog, WAFERS_CANCEL));
        EXPECT_FALSE(ui.panel_exists(dialog));
    }
    EXPECT_EQ(files_in(dir.path()), before);
    forget_shown_chart();
}

}  // namespace
