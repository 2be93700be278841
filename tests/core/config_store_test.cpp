// The configuration stores: keys, defaults, create on demand, the setup groups and LoadSetup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/config_store.h"
#include "core/errors.h"
#include "core/process_setup.h"
#include "platform/sys/fault_plan.h"
#include "platform/sys/format.h"
#include "platform/ui/userint.h"
#include "tests/core/core_fixture.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/spoiled_table.h"

namespace {

using coretest::CoreTest;

// The zero-filled 64-byte buffer and a strncpy of at most 63 bytes keep the text passed to
// get_put_char terminated even when the input is longer. The call's result comes back as a
// std::string, so reads can be compared directly.
std::string text(int param, int index, short op, const char* in = "")
{
    char value[64] = {};
    std::strncpy(value, in, sizeof value - 1);
    return get_put_char(hdbc, param, index, op, value);
}

// This uses the same bounded copy as text(), but the result of get_put_char is dropped. The
// operation defaults to CONFIG_WRITE, so put(p, i, v) stores v under (p, i) in CONFIG.
void put(int param, int index, const char* v, short op = CONFIG_WRITE)
{
    char value[64] = {};
    std::strncpy(value, v, sizeof value - 1);
    get_put_char(hdbc, param, index, op, value);
}

TEST_F(CoreTest, WithoutConfigTheProcessNumberIsStoredAndLoadSetupTitlesTheMainPanel)
{
    // LoadSetup titles parent_panel, so a panel must exist before it runs. The fixture starts with
    // no CONFIG rows and with recipe_num 3.
    parent_panel = NewPanel(0, "", 0, 0, 600, 800);
    LoadSetup();
    EXPECT_EQ(recipe_num, 3);
    EXPECT_EQ(ui.title(parent_panel), "System=W1, Setup1");
    // Rows are flattened as PARAM|INDEX|VAL_TEXT joined by ';'. They hold the system name W1 at
    // (0,0), the current process 3 at (0,5) and the default process name Setup1 at (1,3).
    EXPECT_EQ(rows("SELECT PARAM, INDEX, VAL_TEXT FROM CONFIG ORDER BY PARAM, INDEX"), "0|0|W1;0|5|3;1|3|Setup1");
    // The menu rebuild, then the forced save of the new default name; no strip chart, so no names().
    EXPECT_EQ(calls, (std::vector<std::string>{"update_menu", "saveAllAndExport:1"}));
    // parent_panel is a global, so it is set back to -1 after the discard; otherwise later code
    // could use a panel that no longer exists.
    DiscardPanel(parent_panel);
    parent_panel = -1;
}

TEST_F(CoreTest, ConfigDefaultsAreStoredOnlyWhereTheKeyTableSaysSo)
{
    struct Case {
        int param, index;
        const char* expected;
        bool stored;
    };
    // Default process names count up from index 3: index 3 gave Setup1 in the LoadSetup test, and
    // index 7 gives Setup5 here. The stored flag says whether reading the default also writes a
    // row. A key read without storing leaves no row, so its row query yields an empty string.
    const Case cases[] = {
        {CFG_SETTING, CFG_SYSTEM_NAME, "W1", true},       {CFG_SETTING, CFG_SPARE_TEXT, "W2", true},
        {CFG_SETTING, CFG_CURRENT_PROCESS, "3", true},    {CFG_SETTING, CFG_REALTIME_TESTING, "NA", false},
        {CFG_SETTING, CFG_ARCHIVE_ENTRY, "NA", false},    {CFG_SETTING, CFG_LAST_START, "NA", false},
        {CFG_ARCHIVE_DIR, 4, "NA", false},                {CFG_PROCESS_NAME, 7, "Setup5", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vsys::strprintf("param %d, index %d", c.param, c.index));
        EXPECT_EQ(text(c.param, c.index, CONFIG_READ), c.expected);
        std::string stored = rows("SELECT VAL_TEXT FROM CONFIG WHERE PARAM = " + std::to_string(c.param) + " AND INDEX = " + std::to_string(c.index));
        EXPECT_EQ(stored, c.stored ? std::string(c.expected) : "");
    }
    // All eight reads together record a single forced save, not one save per stored default.
    EXPECT_EQ(calls, (std::vector<std::string>{"saveAllAndExport:1"}));
}

TEST_F(CoreTest, TagDefaultsAreNotStoredAndTextsAreCutTo32)
{
    // Tag defaults are built from the index: channel 5 reads A5 and timer 16 reads T16. A PARAM
    // with no tag default, such as 30, reads NA.
    EXPECT_EQ(text(TAG_CHANNEL_NAME, 5, TAGS_READ), "A5");
    EXPECT_EQ(text(TAG_TIMER_NAME, 16, TAGS_READ), "T16");
    EXPECT_EQ(text(30, 1, TAGS_READ), "NA");
    put(TAG_CHANNEL_NAME, 5, "Chamber pressure, the long name of it", TAGS_WRITE);
    // The 37-character text is cut to its first 32, "Chamber pressure, the long name ". The 32nd
    // character is a blank, so after trimming 31 remain.
    EXPECT_EQ(text(TAG_CHANNEL_NAME, 5, TAGS_READ), "Chamber pressure, the long name") << "cut to 32, trailing blank trimmed";
    // Tag rows of the current process go to a table whose name starts with recipe_num padded to
    // four digits, here 0003.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM \"0003TAGS\""), "1");
    put(TAG_CHANNEL_NAME, 5, "Pressure", TAGS_WRITE);  // updated in place, never a second row
    EXPECT_EQ(text(TAG_CHANNEL_NAME, 5, TAGS_READ), "Pressure");
    EXPECT_EQ(rows("SELECT COUNT(*) FROM \"0003TAGS\""), "1");
}

TEST_F(CoreTest, TagsOfAnotherProcessAreReadWithTheCurrentProcessKept)
{
    // Tags are kept per process. Switching recipe_num sends the second write to process 4's table,
    // and recipe_num is set back to 3 before the reads.
    put(TAG_CHANNEL_NAME, 2, "Pressure", TAGS_WRITE);  // process 3, the current one
    recipe_num = 4;
    put(TAG_CHANNEL_NAME, 2, "Flow", TAGS_WRITE);
    recipe_num = 3;
    // 33 bytes hold the longest tag of 32 characters plus the terminator.
    char name[33] = "";
    // read_process_tag returns the name it placed in the buffer. Process 7 has no tag rows, so its
    // default A2 comes back. The checks after it show that the current process and its own tag are
    // unchanged.
    EXPECT_STREQ(read_process_tag(hdbc, 4, TAG_CHANNEL_NAME, 2, name), "Flow");
    EXPECT_STREQ(read_process_tag(hdbc, 7, TAG_CHANNEL_NAME, 2, name), "A2") << "a process without names";
    EXPECT_EQ(recipe_num, 3);
    EXPECT_EQ(text(TAG_CHANNEL_NAME, 2, TAGS_READ), "Pressure");
}

TEST_F(CoreTest, SetupGroupsSelectTheirStoredSlots)
{
    // The conditions sent to the driver, as the stored tables have always been read and written.
    const struct {
        short op;
        const char* where;
    } cases[] = {{LOAD_CHANNEL_GROUP, "PARAM < 17 OR PARAM = 27"}, {SAVE_CHANNEL_GROUP, "PARAM < 16 OR PARAM = 27"},
                 {LOAD_STEP_GROUP, "PARAM = 25 OR PARAM = 26"},    {SAVE_STEP_GROUP, "PARAM = 25 OR PARAM = 26"},
                 {LOAD_TIMER_GROUP, "PARAM > 15 AND PARAM < 25"},  {SAVE_TIMER_GROUP, "PARAM > 15 AND PARAM <25"}};
    // These are compared as exact strings. The channel load condition takes PARAM 16, which the
    // timer condition also covers, while the channel save stops at 15. The timer save text "PARAM
    // <25" has no blank, so any respelling fails here.
    for (const auto& c : cases) EXPECT_EQ(setup_group_where(c.op), c.where) << c.op;
}

TEST_F(CoreTest, ProcessByNameLooksOnlyAtProcessNamesAndQuotesTheName)
{
    // The system name is stored under CFG_SETTING with the same text, so a match on it would
    // return the wrong number. The lookup must consider only CFG_PROCESS_NAME rows.
    put(CFG_SETTING, CFG_SYSTEM_NAME, "ETCH");  // a system named like a process
    put(CFG_PROCESS_NAME, 4, "ETCH");
    put(CFG_PROCESS_NAME, 6, "O'Brien's");
    put(CFG_PROCESS_NAME, 8, "NA");  // a process really named NA
    EXPECT_EQ(process_number_by_name(hdbc, "ETCH", false), 4);
    EXPECT_EQ(process_number_by_name(hdbc, "O'Brien's", false), 6);
    // Text built to widen a quoted condition finds nothing, so the name is compared as one quoted
    // literal. The apostrophes in O'Brien's likewise match exactly.
    EXPECT_EQ(process_number_by_name(hdbc, "x' OR '1'='1", false), kNoProcess);
    EXPECT_EQ(text(CFG_PROCESS_NAME, 8, CONFIG_READ), "NA");
    EXPECT_EQ(calls, std::vector<std::string>{}) << "a stored name NA is no missing name";
}

TEST_F(CoreTest, FirstFreeProcessNumber)
{
    // The result is the lowest unused process number from 3 upward. With 3 and 4 named it is 5. A
    // name at 6 leaves the gap at 5, and filling 5 moves the result past 6 to 7.
    EXPECT_EQ(text(0, 0, FIRST_FREE_PROCESS), "3") << "no CONFIG table: it is created";
    EXPECT_EQ(text(0, 0, FIRST_FREE_PROCESS), "3");
    put(CFG_PROCESS_NAME, 3, "A");
    put(CFG_PROCESS_NAME, 4, "B");
    EXPECT_EQ(text(0, 0, FIRST_FREE_PROCESS), "5");
    put(CFG_PROCESS_NAME, 6, "C");
    EXPECT_EQ(text(0, 0, FIRST_FREE_PROCESS), "5");
    put(CFG_PROCESS_NAME, 5, "D");
    EXPECT_EQ(text(0, 0, FIRST_FREE_PROCESS), "7");
}

TEST_F(CoreTest, ProcessListSkipsProtectedProcessesUnlessAllAndNeverListsPlasmaClean)
{
    // Processes 0 and 1 are named to show that protected numbers appear only with ALL. PLASMA
    // CLEAN at 4 is left out of both lists.
    put(CFG_PROCESS_NAME, 0, "DEFAULT");
    put(CFG_PROCESS_NAME, 1, "FACTORY");
    put(CFG_PROCESS_NAME, 3, "ZETA");
    put(CFG_PROCESS_NAME, 4, "PLASMA CLEAN");
    put(CFG_PROCESS_NAME, 5, "ALPHA");
    int panel = NewPanel(0, "", 0, 0, 100, 100);
    int list = NewCtrl(panel, CTRL_LIST_BOX, "", 0, 0);
    put(panel, list, "", LIST_PROCESSES);
    // Items come sorted by name, not by process number.
    EXPECT_EQ(ui.plain_items(panel, list), (std::vector<std::string>{"ALPHA", "ZETA"}));
    ClearListCtrl(panel, list);
    // The text "ALL" is what switches the list to include protected processes.
    put(panel, list, "ALL", LIST_PROCESSES);
    EXPECT_EQ(ui.plain_items(panel, list), (std::vector<std::string>{"ALPHA", "DEFAULT", "FACTORY", "ZETA"}));
    int value = 0;
    GetValueFromIndex(panel, list, 0, &value);
    // Each item's value is its process number: ALPHA, first in the sorted list, carries 5.
    EXPECT_EQ(value, 5);
    DiscardPanel(panel);
}

TEST_F(CoreTest, ExportGoesToTheSetupFolderForEachListedProcess)
{
    put(CFG_PROCESS_NAME, 2, "FACTORY");
    put(CFG_PROCESS_NAME, 3, "ETCH");
    std::vector<std::string> exported;
    vtest::amend_core_seams([&](CoreSeams& s) {
        // The fake records name@directory followed by overwrite and by_name as digits, so ":01"
        // means overwrite 0 and by_name 1.
        s.ExportRecipe = [&](const char* name, const char* directory, char overwrite, char by_name) {
            exported.push_back(std::string(name) + "@" + directory + ":" + std::to_string(overwrite) + std::to_string(by_name));
            return 0;
        };
    });
    put(0, 0, "", EXPORT_PROCESSES);
    // Only ETCH is exported; FACTORY at process 2 is not. The target directory is the working
    // directory's Setup folder.
    EXPECT_EQ(exported, (std::vector<std::string>{"ETCH@" + dir.path() + "/Setup:01"}));
}

TEST_F(CoreTest, DeleteRemovesOneConfigRow)
{
    put(CFG_SETTING, CFG_ARCHIVE_ENTRY, "2");
    put(0, 15, "x", CONFIG_DELETE);
    put(CFG_SETTING, CFG_ARCHIVE_ENTRY, "x", CONFIG_DELETE);
    // After the delete the key has no row, so the read falls back to the default NA, as it does
    // for an unset key.
    EXPECT_EQ(text(CFG_SETTING, CFG_ARCHIVE_ENTRY, CONFIG_READ), "NA");
}

TEST_F(CoreTest, NumberTDefaultsAndIndexRange)
{
    struct Case {
        short param, index;
        double expected;
    };
    // 5 and 11 are unused keys, -1 lies outside the table.
    const Case cases[] = {{DISPLAY_Y_MIN, AXIS_OF_STRIP_CHART, -11.0}, {DISPLAY_Y_MAX, AXIS_OF_STRIP_CHART, 11.0},
                          {DISPLAY_Y_MIN, AXIS_OF_PLAYBACK, -11.0},    {DISPLAY_Y_MAX, AXIS_OF_PLAYBACK, 11.0},
                          {DISPLAY_X_GRID, 0, 1.0},                    {DISPLAY_Y_GRID, 0, 1.0},
                          {DISPLAY_TRACE_COLOUR, 1, 0.0},              {DISPLAY_TRACE_COLOUR, 2, 0xFF0000},
                          {DISPLAY_TRACE_COLOUR, 8, 0x9400D3},         {DISPLAY_TRACE_COLOUR, 9, 0.0},
                          {DISPLAY_TRACE_COLOUR, 40, 0.0},             {DISPLAY_RUN_LIST_ENTRY, 0, 0.0},
                          {DISPLAY_STRIP_SPAN, 0, 30.0},               {5, 0, 0.0},
                          {11, 0, 0.0},                                {-1, 0, 0.0}};
    // Y limits of both axes default to -11 and 11, grids to 1 and the span to 30. Trace colours
    // have values for indices 2 to 8 and read 0 at 1, 9 and 40, as unused keys and PARAM -1 do.
    for (const Case& c : cases) EXPECT_EQ(get_put_number(c.param, c.index, NUMBER_T_READ, 0), c.expected) << c.param << "," << c.index;
    // A NUMBER_T write returns the value it wrote.
    EXPECT_EQ(get_put_number(DISPLAY_STRIP_SPAN, 0, NUMBER_T_WRITE, 45.5), 45.5);
    EXPECT_EQ(get_put_number(DISPLAY_STRIP_SPAN, 0, NUMBER_T_READ, 0), 45.5);
    get_put_number(DISPLAY_TRACE_COLOUR, 40, NUMBER_T_WRITE, 0x123456);
    EXPECT_EQ(get_put_number(DISPLAY_TRACE_COLOUR, 40, NUMBER_T_READ, 0), 0.0) << "a row with an index above 32 is not used";
    get_put_number(DISPLAY_STRIP_SPAN, 0, NUMBER_T_WRITE, 20.0);
    // A second write to the same key replaces the value, so the count query expects one row for
    // PARAM 10.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM NUMBER_T WHERE PARAM = 10"), "1");
}

TEST_F(CoreTest, EmptySetupTableLeavesDefaultsButNoChannel)
{
    // The numbers table is created empty by hand, so the load finds the table but no rows.
    ASSERT_EQ(vtest::run(hdbc, "CREATE TABLE 0003NUMB (PARAM NUMERIC(5,0), INDEX NUMERIC(5,0), NUM_VAL NUMERIC(19,9))"), 0);
    get_put_number(0, 0, LOAD_CHANNEL_GROUP, 0);
    // With no rows, every channel global ends at its default: no status bits, no saved channels,
    // sample rate index 100, delay 11, precoat minimum 250 and a slope of 1 up to index 32.
    EXPECT_EQ(VantrelChannelStatusBits, 0u);
    EXPECT_EQ(saved_channels, 0);
    EXPECT_EQ(sample_rate_index, 100);
    EXPECT_EQ(delay, 11);
    EXPECT_EQ(precoat_minimum, 250);
    EXPECT_EQ(channel_slope[32], 1.0);
}

TEST_F(CoreTest, LoadedValuesAreRoundedAndClamped)
{
    struct Case {
        short param, index;
        double stored;
        const char* what;
    };
    // Each stored value hits a load rule: a sample rate of 0, a precoat minimum of 0, a negative
    // minimum trigger width, and process trigger high levels at index 7 and later at index 2.
    get_put_number(SETUP_SAMPLE_RATE, 0, NUMB_WRITE, 0);
    get_put_number(SETUP_PRECOAT_MINIMUM, 0, NUMB_WRITE, 0);
    get_put_number(SETUP_MIN_TRIG_WIDTH, 0, NUMB_WRITE, -3);
    get_put_number(SETUP_TRIG_CHANNEL, 2, NUMB_WRITE, 5);
    get_put_number(SETUP_TRIG_LEVEL, 2, NUMB_WRITE, 1.000);
    get_put_number(SETUP_PROCESS_TRIG_HIGH, 7, NUMB_WRITE, 1.004);  // any index counts for the process trigger high level
    get_put_number(0, 0, LOAD_CHANNEL_GROUP, 0);
    // A stored sample rate of 0 loads as index 10 and rate 10. A precoat minimum of 0 loads as
    // 1000000000, the value the save test uses for no precoat. A width of -3 is raised to 0.
    EXPECT_EQ(sample_rate_index, 10);
    EXPECT_EQ(sample_rate, 10);
    EXPECT_EQ(precoat_minimum, 1000000000);
    EXPECT_EQ(minimum_trig_width, 0);
    EXPECT_EQ(process_trig_high, 1.004);
    // With a high level stored only at index 7, the process trigger channel stays 0.
    EXPECT_EQ(process_trig_channel, 0);
    get_put_number(SETUP_SAMPLE_RATE, 0, NUMB_WRITE, -5);
    get_put_number(SETUP_PROCESS_TRIG_HIGH, 2, NUMB_WRITE, 3.0);
    get_put_number(0, 0, LOAD_CHANNEL_GROUP, 0);
    // A stored -5 is kept as the index, while the rate is raised to 1. Once a high level is also
    // stored at index 2, the process trigger channel loads as 5, the SETUP_TRIG_CHANNEL value
    // stored at index 2.
    EXPECT_EQ(sample_rate_index, -5);
    EXPECT_EQ(sample_rate, 1);
    EXPECT_EQ(process_trig_channel, 5);
    // NUMB_READ reads one key directly. The row at index 7 still holds 1.004, while index 40 lies
    // outside the range and reads 0.
    EXPECT_EQ(get_put_number(SETUP_PROCESS_TRIG_HIGH, 7, NUMB_READ, 0), 1.004);
    EXPECT_EQ(get_put_number(SETUP_PROCESS_TRIG_HIGH, 40, NUMB_READ, 0), 0.0);
}

TEST_F(CoreTest, EveryGroupSurvivesASaveAndALoad)
{
    // These loads first set every global to its default, so the values set after them are the only
    // changes.
    get_put_number(0, 0, LOAD_CHANNEL_GROUP, 0);
    get_put_number(0, 0, LOAD_STEP_GROUP, 0);
    get_put_number(0, 0, LOAD_TIMER_GROUP, 0);
    channel_type[3] = 21;
    channel_slope[3] = 2.5;
    channel_inter[32] = -0.125;
    VantrelChannelStatusBits = 0x80000005u;
    channels = 32;
    sample_rate_index = 1000;
    trig_type = 1;
    trigger = 2;
    trig_ch = 3;
    trig_2_ch = 32;
    trig_log = -1;
    trig_val = 1.5;
    trig_2_val = -2.25;
    process_trig_channel = 4;
    process_trig_low = 0.5;
    process_trig_high = 4.5;
    delay = 7;
    minimum_trig_width = 3;
    precoat_minimum = 1000000000;  // no precoat
    step_set_channel[3] = 9;
    steps_per_process[3] = 16;
    timer_status_bit = 0x8001;
    timer_start_channel[1] = 3;
    timer_end_channel[16] = 255;
    timer_start_logic_bit = 0x8000;
    timer_end_logic_bit = 1;
    timer_start_val[1] = 0.75;
    timer_end_val[16] = 9.5;
    timer_start_gun[1] = 200;
    timer_end_gun[16] = -3;
    get_put_number(0, 0, SAVE_CHANNEL_GROUP, 0);
    get_put_number(0, 0, SAVE_STEP_GROUP, 0);
    get_put_number(0, 0, SAVE_TIMER_GROUP, 0);
    // Saving twice keeps one row per key.
    get_put_number(0, 0, SAVE_CHANNEL_GROUP, 0);
    get_put_number(0, 0, SAVE_TIMER_GROUP, 0);
    // The count is 32 * 4 + 17 channel rows, 64 step rows and 16 * 9 timer rows, 353 in all. It
    // stays the same after the channel and timer groups are saved a second time.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM \"0003NUMB\""), std::to_string(32 * 4 + 17 + 64 + 16 * 9));

    get_put_number(0, 0, LOAD_CHANNEL_GROUP, 0);
    // Clearing one value and loading again shows that the value comes back from the table, not
    // from globals left over.
    channel_type[3] = 0;
    get_put_number(0, 0, LOAD_CHANNEL_GROUP, 0);
    get_put_number(0, 0, LOAD_STEP_GROUP, 0);
    get_put_number(0, 0, LOAD_TIMER_GROUP, 0);
    EXPECT_EQ(channel_type[3], 21);
    EXPECT_EQ(channel_slope[3], 2.5);
    EXPECT_EQ(channel_inter[32], -0.125);
    EXPECT_EQ(VantrelChannelStatusBits, 0x80000005u);
    EXPECT_EQ(channels, 32);
    EXPECT_EQ(saved_channels, 3);
    EXPECT_EQ(sample_rate_index, 1000);
    EXPECT_EQ(trig_type, 1);
    EXPECT_EQ(trigger, 2);
    EXPECT_EQ(trig_ch, 3);
    EXPECT_EQ(trig_2_ch, 32);
    EXPECT_EQ(trig_log, -1);
    EXPECT_EQ(trig_val, 1.5);
    EXPECT_EQ(trig_2_val, -2.25);
    EXPECT_EQ(process_trig_channel, 4);
    EXPECT_EQ(process_trig_high, 4.5);
    EXPECT_EQ(delay, 7);
    EXPECT_EQ(minimum_trig_width, 3);
    EXPECT_EQ(precoat_minimum, 1000000000);
    EXPECT_EQ(step_set_channel[3], 9);
    EXPECT_EQ(steps_per_process[3], 16);
    EXPECT_EQ(timer_status_bit, 0x8001);
    EXPECT_EQ(timer_start_channel[1], 3);
    EXPECT_EQ(timer_end_channel[16], 255);
    EXPECT_EQ(timer_start_logic_bit, 0x8000);
    EXPECT_EQ(timer_end_logic_bit, 1);
    EXPECT_EQ(timer_start_val[1], 0.75);
    EXPECT_EQ(timer_end_val[16], 9.5);
    EXPECT_EQ(timer_start_gun[1], 200) << "event numbers load as 32-bit values";
    EXPECT_EQ(timer_end_gun[16], -3);
    // NUM_VAL is NUMERIC(19,9), so a stored value comes back as text with nine decimals.
    EXPECT_EQ(rows("SELECT NUM_VAL FROM \"0003NUMB\" WHERE PARAM = 17 AND INDEX = 16"), "-1.000000000");

    // The same groups loaded into a value while another process is current: the same setup, the globals untouched.
    const ProcessSetup saved = current_process_setup();
    // Loading with recipe_num 4 replaces the globals with a different setup; the ASSERT_NE makes
    // sure the comparisons that follow can tell the two setups apart.
    recipe_num = 4;
    for (short group : {LOAD_CHANNEL_GROUP, LOAD_STEP_GROUP, LOAD_TIMER_GROUP}) get_put_number(0, 0, group, 0);
    const ProcessSetup other = current_process_setup();
    ASSERT_NE(other, saved);
    // load_process_setup(3) reads process 3 into a returned value. That value equals the snapshot,
    // while the globals and recipe_num stay those of process 4.
    EXPECT_EQ(load_process_setup(3), saved);
    EXPECT_EQ(current_process_setup(), other);
    EXPECT_EQ(recipe_num, 4);
}

// The rows of a numbers table as an independent reader finds them in its file: the values stored under each
// (PARAM, INDEX).
std::map<std::pair<int, int>, std::vector<double>> stored_numbers(const std::string& path)
{
    // The reader gives rows as PARAM|INDEX|VALUE joined by ';'. Values are gathered per key in a
    // vector, so a key saved twice shows up as two entries instead of one value overwriting the
    // other. An empty file yields an empty map.
    std::map<std::pair<int, int>, std::vector<double>> out;
    std::stringstream rows(vtest::read_with_dbfread(path));
    for (std::string row; std::getline(rows, row, ';');) {
        std::stringstream fields(row);
        std::string param, index, value;
        std::getline(fields, param, '|');
        std::getline(fields, index, '|');
        std::getline(fields, value, '|');
        // std::stoi and std::stod throw on a field that is not a number, which fails the test
        // instead of skipping the row.
        out[{std::stoi(param), std::stoi(index)}].push_back(std::stod(value));
    }
    return out;
}

// Each entry describes one setup group: the op that saves it, the PARAMs whose rows belong to it,
// the number of rows a full save writes, a setter that changes one of its values, and the key that
// value is saved under.
struct GroupSaved {
    const char* name;
    short op;
    std::vector<int> params;  // the PARAMs the group stores
    std::size_t rows;
    std::function<void(double)> set;  // one of its values
    int param, index;                 // where that value is stored
};

// The channel group lists 16 PARAMs, leaving out 14 and 16, and writes 145 rows; steps write 64
// and timers 144. The step-count setter narrows to signed char, as steps_per_process holds it.
const GroupSaved kGroups[] = {
    {"channels", SAVE_CHANNEL_GROUP, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 27}, 32 * 4 + 17,
     [](double v) { channel_slope[3] = v; }, SETUP_CHANNEL_SLOPE, 3},
    {"steps", SAVE_STEP_GROUP, {25, 26}, 64, [](double v) { steps_per_process[3] = static_cast<signed char>(v); }, SETUP_STEP_COUNT, 3},
    {"timers", SAVE_TIMER_GROUP, {16, 17, 18, 19, 20, 21, 22, 23, 24}, 16 * 9, [](double v) { timer_start_val[1] = v; },
     SETUP_TIMER_START_LEVEL, 1},
};

