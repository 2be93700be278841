// A configuration read that fails (CONFIG held by another program past the wait, or damaged) writes no default over
// what is stored, and says so.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "core/config_store.h"
#include "platform/sql/table_lock.h"
#include "platform/ui/userint.h"
#include "tests/core/core_fixture.h"
#include "tests/sql/other_program.h"

namespace {

using coretest::CoreTest;

void put(int param, int index, const char* v)
{
    char value[64] = {};
    std::strncpy(value, v, sizeof value - 1);
    get_put_char(hdbc, param, index, CONFIG_WRITE, value);
}

std::string read(int param, int index)
{
    char value[64] = {};
    return get_put_char(hdbc, param, index, CONFIG_READ, value);
}

// The other program lets go of CONFIG as soon as this one waits for it a second time: the wait of a write that
// followed the failed read would find it free.
vtest::OtherProgram* g_holder = nullptr;
int g_waits = 0;

void let_go_at_second_wait()
{
    if (++g_waits == 2 && g_holder) {
        g_holder->let_go();
        g_holder->wait();
        g_holder = nullptr;
    }
}

class ConfigHeld : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        put(CFG_SETTING, CFG_SYSTEM_NAME, "TOOL_A");
        put(CFG_SETTING, CFG_CURRENT_PROCESS, "4");
        put(CFG_PROCESS_NAME, 4, "ETCH");
        ASSERT_EQ(vtest::read_with_dbfread(dir.file("CONFIG.DBF")), "0|0|TOOL_A;0|5|4;1|4|ETCH");
    }
    // Another program's edit of a row of its own.
    void change_elsewhere()
    {
        const char* sql = changes++ == 0 ? "INSERT INTO CONFIG VALUES (0, 9, 'OTHER')"
                                         : "UPDATE CONFIG SET VAL_TEXT = 'OTHER AGAIN' WHERE PARAM = 0 AND INDEX = 9";
        vtest::OtherProgram changer({"run", dir.path(), sql});
        ASSERT_EQ(changer.wait(), 0);
        stored = vtest::read_with_dbfread(dir.file("CONFIG.DBF"));
    }
    void TearDown() override
    {
        vsql::set_lock_wait_observer(nullptr);
        vsql::set_lock_waits(10.0, 3.0);
        g_holder = nullptr;
        CoreTest::TearDown();
    }
    std::string stored;
    int changes = 0;
};

struct Key {
    const char* name;
    int param, index;
};

const Key kKeys[] = {
    {"system name", CFG_SETTING, CFG_SYSTEM_NAME},
    {"current process", CFG_SETTING, CFG_CURRENT_PROCESS},
    {"process name", CFG_PROCESS_NAME, 4},
};

TEST_F(ConfigHeld, AReadOfATableHeldPastTheWaitWritesNoDefaultOverTheStoredValue)
{
    for (const Key& key : kKeys) {
        SCOPED_TRACE(key.name);
        // The other program writes the table, then holds it: what this one knows of the file is out of date.
        change_elsewhere();
        vtest::OtherProgram other({"hold", dir.file("CONFIG.DBF")}, true);
        ASSERT_EQ(other.next_sign(), 'L');
        g_holder = &other;
        g_waits = 0;
        vsql::set_lock_waits(0.3, 0.3);
        vsql::set_lock_wait_observer(let_go_at_second_wait);
        const std::size_t shown = ui.popups().size();
        ui.answer(1);
        EXPECT_EQ(read(key.param, key.index), "NA");
        vsql::set_lock_wait_observer(nullptr);
        vsql::set_lock_waits(10.0, 3.0);
        if (g_holder) {
            other.let_go();
            other.wait();
            g_holder = nullptr;
        }
        EXPECT_EQ(vtest::read_with_dbfread(dir.file("CONFIG.DBF")), stored);
        // The failure is shown as every database error is; nothing is saved or exported on its account.
        ASSERT_EQ(ui.popups().size(), shown + 1);
        EXPECT_EQ(ui.popups().back().title, "Database Error");
        EXPECT_TRUE(calls.empty());
    }
    // Free again, the stored values are read.
    EXPECT_EQ(read(CFG_SETTING, CFG_SYSTEM_NAME), "TOOL_A");
    EXPECT_EQ(read(CFG_SETTING, CFG_CURRENT_PROCESS), "4");
    EXPECT_EQ(read(CFG_PROCESS_NAME, 4), "ETCH");
}

