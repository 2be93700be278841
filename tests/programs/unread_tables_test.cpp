// A table held by another program past the wait, or unreadable, makes up nothing: no process, no setup, no limit
// rows, no empty answer. Each command is driven as a user does, with the table spoiled only for its span.
#include "core/config_store.h"
#include "core/panel_framework.h"
#include "core/process_setup.h"
#include "core/startup.h"
#include "core/table_roles.h"
#include "panels/SystemName.h"
#include "panels/alarms.h"
#include "panels/apop.h"
#include "panels/mfc_comd.h"
#include "panels/s_chart.h"
#include "panels/spc_list.h"
#include "panels/wafers.h"
#include "platform/sql/table_lock.h"
#include "platform/ui/status_line.h"
#include "programs/wiring.h"
#include "setup/limit_dialogs.h"
#include "spc/chart_catalogue.h"
#include "spc/chart_window.h"
#include "spc/limit_table.h"
#include "testing/trace_test.h"
#include "tests/acquisition/acq_fixture.h"
#include "tests/sql/other_program.h"
#include "tests/support/menu_path.h"
#include "tools/demo_process.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using acqtest::AcqTest;

enum class Spoil { held, unreadable };

const char* spoil_name(Spoil s) { return s == Spoil::held ? "held" : "unreadable"; }

// A row the other program adds to the table, which none of the commands here reads as its own.
std::string change_of(const std::string& file)
{
    const std::string table = file.substr(0, file.size() - 4);
    if (table == "CONFIG") return "INSERT INTO CONFIG VALUES (0, 9, 'OTHER')";
    if (table == "VT_INFO") return "INSERT INTO VT_INFO (RUN_NUM, NUM_WAF) VALUES (-5, 0)";
    if (table == "OOC_ALRM") return "INSERT INTO OOC_ALRM VALUES (-5, 1, 2, 0, 1, 1, 0, 0)";
    if (table.ends_with("NUMB") || table == "NUMBER_T") return "INSERT INTO " + table + " VALUES (999, 0, 0)";
    if (table.ends_with("TAGS")) return "INSERT INTO " + table + " VALUES (99, 0, 'OTHER')";
    if (table.ends_with("ACTC")) return "INSERT INTO " + table + " (CHANNEL, CHART_TYPE, DATA_PARAM, D_INDEX) VALUES (99, 0, 0, 0)";
    return "INSERT INTO " + table + " VALUES (99, 0, 99, 0, 0.0, 0.0, 0.0)";
}