// Each group saved over the group the table holds already (as every File > Save after the first does): the file keeps
// one row per key of it, with the value saved last, and the other groups as they were.
TEST_F(CoreTest, EachGroupSavedOverAnExistingGroupKeepsEveryRowOfIt)
{
    for (const GroupSaved& g : kGroups) {
        SCOPED_TRACE(g.name);
        // Each group gets its own process, 10, 11 or 12 from its position in kGroups. Its table
        // therefore starts empty, and no earlier round's rows are counted.
        recipe_num = static_cast<int>(10 + (&g - kGroups));
        for (short group : {LOAD_CHANNEL_GROUP, LOAD_STEP_GROUP, LOAD_TIMER_GROUP}) get_put_number(0, 0, group, 0);
        // All groups are saved once with 4. Only the group under test is then saved again with 12,
        // over rows it already has.
        for (const GroupSaved& each : kGroups) each.set(4);
        for (const GroupSaved& each : kGroups) get_put_number(0, 0, each.op, 0);
        g.set(12);
        get_put_number(0, 0, g.op, 0);
        const ProcessSetup saved = current_process_setup();

        // The file name pads the process number to four digits, e.g. 0010NUMB.DBF for process 10.
        // The file is read by a separate reader, not through the connection.
        const auto stored = stored_numbers(dir.file(vsys::strprintf("%.4dNUMB.DBF", recipe_num)));
        for (const GroupSaved& each : kGroups) {
            std::size_t rows = 0;
            for (const auto& [key, values] : stored) {
                // Rows whose PARAM belongs to another group are skipped here and counted in that
                // group's own pass.
                if (std::find(each.params.begin(), each.params.end(), key.first) == each.params.end()) continue;
                EXPECT_EQ(values.size(), 1u) << "PARAM " << key.first << " INDEX " << key.second << " of " << each.name;
                rows += values.size();
            }
            EXPECT_EQ(rows, each.rows) << each.name;
            const auto at = stored.find({each.param, each.index});
            ASSERT_NE(at, stored.end()) << each.name;
            // Only the group saved twice holds 12; the others keep the 4 from the first save.
            EXPECT_EQ(at->second.front(), &each == &g ? 12 : 4) << each.name;
        }
        // Loaded back from the table into a setup of its own, the globals untouched: what was saved.
        for (const GroupSaved& each : kGroups) each.set(0);
        // Every value was set to 0 just before, and load_process_setup leaves the globals alone,
        // so a match can only come from the table.
        ProcessSetup loaded = load_process_setup(recipe_num).value();
        loaded.saved_channels = saved.saved_channels;  // counted as it loads
        EXPECT_EQ(loaded, saved);
    }
}