// Loading the setup while CONFIG is held keeps the process in use rather than taking "NA" for a process number, and
// says so once, naming the table.
TEST_F(ConfigHeld, LoadSetupWhileTheTableIsHeldKeepsTheProcessInUse)
{
    recipe_num = 4;
    change_elsewhere();
    vtest::OtherProgram other({"hold", dir.file("CONFIG.DBF")}, true);
    ASSERT_EQ(other.next_sign(), 'L');
    vsql::set_lock_waits(0.2, 0.2);
    const std::size_t shown = ui.popups().size();
    ui.answer(1);
    EXPECT_FALSE(LoadSetup());
    other.let_go();
    other.wait();
    EXPECT_EQ(recipe_num, 4);
    ASSERT_EQ(ui.popups().size(), shown + 1);
    EXPECT_NE(ui.popups().back().text.find("CONFIG.DBF"), std::string::npos) << ui.popups().back().text;
    EXPECT_EQ(vtest::read_with_dbfread(dir.file("CONFIG.DBF")), stored);
}

// Loading a setup group from a table held past the wait says so, instead of passing for a process without a setup.
TEST_F(ConfigHeld, LoadingASetupGroupFromAHeldTableIsTold)
{
    recipe_num = 4;
    get_put_number(0, 0, SAVE_CHANNEL_GROUP, 0.0);
    const std::string numbers = dir.file("0004NUMB.DBF");
    {
        vtest::OtherProgram changer({"run", dir.path(), "INSERT INTO 0004NUMB VALUES (999, 0, 0)"});
        ASSERT_EQ(changer.wait(), 0);
    }
    const std::string before = vtest::file_bytes(numbers);
    vtest::OtherProgram other({"hold", numbers}, true);
    ASSERT_EQ(other.next_sign(), 'L');
    vsql::set_lock_waits(0.2, 0.2);
    const std::size_t shown = ui.popups().size();
    ui.answer(1);
    get_put_number(0, 0, LOAD_CHANNEL_GROUP, 0.0);
    other.let_go();
    other.wait();
    ASSERT_EQ(ui.popups().size(), shown + 1);
    EXPECT_EQ(ui.popups().back().title, "Database Error");
    EXPECT_NE(ui.popups().back().text.find("is busy: another program is writing it"), std::string::npos) << ui.popups().back().text;
    EXPECT_EQ(vtest::file_bytes(numbers), before);
}

// A damaged file: not a dBase table, one whose header is cut short, one shorter than its header declares. It is told
// once, at the first read, and every read after is as silent.
TEST_F(ConfigHeld, ADamagedTableIsNotWrittenOverWithDefaults)
{
    const std::string whole = vtest::file_bytes(dir.file("CONFIG.DBF"));
    struct Damage {
        std::string bytes;
        const char* told;
    };
    const Damage damages[] = {{"not a dBase table at all, only text", "is damaged: it is not a dBase table"},
                              {whole.substr(0, 40), "is damaged: it is cut short inside its header"},
                              {whole.substr(0, whole.size() - 2), "is damaged: it holds fewer records than its header declares"}};
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.told);
        {
            std::ofstream out(dir.file("CONFIG.DBF"), std::ios::binary | std::ios::trunc);
            out << damage.bytes;
        }
        // A fresh connection: nothing of the table is known before the damage.
        DBDisconnect(hdbc);
        hdbc = DBConnect(("DSN=ZID32_Samples; DB=" + dir.path()).c_str());
        ASSERT_GT(hdbc, 0);
        const std::size_t shown = ui.popups().size();
        ui.answer(1);
        for (const Key& key : kKeys) {
            SCOPED_TRACE(key.name);
            EXPECT_EQ(read(key.param, key.index), "NA");
            EXPECT_EQ(vtest::file_bytes(dir.file("CONFIG.DBF")), damage.bytes);
        }
        ASSERT_EQ(ui.popups().size(), shown + 1);
        EXPECT_EQ(ui.popups().back().title, "Database Error");
        EXPECT_EQ(ui.popups().back().text,
                  "The configuration table CONFIG (" + dir.file("CONFIG.DBF") + ") " + damage.told + ".");
        EXPECT_TRUE(calls.empty());
    }
}

}  // namespace