// The table held by another program (its own lock, past a short wait), or cut inside its header; as it was again
// once this ends. `seen` is the table's bytes while spoiled, to compare with what is there after the command.
class Spoiled {
public:
    Spoiled(const vtest::TempDir& dir, const std::string& file, Spoil how) : dir_(dir), path_(dir.file(file)), how_(how)
    {
        whole_ = vtest::file_bytes(path_);
        if (how == Spoil::held) {
            // The other program writes the table, then holds it: what this one knows of the file is out of date.
            vtest::OtherProgram writer({"run", dir.path(), change_of(file)});
            if (writer.wait() != 0) return;
            whole_ = vtest::file_bytes(path_);
            other_ = std::make_unique<vtest::OtherProgram>(std::vector<std::string>{"hold", path_}, true);
            held_ = other_->next_sign() == 'L';
            vsql::set_lock_waits(0.2, 0.2);
        } else {
            write(whole_.substr(0, 40));
            reconnect();
            held_ = true;
        }
        seen = vtest::file_bytes(path_);
    }
    ~Spoiled() { end(); }
    bool ok() const { return held_; }
    // The other program lets go as soon as this one waits for the table a second time: a write that followed the
    // failed read would find it free.
    void let_go_at_second_wait()
    {
        if (!other_) return;
        g_releasing = this;
        g_waits = 0;
        vsql::set_lock_wait_observer([] {
            if (++g_waits == 2 && g_releasing) g_releasing->let_go();
        });
    }
    void end()
    {
        if (ended_) return;
        ended_ = true;
        vsql::set_lock_wait_observer(nullptr);
        g_releasing = nullptr;
        vsql::set_lock_waits(10.0, 3.0);
        if (other_) {
            let_go();
        } else {
            write(whole_);
            reconnect();
        }
    }
    std::string seen;

private:
    void let_go()
    {
        if (!other_ || let_go_) return;
        let_go_ = true;
        other_->let_go();
        other_->wait();
    }
    static inline Spoiled* g_releasing = nullptr;
    static inline int g_waits = 0;
    void write(const std::string& bytes)
    {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // A fresh connection: nothing of the table is known from before.
    void reconnect()
    {
        DBDisconnect(hdbc);
        hdbc = DBConnect(("DSN=ZID32_Samples; DB=" + dir_.path()).c_str());
    }
    const vtest::TempDir& dir_;
    std::string path_, whole_;
    Spoil how_;
    std::unique_ptr<vtest::OtherProgram> other_;
    bool held_ = false, ended_ = false, let_go_ = false;
};

class UnreadTable : public AcqTest {
public:
    using AcqTest::dir;
    using AcqTest::ui;

protected:
    void SetUp() override
    {
        AcqTest::SetUp();
        if (HasFatalFailure()) return;
        wire_subsystems();
        vdemo::DemoSetup setup;
        std::string error;
        ASSERT_TRUE(vdemo::read_demo_setup(std::string(VANTREL_SOURCE_DIR) + "/sim/default_setup.txt", setup, &error)) << error;
        ASSERT_TRUE(vdemo::seed_demo_process(setup, &error)) << error;
        ASSERT_TRUE(vsys::make_directory(dir.file("Setup")));
        char current[33] = "3";
        get_put_char(hdbc, CFG_SETTING, CFG_CURRENT_PROCESS, CONFIG_WRITE, current);
        ASSERT_TRUE(LoadSetup());
        ASSERT_EQ(recipe_num, 3);
        ASSERT_EQ(channels, 9);
        update_menu();
    }
    void TearDown() override
    {
        vsql::set_lock_waits(10.0, 3.0);
        forget_stored_process();
        forget_shown_chart();
        AcqTest::TearDown();
    }
    // Tables of process 0 are never made.
    bool no_process_zero_table() const
    {
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind("0000", 0) == 0) return false;
        return true;
    }
    // One message shown since popup `from` (file selections aside), naming `file`.
    void expect_one_naming(std::size_t from, const std::string& file, const char* title = "Database Error")
    {
        std::string all;
        std::vector<vui::PopupInfo> messages;
        for (std::size_t i = from; i < ui.popups().size(); ++i) {
            all += ui.popups()[i].title + ": " + ui.popups()[i].text + "\n";
            if (ui.popups()[i].kind != "file") messages.push_back(ui.popups()[i]);
        }
        ASSERT_EQ(messages.size(), 1u) << all;
        EXPECT_EQ(messages[0].title, title);
        EXPECT_NE(messages[0].text.find(file), std::string::npos) << messages[0].text;
        // Named by its part too, busy or damaged alike: "the run table VT_INFO".
        const std::string role = table_role(file);
        EXPECT_NE(messages[0].text.find(role.substr(1)), std::string::npos) << messages[0].text;
    }
    std::string runs() { return rows("SELECT RUN_NUM, RTRIM(RECIPE) FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY RUN_NUM"); }
    // Start pressed: refused with one message naming `file`, nothing recorded.
    void expect_start_refused(const std::string& file)
    {
        const std::size_t shown = ui.popups().size();
        ui.answer(1);
        ASSERT_TRUE(ui.set(sc_handle, SCHART_START, 1));
        expect_one_naming(shown, file, "DAQ Error");
        EXPECT_NE(ui.popups().back().text.find("Data collection was not started."), std::string::npos);
        EXPECT_FALSE(acq().active);
        EXPECT_EQ(ui.ival(sc_handle, SCHART_START), 0);
    }
};

struct StartCase {
    const char* file;
    Spoil how;
};

// At start with CONFIG or the process's setup unreadable: told once, and Start is refused naming the table until it
// can be read; then the run is recorded under the stored process with its own setup.
TEST_F(UnreadTable, StartWaitsForTheStoredProcessAndSetup)
{
    const StartCase cases[] = {
        {"CONFIG.DBF", Spoil::held}, {"CONFIG.DBF", Spoil::unreadable},
        {"0003NUMB.DBF", Spoil::held}, {"0003NUMB.DBF", Spoil::unreadable},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + spoil_name(c.how));
        // As the program begins: process 0 and the first setup of the globals.
        forget_stored_process();
        recipe_num = 0;
        channels = 1;
        VantrelChannelStatusBits = 1;
        const ProcessSetup before = current_process_setup();
        const std::string stored_runs = runs();
        {
            Spoiled spoiled(dir, c.file, c.how);
            ASSERT_TRUE(spoiled.ok());
            std::size_t shown = ui.popups().size();
            ui.answer(1);
            EXPECT_FALSE(load_stored_settings());
            expect_one_naming(shown, c.file);
            EXPECT_EQ(recipe_num, 0);
            EXPECT_EQ(current_process_setup(), before);
            expect_start_refused(c.file);
            EXPECT_EQ(vtest::file_bytes(dir.file(c.file)), spoiled.seen);
        }
        EXPECT_EQ(runs(), stored_runs);
        EXPECT_TRUE(no_process_zero_table());
        // Free again: Start reads them and records under ETCH with its nine channels.
        start();
        ASSERT_TRUE(acq().active);
        EXPECT_EQ(recipe_num, 3);
        EXPECT_EQ(channels, 9);
        const std::string recorded = runs();
        EXPECT_EQ(recorded.substr(recorded.rfind('|') + 1), "ETCH") << recorded;
        stop();
        EXPECT_TRUE(no_process_zero_table());
    }
}

