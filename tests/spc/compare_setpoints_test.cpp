// The step set-point panel through the headless UI: which channels it lists, edits kept per channel, the checks
// before a step limit dialog, Cancel and OK, and the summary of every step channel's limits.
#include <string>
#include <vector>

#include "core/config_store.h"
#include "panels/mfc_comd.h"
#include "panels/pop.h"
#include "platform/sys/format.h"
#include "programs/wiring.h"
#include "spc/compare_results.h"
#include "spc/compare_setpoints.h"
#include "spc/limit_table.h"
#include "tests/acquisition/acq_fixture.h"

namespace {

// Menu item handed to ui.pick to open the step setup panel.
constexpr int kStepSetupItem = 84;

class SetpointPanelTest : public acqtest::AcqTest {
protected:
    // The two SAVE_* calls run after the channel arrays are filled. Cancel later brings
    // step_set_channel[1] back to 3 and steps_per_process[1] to 1, the values set here. Clearing
    // Flags lets tests see an edit set FLAG_PENDING_CHANGES.
    void SetUp() override
    {
        AcqTest::SetUp();
        if (HasFatalFailure()) return;
        wire_subsystems();
        // CH1 and CH2 are step channels, CH3 a plain one; CH4 a step channel that is not enabled.
        channel_type[1] = channel_type[2] = channel_type[4] = 1;
        channel_type[3] = 0;
        step_set_channel[1] = 3, steps_per_process[1] = 1;
        step_set_channel[2] = 0, steps_per_process[2] = 3;
        step_set_channel[4] = 1, steps_per_process[4] = 2;
        get_put_number(0, 0, SAVE_CHANNEL_GROUP, 0.0);
        get_put_number(0, 0, SAVE_STEP_GROUP, 0.0);
        Flags = 0;
        update_menu();
    }
    void TearDown() override
    {
        // Resets channels 1 to 4 so the next test does not start from this fixture's channel
        // layout.
        for (int c : {1, 2, 3, 4}) channel_type[c] = 0, step_set_channel[c] = 0, steps_per_process[c] = 0;
        AcqTest::TearDown();
    }
    // Returns the panel's handle, or 0 when the menu pick refused to open it.
    int open_panel()
    {
        EXPECT_TRUE(ui.pick(handle_menu, kStepSetupItem));
        return ui.find_panel("MFC_COMD");
    }
    // Writes a type-1 limit row for one step result (subtype) of one channel and step, through the
    // same LIMITS_WRITE path the panel reads.
    void limits(int subtype, int channel, int step, double lcl, double target, double ucl)
    {
        double v[3] = {lcl, target, ucl};
        step_specs(LIMITS_WRITE, 1, static_cast<short>(subtype), static_cast<short>(channel), static_cast<short>(step), v);
    }
};

}  // namespace

TEST_F(SetpointPanelTest, WriteProtectedProcessesAndNoStepChannelAreRefused)
{
    // Process 2 is refused as write protected and process 3 for having no step channel. Neither
    // opens the panel.
    recipe_num = 2;
    ui.answer(1);
    ASSERT_TRUE(ui.pick(handle_menu, kStepSetupItem));
    EXPECT_EQ(ui.popups().back().title, "Setup Error");
    EXPECT_EQ(ui.popups().back().text, "This process is write protected.  Before you edit, you must use SAVE AS... to "
                                       "save a new process (see FILE menu).");
    EXPECT_EQ(ui.find_panel("MFC_COMD"), 0);
    recipe_num = 3;
    channel_type[1] = channel_type[2] = 0;
    ui.answer(1);
    ASSERT_TRUE(ui.pick(handle_menu, kStepSetupItem));
    EXPECT_EQ(ui.popups().back().title, "Step Control Limit Error");
    EXPECT_EQ(ui.popups().back().text, "No channels have been configured as a step channel.");
    EXPECT_EQ(ui.find_panel("MFC_COMD"), 0);
}