// A group save that a failed write cut short (an append, the removal of the old rows, or the pack after them) returns
// the failure, shown once, and never a success; the group the table holds loads whole, the old one or the new.
TEST_F(CoreTest, AGroupSaveThatAWriteFailedReturnsTheFailure)
{
    // The step group is the one saved under faults. All three groups are saved once first, so each
    // save in the sweep goes over rows already there.
    const GroupSaved& g = kGroups[1];
    for (short group : {LOAD_CHANNEL_GROUP, LOAD_STEP_GROUP, LOAD_TIMER_GROUP}) get_put_number(0, 0, group, 0);
    for (const GroupSaved& each : kGroups) each.set(4);
    for (const GroupSaved& each : kGroups) ASSERT_EQ(get_put_number(0, 0, each.op, 0), 0.0);
    // The body gets a round number nth and reports through struck whether its planned fault was
    // met.
    const int swept = vtest::sweep_file_op(vsys::FileOp::write, [&](int nth, bool& struck) {
        ProcessSetup before = load_process_setup(recipe_num).value();
        // Alternating 12 and 4 by round makes each save store a value other than the one saved
        // just before, so the old and new setups can be told apart.
        g.set(nth % 2 ? 12 : 4);
        const ProcessSetup wanted = current_process_setup();
        before.saved_channels = wanted.saved_channels;
        double result = 0.0;
        bool shown = false;
        {
            // Kept as File > Save keeps it, to be shown once.
            SqlErrorCapture errors;
            // Every ninth write: the appends, the removal of the old rows and the pack are each met.
            vsys::FaultPlanScope plan(vsys::FileFault(vsys::FileOp::write, 1 + (nth - 1) * 9, false, "0003NUMB"));
            result = get_put_number(0, 0, g.op, 0);
            struck = vsys::fault_plan_strikes() > 0;
            shown = errors.any();
        }
        // A save returns -1 when a write failed and 0 otherwise. An error is captured exactly when
        // the fault struck.
        EXPECT_EQ(result, struck ? -1.0 : 0.0);
        EXPECT_EQ(shown, struck);
        ProcessSetup loaded = load_process_setup(recipe_num).value();
        // Counted as it loads, from what the globals held before: no part of what a group stores.
        loaded.saved_channels = wanted.saved_channels;
        // A failed save must leave either the whole old group or the whole new one; any mix of the
        // two fails here.
        EXPECT_TRUE(loaded == wanted || loaded == before)
            << "steps " << int(loaded.steps_per_process[3]) << ", wanted " << int(wanted.steps_per_process[3])
            << ", before " << int(before.steps_per_process[3]);
    });
    EXPECT_GT(swept, 40) << "the appends and the removal of the old rows were swept";
}