// With the process and setup loaded, Start is refused while the names it records the run under cannot be read, or
// while the changes it is to record with cannot be saved: told once, naming the table, and no run is recorded.
TEST_F(UnreadTable, StartRecordsNothingItCannotNameOrSave)
{
    const struct {
        const char* file;
        Spoil how;
        bool pending;  // setup changes Start saves first
        const char* title;
    } cases[] = {
        {"CONFIG.DBF", Spoil::held, false, "DAQ Error"},
        {"CONFIG.DBF", Spoil::unreadable, false, "DAQ Error"},
        {"0003NUMB.DBF", Spoil::held, true, "Database Error"},
        {"0003NUMB.DBF", Spoil::unreadable, true, "Database Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + spoil_name(c.how));
        const std::string stored_runs = runs();
        const ProcessSetup setup = current_process_setup();
        const std::string title = ui.title(parent_panel);
        if (c.pending) Flags |= FLAG_PENDING_CHANGES;
        {
            Spoiled spoiled(dir, c.file, c.how);
            ASSERT_TRUE(spoiled.ok());
            const std::size_t shown = ui.popups().size();
            if (c.pending) ui.answer_yes();
            ui.answer(1);
            ASSERT_TRUE(ui.set(sc_handle, SCHART_START, 1));
            std::vector<vui::PopupInfo> messages;
            for (std::size_t i = shown; i < ui.popups().size(); ++i)
                if (ui.popups()[i].kind == "message") messages.push_back(ui.popups()[i]);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].title, c.title);
            EXPECT_NE(messages[0].text.find(c.file), std::string::npos) << messages[0].text;
            EXPECT_EQ(ui.answers_left(), 0u);
            EXPECT_FALSE(acq().active);
            EXPECT_EQ(ui.ival(sc_handle, SCHART_START), 0);
            EXPECT_EQ(vtest::file_bytes(dir.file(c.file)), spoiled.seen);
        }
        EXPECT_EQ(runs(), stored_runs);
        EXPECT_EQ(recipe_num, 3);
        EXPECT_EQ(current_process_setup(), setup);
        EXPECT_EQ(ui.title(parent_panel), title);
        // The changes not saved are still pending.
        EXPECT_EQ((Flags & FLAG_PENDING_CHANGES) != 0, c.pending);
        Flags &= static_cast<std::uint8_t>(~FLAG_PENDING_CHANGES);
        EXPECT_TRUE(no_process_zero_table());
        start();
        ASSERT_TRUE(acq().active);
        const std::string recorded = runs();
        EXPECT_EQ(recorded.substr(recorded.rfind('|') + 1), "ETCH") << recorded;
        stop();
    }
}

struct CommandCase {
    const char* name;
    const char* file;
    std::function<void(UnreadTable&)> prepare;  // before the table is spoiled
    std::function<void(UnreadTable&)> act;
};

void nothing(UnreadTable&) {}

// A setup dialog whose Cancel drops the changes by reading the stored setup again, with a change made in it.
int g_dialog = -1, g_cancel = -1;
void open_setup_dialog(UnreadTable&)
{
    g_dialog = NewPanel(parent_panel, "", 50, 50, 200, 200);
    g_cancel = NewCtrl(g_dialog, CTRL_COMMAND_BUTTON, "Cancel", 10, 10);
    InstallCtrlCallback(g_dialog, g_cancel, cancel_uncommitted, nullptr);
    DisplayPanel(g_dialog);
    Flags |= FLAG_PENDING_CHANGES;
}
void cancel_setup_dialog(UnreadTable& t)
{
    t.ui.answer(1);
    ASSERT_TRUE(t.ui.press(g_dialog, g_cancel));
    // The setup in force is not what is stored: its changes are still pending.
    EXPECT_EQ(Flags & FLAG_PENDING_CHANGES, FLAG_PENDING_CHANGES);
    Flags &= static_cast<std::uint8_t>(~FLAG_PENDING_CHANGES);
}

void open_alarm_list(UnreadTable& t)
{
    ASSERT_TRUE(t.ui.pick(handle_menu, MENUBAR_ALARMS_ALARM_LIST));
    const int popup = t.ui.find_panel("APOP");
    ASSERT_GT(popup, 0);
    ASSERT_TRUE(t.ui.set(popup, APOP_COUNT, 20));
    ASSERT_TRUE(t.ui.press(popup, APOP_LIST));
}