TEST_F(SetpointPanelTest, EditsStayWithTheirChannelWhicheverWayTheChoiceChanges)
{
    // 40 is above kMaxSteps; once CH2 is shown the steps control reads kMaxSteps, so the count is
    // capped on display.
    steps_per_process[2] = 40;  // more steps than a channel holds
    const int panel = open_panel();
    ASSERT_GT(panel, 0);
    // Only CH1 and CH2 are listed; CH4 is a step channel but is not enabled. In the set-point
    // list, index 0 is Unknown and index n is CHn, so 3 matches step_set_channel[1].
    EXPECT_EQ(ui.plain_items(panel, MFC_COMD_STEP_CHANNEL), (std::vector<std::string>{"CH1", "CH2"}));
    EXPECT_EQ(ui.plain_items(panel, MFC_COMD_SETPOINT), (std::vector<std::string>{"Unknown", "CH1", "CH2", "CH3"}));
    EXPECT_EQ(ui.ival(panel, MFC_COMD_SETPOINT), 3);
    EXPECT_EQ(ui.ival(panel, MFC_COMD_STEPS), 1);
    ASSERT_TRUE(ui.set(panel, MFC_COMD_SETPOINT, 2));
    ASSERT_TRUE(ui.set(panel, MFC_COMD_STEPS, 2));
    EXPECT_TRUE(Flags & FLAG_PENDING_CHANGES);
    // With the mouse: a click, then the new choice.
    ASSERT_TRUE(ui.click(panel, MFC_COMD_STEP_CHANNEL));
    ASSERT_TRUE(ui.select(panel, MFC_COMD_STEP_CHANNEL, 1));
    EXPECT_EQ(step_set_channel[1], 2);
    EXPECT_EQ(steps_per_process[1], 2);
    EXPECT_EQ(ui.ival(panel, MFC_COMD_SETPOINT), 0);
    EXPECT_EQ(ui.ival(panel, MFC_COMD_STEPS), kMaxSteps);
    ASSERT_TRUE(ui.set(panel, MFC_COMD_SETPOINT, 3));
    // With the keyboard: no click before the change.
    ASSERT_TRUE(ui.select(panel, MFC_COMD_STEP_CHANNEL, 0));
    EXPECT_EQ(step_set_channel[2], 3);
    EXPECT_EQ(steps_per_process[2], kMaxSteps);
    EXPECT_EQ(ui.ival(panel, MFC_COMD_SETPOINT), 2);
    // OK keeps the edits as pending setup changes.
    ASSERT_TRUE(ui.press(panel, MFC_COMD_OK));
    EXPECT_FALSE(ui.panel_exists(panel));
    EXPECT_EQ(step_set_channel[1], 2);
    EXPECT_TRUE(Flags & FLAG_PENDING_CHANGES);
}

TEST_F(SetpointPanelTest, CancelDropsEveryPendingChange)
{
    const int panel = open_panel();
    ASSERT_GT(panel, 0);
    ASSERT_TRUE(ui.set(panel, MFC_COMD_SETPOINT, 1));
    ASSERT_TRUE(ui.set(panel, MFC_COMD_STEPS, 5));
    // Cancel restores the values from SetUp and clears FLAG_PENDING_CHANGES.
    ASSERT_TRUE(ui.press(panel, MFC_COMD_CANCEL));
    EXPECT_FALSE(ui.panel_exists(panel));
    EXPECT_EQ(step_set_channel[1], 3);
    EXPECT_EQ(steps_per_process[1], 1);
    EXPECT_FALSE(Flags & FLAG_PENDING_CHANGES);
}

TEST_F(SetpointPanelTest, ChecksBeforeAStepLimitDialog)
{
    const int panel = open_panel();
    ASSERT_GT(panel, 0);
    // CH2's set point is 0 (Unknown), so its limit button is refused.
    ASSERT_TRUE(ui.select(panel, MFC_COMD_STEP_CHANNEL, 1));  // CH2: set-point unknown
    ui.answer(1);
    ASSERT_TRUE(ui.press(panel, MFC_COMD_LIMIT7));
    EXPECT_EQ(ui.popups().back().title, "Setup Error");
    EXPECT_EQ(ui.popups().back().text, "Cannot specify step limits because the channel setpoint is unknown.");
    ASSERT_TRUE(ui.set(panel, MFC_COMD_SETPOINT, 1));
    ASSERT_TRUE(ui.set(panel, MFC_COMD_STEPS, 0));
    ui.answer(1);
    ASSERT_TRUE(ui.press(panel, MFC_COMD_LIMIT7 + 1));
    EXPECT_EQ(ui.popups().back().text, "Cannot specify step limits because this channel has zero steps.");
    // After the zero-steps error the panel stays modal, so no dialog opened.
    EXPECT_EQ(ui.modal_panel(), panel);
    // Its own set-point channel with a relative range: one warning, then the dialog opens over the panel.
    ASSERT_TRUE(ui.set(panel, MFC_COMD_SETPOINT, 2));
    ASSERT_TRUE(ui.set(panel, MFC_COMD_STEPS, 2));
    // CH2's set point is CH2 itself, and both steps get a relative range.
    limits(4, 2, 1, 90, -100, 110);
    limits(4, 2, 2, 80, -100, 120);
    const auto shown = ui.popups().size();
    ui.answer(1);
    ui.answer_no();  // the limit dialog offers to save the pending edits first
    ASSERT_TRUE(ui.press(panel, MFC_COMD_LIMIT7));
    // Two popups appear: the warning, then the save offer answered No. After that a new modal
    // panel is above the step panel.
    ASSERT_EQ(ui.popups().size(), shown + 2);
    EXPECT_EQ(ui.popups()[shown].title, "Setup Warning");
    EXPECT_EQ(ui.popups()[shown].text, "Channel setpoint is the same as the step channel.  Recommend using fixed values "
                                       "for stability limits.");
    EXPECT_NE(ui.modal_panel(), panel);
    EXPECT_GT(ui.modal_panel(), 0);
}