TEST_F(CoreTest, ClosedConnectionGivesNeutralResults)
{
    // With hdbc set to -1, every call runs as if no connection were open. The real handle is kept
    // so it can be put back.
    int open = hdbc;
    hdbc = -1;
    EXPECT_EQ(get_put_number(DISPLAY_STRIP_SPAN, 0, NUMBER_T_READ, 0), 0.0);
    // The write returns 0, not the 5 it was given. The tag and config reads fall back to their
    // defaults A3 and NA.
    EXPECT_EQ(get_put_number(DISPLAY_STRIP_SPAN, 0, NUMBER_T_WRITE, 5), 0.0);
    EXPECT_EQ(text(TAG_CHANNEL_NAME, 3, TAGS_READ), "A3");
    EXPECT_EQ(text(CFG_SETTING, CFG_SYSTEM_NAME, CONFIG_READ), "NA");
    hdbc = open;
    // Once the connection is back, the query finds nothing in NUMBER_T, so the write made without
    // a connection stored no row.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM NUMBER_T"), "");
}

TEST_F(CoreTest, EditModeIsRefusedForProtectedProcesses)
{
    // Processes 0, 1 and 2 are write protected. ui.answer(1) queues the reply to the error popup
    // each refusal shows.
    for (int process : {0, 1, 2}) {
        recipe_num = process;
        ui.answer(1);
        EXPECT_EQ(GotoEditMode(), 0);
        EXPECT_EQ(Flags & FLAG_PENDING_CHANGES, 0);
        ASSERT_FALSE(ui.popups().empty());
        EXPECT_EQ(ui.popups().back().title, "Save Error");
        EXPECT_EQ(ui.popups().back().text,
                  "This process is write protected.  Please select \"Save As...\" from the \"File menu.\"");
    }
    recipe_num = 3;
    // Process 3 is not protected, so edit mode is entered and the pending-changes flag is set.
    EXPECT_EQ(GotoEditMode(), 1);
    EXPECT_EQ(Flags & FLAG_PENDING_CHANGES, FLAG_PENDING_CHANGES);
}

}  // namespace