// Commands that go back to the stored process, or read a table for an answer: with the table spoiled the process
// and setup stay, the table stays as it was, and the user is told once which table it is.
TEST_F(UnreadTable, CommandsTellTheTableAndChangeNothing)
{
    ASSERT_EQ(vtest::run(hdbc, "INSERT INTO VT_INFO (RUN_NUM, NUM_WAF, RECIPE, TRACE_ID, SAV_DATE, SAV_TIME, "
                               "COMPLETE) VALUES (10, 1, 'ETCH', 'LOT-10', '2026/03/01', '08:00:00', 1)"),
              0);
    ASSERT_EQ(vtest::run(hdbc, "INSERT INTO OOC_ALRM VALUES (10, 1, 2, 0, 1, 0, 0, 0)"), 0);
    create_other_table(&hdbc, 7);
    const CommandCase cases[] = {
        {"Chart List Done", "CONFIG.DBF",
         [](UnreadTable& t) {
             ASSERT_TRUE(t.ui.pick(handle_menu, MENUBAR_CHARTS_SPC_CHART_LIST));
             ASSERT_GT(spc_chart_selections, 0);
         },
         [](UnreadTable& t) {
             t.ui.answer(1);
             ASSERT_TRUE(t.ui.press(spc_chart_selections, SPC_LIST_DONE));
         }},
        {"Chart List", "0003NUMB.DBF", nothing,
         [](UnreadTable& t) {
             t.ui.answer(1);
             ASSERT_TRUE(t.ui.pick(handle_menu, MENUBAR_CHARTS_SPC_CHART_LIST));
         }},
        {"Chart", "VT_INFO.DBF",
         [](UnreadTable& t) {
             // A chart with a point of its own, asked for by its menu item.
             ASSERT_EQ(vtest::run(hdbc, "INSERT INTO OTHER_07 VALUES (10, 1, 5.0, 0.0, 5.0, 5.0)"), 0);
             const int mean = vtest::menu_path(t.ui, handle_menu, "Charts/Static Channel Charts/OES/Mean");
             ASSERT_GT(mean, 0);
             ASSERT_TRUE(t.ui.pick(handle_menu, mean));
             ASSERT_GT(t.ui.find_panel("WAFERS"), 0);
         },
         [](UnreadTable& t) {
             t.ui.answer(1);
             ASSERT_TRUE(t.ui.press(t.ui.find_panel("WAFERS"), WAFERS_OK));
             EXPECT_EQ(spc_panel, -1);
         }},
        {"Chart", "CONFIG.DBF", nothing,
         [](UnreadTable& t) {
             const int mean = vtest::menu_path(t.ui, handle_menu, "Charts/Static Channel Charts/OES/Mean");
             ASSERT_GT(mean, 0);
             t.ui.answer(1);
             ASSERT_TRUE(t.ui.pick(handle_menu, mean));
             EXPECT_EQ(t.ui.find_panel("WAFERS"), 0);
         }},
        {"setup dialog Cancel", "CONFIG.DBF", open_setup_dialog, cancel_setup_dialog},
        {"setup dialog Cancel", "0003NUMB.DBF", open_setup_dialog, cancel_setup_dialog},
        {"Alarm List Close", "CONFIG.DBF", open_alarm_list,
         [](UnreadTable& t) {
             ASSERT_GT(list_panel, 0);
             t.ui.answer(1);
             ASSERT_TRUE(t.ui.press(list_panel, REVIEW_CLOSE));
         }},
        {"Alarm List", "OOC_ALRM.DBF", nothing,
         [](UnreadTable& t) {
             t.ui.answer(1);
             open_alarm_list(t);
         }},
        {"Alarm List", "CONFIG.DBF", nothing,
         [](UnreadTable& t) {
             t.ui.answer(1);
             open_alarm_list(t);
             EXPECT_EQ(list_panel, -1);
         }},
        {"Chart List process", "0004NUMB.DBF",
         [](UnreadTable& t) {
             // A second process the list offers, with a setup of its own.
             std::filesystem::copy_file(t.dir.file("0003NUMB.DBF"), t.dir.file("0004NUMB.DBF"),
                                        std::filesystem::copy_options::overwrite_existing);
             char other[33] = "OTHER";
             get_put_char(hdbc, CFG_PROCESS_NAME, 4, CONFIG_WRITE, other);
             ASSERT_TRUE(t.ui.pick(handle_menu, MENUBAR_CHARTS_SPC_CHART_LIST));
             ASSERT_GT(spc_chart_selections, 0);
         },
         [](UnreadTable& t) {
             t.ui.answer(1);
             ASSERT_TRUE(t.ui.set(spc_chart_selections, SPC_LIST_PROCESS, 4));
             EXPECT_EQ(t.ui.ival(spc_chart_selections, SPC_LIST_PROCESS), 3);
         }},
        {"Delete Runs", "VT_INFO.DBF", nothing,
         [](UnreadTable& t) {
             t.ui.answer(1);
             ASSERT_TRUE(t.ui.pick(handle_menu, MENUBAR_FILE_DELETE_RUNS));
         }},
        {"Copy SPC Data To", "VT_INFO.DBF", nothing,
         [](UnreadTable& t) {
             t.ui.answer(1);
             ASSERT_TRUE(t.ui.pick(handle_menu, MENUBAR_FILE_COPY_SPC_DATA_TO));
         }},
        {"Real-Time Testing", "CONFIG.DBF", nothing,
         [](UnreadTable& t) {
             t.ui.answer(1);
             ASSERT_TRUE(t.ui.pick(handle_menu, MENUBAR_CONFIGURE_REAL_TIME_TESTING));
         }},
        {"Batch Comparison", "VT_INFO.DBF", nothing,
         [](UnreadTable& t) {
             t.ui.answer(1);
             ASSERT_TRUE(t.ui.pick(handle_menu, MENUBAR_CHARTS_BATCH_COMPARISON));
             EXPECT_EQ(compare_panel, -1);
         }},
        {"Save", "CONFIG.DBF", nothing,
         [](UnreadTable& t) {
             t.ui.answer(1);
             ASSERT_TRUE(t.ui.pick(handle_menu, MENUBAR_FILE_SAVE));
             EXPECT_FALSE(std::filesystem::exists(t.dir.file("Setup/NA.Vantrel")));
         }},
        // Told before the file is asked for: the number and name are read from CONFIG again after it.
        {"Save As", "CONFIG.DBF", nothing,
         [](UnreadTable& t) {
             t.ui.answer(1);
             ASSERT_TRUE(t.ui.pick(handle_menu, MENUBAR_FILE_SAVE_AS));
         }},
    };
    for (Spoil how : {Spoil::held, Spoil::unreadable}) {
        for (const CommandCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + spoil_name(how));
            const ProcessSetup setup = current_process_setup();
            const int testing = current_file_index;
            const bool checked = ui.menu_item(handle_menu, MENUBAR_CONFIGURE_REAL_TIME_TESTING)->checked;
            const std::string title = ui.title(parent_panel);
            vui::clear_status_line();
            std::size_t shown = 0;
            c.prepare(*this);
            {
                Spoiled spoiled(dir, c.file, how);
                ASSERT_TRUE(spoiled.ok());
                shown = ui.popups().size();
                c.act(*this);
                EXPECT_EQ(vtest::file_bytes(dir.file(c.file)), spoiled.seen);
            }
            expect_one_naming(shown, c.file);
            for (std::size_t i = shown; i < ui.popups().size(); ++i)
                for (const char* none : {"No alarms found.", "No data files have been saved yet.", "No data found for this chart.",
                                         "Cannot compare data sets because no data is in the database."})
                    EXPECT_NE(ui.popups()[i].text, none);
            EXPECT_EQ(recipe_num, 3);
            EXPECT_EQ(current_process_setup(), setup);
            EXPECT_EQ(current_file_index, testing);
            EXPECT_EQ(ui.menu_item(handle_menu, MENUBAR_CONFIGURE_REAL_TIME_TESTING)->checked, checked);
            EXPECT_EQ(ui.title(parent_panel), title);
            // No success follows a failure.
            EXPECT_EQ(vui::status_line().find("saved."), std::string::npos) << vui::status_line();
            EXPECT_TRUE(no_process_zero_table());
            EXPECT_EQ(ui.answers_left(), 0u);
            if (spc_chart_selections > 0) DiscardMyPanel(&spc_chart_selections);
            if (list_panel > 0) DiscardMyPanel(&list_panel);
            if (int p = ui.find_panel("APOP"); p > 0) DiscardPanel(p);
            for (const char* name : {"SC_SEL", "WAFERS"})
                if (int p = ui.find_panel(name); p > 0) DiscardPanel(p);
        }
    }
}