TEST_F(SetpointPanelTest, SummaryOfEveryStepChannel)
{
    step_set_channel[2] = 1;
    limits(4, 1, 1, 90, -100, 110);
    // Subtype k gets lcl k, target k+0.5 and ucl k+1.25. For example, subtype 6 (k=1) prints as
    // OVERSHOOT MAXIMUM 1.000/1.500/2.250, so names below follow this subtype order.
    const int subtypes[] = {0, 6, 1, 5, 2, 3};
    for (int k = 0; k < 6; ++k) limits(subtypes[k], 1, 1, k, k + 0.5, k + 1.25);
    // CH2's step 1 gets a fixed range, printed as plain values, while CH1's 90/-100/110 prints as
    // percentages of CH3.
    limits(4, 2, 1, 45, 50, 55);
    // A step whose stability test is switched off holds zeros (a write of zeros would remove the row).
    ASSERT_EQ(vtest::run(hdbc, "INSERT INTO 0003LIMI VALUES (1, 4, 2, 2, 0.0, 0.0, 0.0)"), 0);
    limits(4, 2, 3, 1, 2, 3);
    // CH3 is not a step channel, so it has no section in the summary.
    step_set_channel[3] = 0;
    const int panel = open_panel();
    ASSERT_GT(panel, 0);
    ASSERT_TRUE(ui.press(panel, MFC_COMD_SUMMARY));
    const int popup = ui.find_panel("POP");
    ASSERT_GT(popup, 0);
    EXPECT_EQ(ui.text(popup, POP_HEADING), "Summary for all channels which have the STEP data type.");
    const auto lines = ui.plain_items(popup, POP_LINES);
    const std::string rule(90, '-');
    std::vector<std::string> expected = {"CH1 has 1 step(s)."};
    const char* names[] = {"OVERSHOOT AREA", "OVERSHOOT MAXIMUM", "UNDERSHOOT AREA", "UNDERSHOOT MINIMUM",
                           "STABILIZATION TIME (sec)", "DECAY CONSTANT (sec)"};
    for (int k = 0; k < 6; ++k)
        expected.push_back(vsys::strprintf("%s: lcl = %.3f tar = %.3f ucl = %.3f.", names[k], k * 1.0, k + 0.5, k + 1.25));
    expected.push_back("LOWER STABILITY LIMIT = 90.0% of CH3");
    expected.push_back("SETPOINT = 100.0% of CH3");
    expected.push_back("UPPER STABILITY LIMIT = 110.0% of CH3");
    expected.push_back(rule);
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(expected.size())), expected);
    // CH2: three steps, the second switched off.
    std::size_t i = expected.size();
    // The count is: the CH2 header, 10 lines for step 1, 2 for the switched-off step 2, 10 for
    // step 3, and the closing rule. A single-step channel like CH1 has no "Step 1" line.
    ASSERT_EQ(lines.size(), i + 1 + 10 + 2 + 10 + 1);
    EXPECT_EQ(lines[i], "CH2 has 3 step(s).");
    EXPECT_EQ(lines[i + 1], "Step 1");
    EXPECT_EQ(lines[i + 8], "LOWER STABILITY LIMIT = 45.000");
    EXPECT_EQ(lines[i + 9], "SETPOINT = 50.000");
    EXPECT_EQ(lines[i + 11], "Step 2");
    EXPECT_EQ(lines[i + 12], "Deactivated: Stability Test Range = (0,0,0)");
    EXPECT_EQ(lines[i + 13], "Step 3");
    EXPECT_EQ(lines.back(), rule);
    // The summary prints like the comparison's results; closing it leaves the panel and its edits.
    ASSERT_TRUE(ui.pick(GetPanelMenuBar(popup), POPMENU_FILE_PRINT));
    ASSERT_EQ(ui.documents().size(), 1u);
    ASSERT_TRUE(ui.press(popup, POP_CLOSE));
    EXPECT_FALSE(ui.panel_exists(popup));
    EXPECT_TRUE(ui.panel_exists(panel));
    EXPECT_EQ(ui.modal_panel(), panel);
}

TEST_F(SetpointPanelTest, UnknownSetpointGivesTheRedLineOnly)
{
    // With CH1 no longer a step channel only CH2 remains. Its set point 0 yields the
    // escape-coloured warning line and the rule, and no limit lines.
    channel_type[1] = 0;
    const auto lines = step_summary_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "\033fgFF0000CH2 Trigger Channel is Unknown: \033fg000000No step data will be collected for this "
                        "channel.");
    EXPECT_EQ(lines[1], std::string(90, '-'));
}