namespace {

// A setup that could not be read at start leaves the program on the process it began with: the title names the
// stored process and says its setup is not loaded, never the other as if it were the one in use.
TEST_F(CoreTest, TheTitleNeverNamesAProcessTheSetupWasNotLoadedFor)
{
    parent_panel = NewPanel(0, "", 0, 0, 600, 800);
    put(CFG_PROCESS_NAME, 0, "DEFAULT");
    put(CFG_PROCESS_NAME, 3, "ETCH");
    put(CFG_SETTING, CFG_CURRENT_PROCESS, "3");
    put(CFG_SETTING, CFG_SYSTEM_NAME, "W1");
    recipe_num = 3;
    // Saving the step and channel groups of process 3 makes 0003NUMB.DBF exist before it is
    // spoiled.
    get_put_number(0, 0, SAVE_STEP_GROUP, 0.0);
    get_put_number(0, 0, SAVE_CHANNEL_GROUP, 0.0);
    // Both ways of spoiling the table, held and damaged, must give the same title.
    for (vtest::Spoil how : {vtest::Spoil::held, vtest::Spoil::damaged}) {
        SCOPED_TRACE(vtest::spoil_name(how));
        // As the program begins: process 0.
        forget_stored_process();
        recipe_num = 0;
        // The title is cleared so the later check sees only what show_main_title writes.
        SetPanelAttribute(parent_panel, ATTR_TITLE, "");
        {
            vtest::SpoiledTable numb(dir.file("0003NUMB.DBF"), how);
            ASSERT_TRUE(numb.ok());
            // The connection is opened again so the driver meets the spoiled file rather than the
            // state it had before.
            DBDisconnect(hdbc);
            hdbc = DBConnect(("DSN=ZID32_Samples; DB=" + dir.path()).c_str());
            ui.answer(1);
            // load_stored_settings fails and leaves recipe_num at 0, the process the program began
            // with. The title still names ETCH, the stored process, and marks its setup as not
            // loaded.
            EXPECT_FALSE(load_stored_settings());
            EXPECT_EQ(recipe_num, 0);
            show_main_title();  // as the main window's legend does when it is built
            EXPECT_EQ(ui.title(parent_panel), "System=W1, ETCH (setup not loaded)");
        }
        // After the spoiled table is restored at the end of the scope, the test expects no stored
        // problem, process 3 current and the plain title.
        EXPECT_EQ(stored_setup_problem(), "");
        EXPECT_EQ(recipe_num, 3);
        EXPECT_EQ(ui.title(parent_panel), "System=W1, ETCH");
    }
    forget_stored_process();
    DiscardPanel(parent_panel);
    parent_panel = -1;
}

}  // namespace