// A command the user gives again on a damaged table is told again, once for each time it is given.
TEST_F(UnreadTable, ACommandGivenAgainIsToldAgain)
{
    const struct {
        const char* file;
        int item;
    } cases[] = {
        {"OOC_ALRM.DBF", MENUBAR_ALARMS_ALARM_LIST},
        {"VT_INFO.DBF", MENUBAR_FILE_DELETE_RUNS},
        {"CONFIG.DBF", MENUBAR_CONFIGURE_REAL_TIME_TESTING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Spoiled spoiled(dir, c.file, Spoil::unreadable);
        ASSERT_TRUE(spoiled.ok());
        for (int time = 1; time <= 2; ++time) {
            SCOPED_TRACE(time);
            const std::size_t shown = ui.popups().size();
            ui.answer(1);
            if (c.item == MENUBAR_ALARMS_ALARM_LIST)
                open_alarm_list(*this);
            else
                ASSERT_TRUE(ui.pick(handle_menu, c.item));
            expect_one_naming(shown, c.file);
            EXPECT_EQ(ui.answers_left(), 0u);
            if (list_panel > 0) DiscardMyPanel(&list_panel);
            if (int p = ui.find_panel("APOP"); p > 0) DiscardPanel(p);
        }
        EXPECT_EQ(vtest::file_bytes(dir.file(c.file)), spoiled.seen);
    }
}

// A table the chart menus show that cannot be read (its step counts, limits or names) is told once, and the menu
// bar stays as it was: no step channel is offered with no steps.
TEST_F(UnreadTable, TheChartMenusKeepWhatTheyShowed)
{
    const char* step = "Charts/Step Channel Charts/RF_FWD/Step 2 Overshoot Area";
    ASSERT_GT(vtest::menu_path(ui, handle_menu, step), 0);
    for (const char* file : {"0003NUMB.DBF", "0003LIMI.DBF", "0003TAGS.DBF"}) {
        for (Spoil how : {Spoil::held, Spoil::unreadable}) {
            SCOPED_TRACE(std::string(file) + " " + spoil_name(how));
            const int bar = handle_menu;
            const int item = vtest::menu_path(ui, handle_menu, step);
            std::size_t shown = 0;
            {
                Spoiled spoiled(dir, file, how);
                ASSERT_TRUE(spoiled.ok());
                shown = ui.popups().size();
                // Real-time testing switched meanwhile: the bar kept still shows it.
                current_file_index = current_file_index >= 0 ? -1 : 0;
                ui.answer(1);
                update_menu();
                EXPECT_EQ(vtest::file_bytes(dir.file(file)), spoiled.seen);
            }
            expect_one_naming(shown, file);
            EXPECT_EQ(handle_menu, bar);
            EXPECT_EQ(ui.menu_item(handle_menu, MENUBAR_CONFIGURE_REAL_TIME_TESTING)->checked, current_file_index >= 0);
            EXPECT_EQ(vtest::menu_path(ui, handle_menu, step), item);
            EXPECT_GT(vtest::menu_path(ui, handle_menu, step), 0);
            EXPECT_EQ(ui.answers_left(), 0u);
        }
    }
}

// Configure > System Name with CONFIG unreadable offers no placeholder, and OK stores only what was typed.
TEST_F(UnreadTable, SystemNameOffersNoPlaceholder)
{
    for (Spoil how : {Spoil::held, Spoil::unreadable}) {
        SCOPED_TRACE(spoil_name(how));
        std::string offered = "?";
        std::size_t shown = 0;
        {
            Spoiled spoiled(dir, "CONFIG.DBF", how);
            ASSERT_TRUE(spoiled.ok());
            shown = ui.popups().size();
            ui.answer(1);
            ui.after_pumps(1, [&] {
                const int named = ui.find_panel("SYSNAME");
                ASSERT_GT(named, 0);
                offered = ui.text(named, SYSNAME_NAME);
                ui.press(named, SYSNAME_OK);
            });
            ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CONFIGURE_SYSTEM_NAME));
            EXPECT_EQ(vtest::file_bytes(dir.file("CONFIG.DBF")), spoiled.seen);
        }
        EXPECT_EQ(offered, "");
        expect_one_naming(shown, "CONFIG.DBF");
        char name[33];
        EXPECT_STREQ(get_put_char(hdbc, CFG_SETTING, CFG_SYSTEM_NAME, CONFIG_READ, name), "TOOL_A");
    }
}

// A second process, OTHER (4), with a setup of its own and a setup file to open it by.
void add_other_process(UnreadTable& t)
{
    std::filesystem::copy_file(t.dir.file("0003NUMB.DBF"), t.dir.file("0004NUMB.DBF"),
                               std::filesystem::copy_options::overwrite_existing);
    char other[33] = "OTHER";
    get_put_char(hdbc, CFG_PROCESS_NAME, 4, CONFIG_WRITE, other);
    std::ofstream(t.dir.file("Setup/OTHER.Vantrel")) << "";
}

// A window that looked at another process and goes back to the stored one when the stored one's setup cannot be
// read, or a process opened whose setup cannot be read: told once, and no run is recorded under a process only looked
// at. Start refuses, naming the table, until it can load the stored process again; then it records under it.
TEST_F(UnreadTable, AProcessOnlyLookedAtIsNeverRecordedUnder)
{
    ASSERT_EQ(vtest::run(hdbc, "INSERT INTO VT_INFO (RUN_NUM, NUM_WAF, RECIPE, TRACE_ID, SAV_DATE, SAV_TIME, "
                               "COMPLETE) VALUES (10, 1, 'GONE', 'LOT-10', '2026/03/01', '08:00:00', 1)"),
              0);
    ASSERT_EQ(vtest::run(hdbc, "INSERT INTO OOC_ALRM VALUES (10, 1, 2, 0, 1, 0, 0, 0)"), 0);
    const struct {
        const char* name;
        const char* file;
        std::function<void(UnreadTable&)> look;  // before the table is spoiled
        std::function<void(UnreadTable&)> back;
        bool refused;  // whether Start is refused while the table is spoiled
    } cases[] = {
        {"Alarm List Close", "0003NUMB.DBF",
         [](UnreadTable& t) {
             // The alarm names a process deleted since: the list is looked at under process 0.
             open_alarm_list(t);
             ASSERT_GT(list_panel, 0);
             EXPECT_EQ(recipe_num, 0);
         },
         [](UnreadTable& t) {
             t.ui.answer(1);
             ASSERT_TRUE(t.ui.press(list_panel, REVIEW_CLOSE));
         },
         true},
        {"Chart List Done", "0003NUMB.DBF",
         [](UnreadTable& t) {
             add_other_process(t);
             ASSERT_TRUE(t.ui.pick(handle_menu, MENUBAR_CHARTS_SPC_CHART_LIST));
             ASSERT_GT(spc_chart_selections, 0);
             ASSERT_TRUE(t.ui.set(spc_chart_selections, SPC_LIST_PROCESS, 4));
             EXPECT_EQ(recipe_num, 4);
         },
         [](UnreadTable& t) {
             t.ui.answer(1);
             ASSERT_TRUE(t.ui.press(spc_chart_selections, SPC_LIST_DONE));
         },
         true},
        {"File Open", "0004NUMB.DBF", add_other_process,
         [](UnreadTable& t) {
             t.ui.answer_path(t.dir.file("Setup/OTHER.Vantrel"));
             t.ui.answer(1);
             ASSERT_TRUE(t.ui.pick(handle_menu, MENUBAR_FILE_OPEN));
             EXPECT_EQ(recipe_num, 3);
             EXPECT_EQ(vui::status_line().find("opened"), std::string::npos) << vui::status_line();
         },
         false},
    };
    for (Spoil how : {Spoil::held, Spoil::unreadable}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + spoil_name(how));
            const ProcessSetup setup = current_process_setup();
            const std::string stored_runs = runs();
            vui::clear_status_line();
            c.look(*this);
            if (recipe_num == 0) {
                // A chart's catalogue asked for under process 0 is read as one without a row, and makes no table.
                short channel = 2, type = 0, subtype = 1, step = 0;
                int points = 7;
                chart_preferences(CHART_READ, &channel, &type, &subtype, &step, &points, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr);
                EXPECT_EQ(points, 300);
                EXPECT_TRUE(no_process_zero_table());
            }
            {
                Spoiled spoiled(dir, c.file, how);
                ASSERT_TRUE(spoiled.ok());
                std::size_t shown = ui.popups().size();
                c.back(*this);
                expect_one_naming(shown, c.file);
                char current[33];
                EXPECT_STREQ(get_put_char(hdbc, CFG_SETTING, CFG_CURRENT_PROCESS, CONFIG_READ, current), "3");
                if (c.refused) {
                    expect_start_refused(c.file);
                    EXPECT_EQ(runs(), stored_runs);
                }
                EXPECT_EQ(vtest::file_bytes(dir.file(c.file)), spoiled.seen);
                EXPECT_EQ(ui.answers_left(), 0u);
            }
            // Free again: Start goes back to ETCH with its own setup and records under it.
            start();
            ASSERT_TRUE(acq().active);
            EXPECT_EQ(recipe_num, 3);
            EXPECT_EQ(current_process_setup(), setup);
            const std::string recorded = runs();
            EXPECT_EQ(recorded.substr(recorded.rfind('|') + 1), "ETCH") << recorded;
            stop();
            EXPECT_TRUE(no_process_zero_table());
            if (spc_chart_selections > 0) DiscardMyPanel(&spc_chart_selections);
            if (list_panel > 0) DiscardMyPanel(&list_panel);
            if (int p = ui.find_panel("APOP"); p > 0) DiscardPanel(p);
        }
    }
}

int g_lock_waits = 0;

// A dialog that would write back what it shows opens only on what it read: with its table held or unreadable it is
// told once, after one wait, and does not open; nothing is written.
TEST_F(UnreadTable, ADialogOpensOnlyOnWhatItRead)
{
    // The first step channel with steps, whose step page asks for its limit dialogs.
    int step_channel = 0;
    for (int c = 1; c <= 32 && step_channel == 0; ++c)
        if (channel_type[c] == KIND_STEP && steps_per_process[c] > 1 && ((VantrelChannelStatusBits >> (c - 1)) & 1u))
            step_channel = c;
    ASSERT_GT(step_channel, 0);
    // The display settings stored, so that their table is there.
    ASSERT_GE(get_put_number(DISPLAY_Y_MIN, AXIS_OF_STRIP_CHART, NUMBER_T_WRITE, -5.0), -5.0);
    const struct {
        const char* name;
        const char* file;
        const char* panel;  // the dialog that is not to open
        std::function<void(UnreadTable&)> open;
    } cases[] = {
        {"Mean limits", "0003LIMI.DBF", "SPEC",
         [](UnreadTable& t) { ASSERT_TRUE(t.ui.pick(handle_menu, MENUBAR_CONFIGURE_CONTROL_LIMITS_MEAN)); }},
        {"Timer limits", "0003LIMI.DBF", "SPEC",
         [](UnreadTable& t) { ASSERT_TRUE(t.ui.pick(handle_menu, MENUBAR_CONFIGURE_CONTROL_LIMITS_TIMERS)); }},
        {"Step limits", "0003LIMI.DBF", "SPEC",
         [step_channel](UnreadTable&) { display_specs(-step_channel, -MFC_COMD_LIMIT7, nullptr, 0); }},
        {"Set points", "0003LIMI.DBF", "MFC_SPEC",
         [step_channel](UnreadTable&) { display_specs(-step_channel, -MFC_COMD_LIMIT8, nullptr, 0); }},
        {"Channel setup names", "0003TAGS.DBF", "CHAN",
         [](UnreadTable& t) { ASSERT_TRUE(t.ui.pick(handle_menu, MENUBAR_CONFIGURE_CHANNEL_SETUP)); }},
        {"Channel setup display", "NUMBER_T.DBF", "CHAN",
         [](UnreadTable& t) { ASSERT_TRUE(t.ui.pick(handle_menu, MENUBAR_CONFIGURE_CHANNEL_SETUP)); }},
    };
    for (Spoil how : {Spoil::held, Spoil::unreadable}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + spoil_name(how));
            std::size_t shown = 0;
            {
                Spoiled spoiled(dir, c.file, how);
                ASSERT_TRUE(spoiled.ok());
                g_lock_waits = 0;
                if (how == Spoil::held) vsql::set_lock_wait_observer([] { ++g_lock_waits; });
                shown = ui.popups().size();
                ui.answer(1);
                c.open(*this);
                vsql::set_lock_wait_observer(nullptr);
                EXPECT_EQ(ui.find_panel(c.panel), 0);
                EXPECT_LE(g_lock_waits, 1);
                EXPECT_EQ(vtest::file_bytes(dir.file(c.file)), spoiled.seen);
            }
            expect_one_naming(shown, c.file);
            EXPECT_EQ(ui.answers_left(), 0u);
            for (const char* name : {"SPEC", "MFC_SPEC", "CHAN"})
                if (int p = ui.find_panel(name); p > 0) DiscardPanel(p);
        }
    }
}

// A table of the process that is held or unreadable is not made anew nor seeded: no row is added, and what the
// caller holds stays. The other program lets go as soon as a second statement waits for the table.
TEST_F(UnreadTable, ATableThatCannotBeReadIsNotMadeOrSeeded)
{
    // A catalogue with a chart of its own.
    short channel = 2, type = METRIC_TIMER, subtype = 0, step = 0;
    int points = 400;
    chart_preferences(CHART_WRITE, &channel, &type, &subtype, &step, &points, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr);
    ASSERT_TRUE(std::filesystem::exists(dir.file("0003ACTC.DBF")));
    const struct {
        const char* file;
        std::function<void()> act;
    } cases[] = {
        {"0003LIMI.DBF",
         [] {
             double limits[3] = {7, 8, 9};
             EXPECT_EQ(step_specs(LIMITS_READ, METRIC_TIMER, 0, 1, 0, limits), 0);
             EXPECT_EQ(limits[0], 7);
         }},
        {"0003ACTC.DBF",
         [] {
             short channel = 1, type = METRIC_TIMER, subtype = 0, step = 0;
             int points = 7;
             chart_preferences(CHART_READ, &channel, &type, &subtype, &step, &points, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr);
             EXPECT_EQ(points, 7);
         }},
        {"0003NUMB.DBF", [] { EXPECT_LT(get_put_number(SETUP_DELAY, 0, NUMB_WRITE, 5.0), 0.0); }},
    };
    for (const auto& c : cases) {
        for (Spoil how : {Spoil::held, Spoil::unreadable}) {
            SCOPED_TRACE(std::string(c.file) + " " + spoil_name(how));
            const std::string before = vtest::file_bytes(dir.file(c.file));
            std::string seen;
            {
                Spoiled spoiled(dir, c.file, how);
                seen = spoiled.seen;
                spoiled.let_go_at_second_wait();
                ASSERT_TRUE(spoiled.ok());
                const std::size_t shown = ui.popups().size();
                ui.answer(1);
                c.act();
                expect_one_naming(shown, c.file);
                EXPECT_EQ(vtest::file_bytes(dir.file(c.file)), spoiled.seen);
                spoiled.end();
            }
            // As the other program left it, or restored whole.
            EXPECT_EQ(vtest::file_bytes(dir.file(c.file)), how == Spoil::held ? seen : before);
            EXPECT_EQ(ui.answers_left(), 0u);
        }
    }
}

// The test of a wafer whose process's tables (CONFIG, the setup of the process it changes to, its limits) cannot be
// read now stores nothing, keeps the process and setup, and answers that it is to be tried again.
TEST_F(UnreadTable, AWaferTestWaitsForItsTables)
{
    // A second process, OTHER, with a setup of its own: the wafer's recipe changes the process.
    std::filesystem::copy_file(dir.file("0003NUMB.DBF"), dir.file("0004NUMB.DBF"));
    std::filesystem::copy_file(dir.file("0003LIMI.DBF"), dir.file("0004LIMI.DBF"));
    char other[33] = "OTHER";
    get_put_char(hdbc, CFG_PROCESS_NAME, 4, CONFIG_WRITE, other);
    ASSERT_EQ(vtest::run(hdbc, "INSERT INTO VT_INFO (RUN_NUM, NUM_WAF, RECIPE, TRACE_ID, SAV_DATE, SAV_TIME, COMPLETE) "
                               "VALUES (7, 1, 'OTHER', 'LOT-7', '2026/03/01', '08:00:00', 0)"),
              0);
    {
        std::ofstream wafer(trace_file(7, 1), std::ios::binary);
        wafer << std::string(200, '\0');
    }
    const struct {
        const char* file;
    } cases[] = {{"CONFIG.DBF"}, {"0004NUMB.DBF"}, {"0004LIMI.DBF"}};
    for (Spoil how : {Spoil::held, Spoil::unreadable}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.file) + " " + spoil_name(how));
            const ProcessSetup setup = current_process_setup();
            const std::size_t shown = ui.popups().size();
            Spoiled spoiled(dir, c.file, how);
            ASSERT_TRUE(spoiled.ok());
            EXPECT_EQ(test_trace(nullptr, 7, 1, sc_handle, 2, "LOT-7", "OTHER", 0, 0), 0);
            EXPECT_EQ(vtest::file_bytes(dir.file(c.file)), spoiled.seen);
            spoiled.end();
            EXPECT_EQ(recipe_num, 3);
            EXPECT_EQ(current_process_setup(), setup);
            EXPECT_EQ(rows("SELECT COMPLETE FROM VT_INFO WHERE RUN_NUM = 7"), "0");
            EXPECT_EQ(ui.popups().size(), shown);
        }
    }
}

}  // namespace
