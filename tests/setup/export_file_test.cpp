// The setup export file: its exact layout, the process-of-record size limit, round trips, and refused imports.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

#include "panels/s_chart.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/fault_plan.h"
#include "core/run_lookup.h"
#include "core/run_table.h"
#include "setup/export_file.h"
#include "setup/setup_files.h"
#include "setup/setup_paths.h"
#include "platform/ui/status_line.h"
#include "tests/setup/setup_fixture.h"
#include "tests/support/other_holder.h"
#include "tests/support/spoiled_table.h"
#include "tests/support/table_trouble.h"

using setuptest::SetupTest;

namespace {

// Returns v as four bytes, least significant first, the form every length word in the setup file
// is compared in; le32(0x3) gives 03 00 00 00.
std::string le32(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}
// Builds one member as the file lays it out: a four-byte length, then the bytes. A 120-byte table
// becomes 124 bytes, and an empty string becomes four zero bytes.
std::string member(const std::string& bytes) { return le32(static_cast<std::uint32_t>(bytes.size())) + bytes; }
// Pads text with NUL bytes to exactly width, or cuts it at width when longer; field("TOOL7", 17)
// is the five letters followed by twelve NULs.
std::string field(const std::string& text, std::size_t width)
{
    std::string s = text;
    s.resize(width, '\0');
    return s;
}

class ExportTest : public SetupTest {
protected:
    void SetUp() override
    {
        SetupTest::SetUp();
        // A known setup: named channels, stored limits and a chart, saved into the process tables.
        char text[33] = "RF FWD";
        // Names channel 1 in process 3's tag table; the round trip later reads this name back from
        // the imported process.
        get_put_char(hdbc, TAG_CHANNEL_NAME, 1, TAGS_WRITE, text);
        // Creates process 3's limits table by SQL so that its file exists and exports as the LIMI
        // member. The row's LCL of 90.5 is what the whole-process import later reads back as
        // 90.500000000.
        vtest::run(hdbc, "CREATE TABLE 0003LIMI (TYPE NUMERIC(5,0), SUBTYPE NUMERIC(5,0), CHANNEL NUMERIC(5,0), "
                         "STEP_INDEX NUMERIC(5,0), LCL NUMERIC(19,9), TARGET NUMERIC(19,9), UCL NUMERIC(19,9))");
        vtest::run(hdbc, "INSERT INTO 0003LIMI VALUES (1, 4, 2, 1, 90.5, -100, 110)");
    }
    // Gives process 3 a process of record: its header row, trace and interval file.
    void add_por(const std::string& trace)
    {
        // The layout copies the trace file whole as one member, so only its bytes matter, not what
        // they mean.
        dir.write("00000003.POR", trace);
        dir.write("00000003.INT", "1\n20\n10\n1 0 12.500\n");
        RunRecord header;
        header.system_id = "TOOL7";
        header.recipe = "Etch main";
        header.trace_id = "TOOL7:2026/03/14 09:30:00";
        header.wafers = 4;
        header.rate_index = 10;
        header.channels.mask = 0x3;
        header.date = "2026/03/14";
        header.time = "09:30:00";
        header.cassette = 12;
        // Stores process 3's header row; the 184-byte information block and the imported VT_INFO
        // row are both checked against the fields set here.
        write_por_header(hdbc, 3, header);
    }
    // Reads one of process 3's table files by its four-letter kind, as named in the list below.
    std::string table_bytes(const std::string& table) { return dir.read("0003" + table + ".DBF"); }
    // Gives the expected bytes up to the end of the NUMB member: a zero word, then one member per
    // kind in the fixed order INST, ACTC, LIMI, TAGS, NUMB. A kind whose file is absent adds only
    // a zero length, and in this fixture that is the case for INST and ACTC.
    std::string tables_part()
    {
        std::string s = le32(0);
        for (const char* t : {"INST", "ACTC", "LIMI", "TAGS", "NUMB"})
            s += vsys::file_exists(dir.file(std::string("0003") + t + ".DBF")) ? member(table_bytes(t)) : le32(0);
        return s;
    }
};

}  // namespace

TEST_F(ExportTest, WithoutPorTheFileEndsAfterTheNumbMember)
{
    ASSERT_EQ(ExportRecipe("Alpha", setup_directory().c_str(), 1, 0), 1);
    std::string file = dir.read("Setup/Alpha.Vantrel");
    EXPECT_EQ(file, tables_part());
    // The size works out as the 4-byte leading word plus five 4-byte lengths, 24 bytes, with only
    // LIMI, TAGS and NUMB adding table bytes. Nothing follows, because no POR file exists.
    EXPECT_EQ(file.size(), 4 + 5 * 4 + table_bytes("LIMI").size() + table_bytes("TAGS").size() +
                               table_bytes("NUMB").size());
}

TEST_F(ExportTest, ExportWithPorMatchesTheLayoutByteForByte)
{
    add_por(std::string("09:30:00\n") + std::string(420, '\x5A'));
    // Sets the run-state globals to values the header row does not hold, so a header read that
    // overwrote them shows up in the checks at the end.
    VantrelChannelStatusBits = 0x1;
    ADCBits = 1;
    run_num = 55;
    ASSERT_EQ(ExportRecipe("Alpha", setup_directory().c_str(), 1, 0), 1);
    // The information block as the header row fills it: NUL-padded text of 17, 33, 33 and 65 bytes
    // (the comment is the default text, since the header set none), four fixed bytes, an 11-byte
    // date and a 9-byte time, then the rate index, wafer count and channel mask as 32-bit words.
    std::string info = field("TOOL7", 17) + field("Etch main", 33) + field("TOOL7:2026/03/14 09:30:00", 33) +
                       field("Type comments here to describe the Process of Record (POR).", 65) +
                       std::string("\x01\x00\x0c\x00", 4) + field("2026/03/14", 11) + field("09:30:00", 9) + le32(10) +
                       le32(4) + le32(0x3);
    // 17 + 33 + 33 + 65 + 4 + 11 + 9 + 3 * 4 = 184, the block size the later tests add and
    // subtract.
    ASSERT_EQ(info.size(), 184u);
    // With a POR, the trace and interval files follow the tables as two members, and the block
    // comes after them.
    EXPECT_EQ(dir.read("Setup/Alpha.Vantrel"),
              tables_part() + member(dir.read("00000003.POR")) + member(dir.read("00000003.INT")) + info);
    // The header read leaves the run in progress alone.
    EXPECT_EQ(VantrelChannelStatusBits, 0x1u);
    EXPECT_EQ(ADCBits, 1);
    EXPECT_EQ(run_num, 55);
}

TEST_F(ExportTest, PorSizeLimit)
{
    struct Case {
        const char* name;
        std::size_t size;
        bool member;
    } cases[] = {{"just under the limit", 99999, true}, {"at the limit", 100000, false}};
    // The cases share one directory, so each pass rewrites the POR and the export writes over
    // Alpha.Vantrel again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("00000003.POR", std::string(c.size, 'p'));
        ExportRecipe("Alpha", setup_directory().c_str(), 1, 0);
        // When the POR is carried, it adds its length word and bytes, an empty INT member (no
        // interval file is written here) and the 184-byte block. For 99999 bytes that is 4 + 99999
        // + 4 + 184 = 100191 bytes after the tables; at 100000 nothing follows NUMB.
        std::size_t expected = tables_part().size() + (c.member ? 4 + c.size + 4 + 0 + 184 : 0);
        EXPECT_EQ(dir.read("Setup/Alpha.Vantrel").size(), expected);
    }
    dir.write("00000003.POR", "");
    ExportRecipe("Alpha", setup_directory().c_str(), 1, 0);
    // An empty POR still adds its zero length word, but nothing follows it: no INT member and no
    // block.
    EXPECT_EQ(dir.read("Setup/Alpha.Vantrel"), tables_part() + le32(0));
}

TEST_F(ExportTest, ByNameAndOverwriteRules)
{
    // A name that no process carries exports nothing and creates no file.
    EXPECT_EQ(ExportRecipe("Nobody", setup_directory().c_str(), 1, 1), 0);
    EXPECT_FALSE(exists("Setup/Nobody.Vantrel"));
    dir.write("Setup/Alpha.Vantrel", "old");
    // With the third argument 0, an existing file is refused and kept as it was.
    EXPECT_EQ(ExportRecipe("Alpha", setup_directory().c_str(), 0, 1), 0);
    EXPECT_EQ(dir.read("Setup/Alpha.Vantrel"), "old");
    // A failing write leaves the old file whole.
    vsys::set_fault_plan(vsys::FileFault::disk_full_after(10, "Alpha.Vantrel"));
    EXPECT_EQ(ExportRecipe("Alpha", setup_directory().c_str(), 1, 1), 0);
    // Cleared before the read so that the check itself is not hit by the fault.
    vsys::clear_fault_plan();
    EXPECT_EQ(dir.read("Setup/Alpha.Vantrel"), "old");
}

TEST_F(ExportTest, RoundTripIntoAnotherWorkingDirectory)
{
    add_por(std::string("09:30:00\n") + std::string(420, '\x11'));
    ASSERT_EQ(ExportRecipe("Alpha", setup_directory().c_str(), 1, 0), 1);
    const std::string exported = dir.read("Setup/Alpha.Vantrel");
    // Kept in the same order as the names read back under number 4 below, because that comparison
    // pairs them by position.
    std::vector<std::string> originals;
    for (const char* f : {"0003LIMI.DBF", "0003TAGS.DBF", "0003NUMB.DBF", "00000003.POR", "00000003.INT"})
        originals.push_back(dir.read(f));

    // A second working directory with its own tables, where the import must build the process from
    // the file alone.
    vtest::TempDir other;
    connect(other.path());
    std::filesystem::create_directory(other.file("Setup"));
    name_process(0, "DEFAULT");
    // With processes 0 and 3 set up here, the import below makes the new process number 4.
    make_current(3, "Local");
    vtest::TempDir carry;
    // The file is carried in a third directory: the import reads it from there and stores the
    // process under the working directory.
    carry.write("Alpha.Vantrel", exported);
    ASSERT_EQ(ImportRecipe("Alpha", carry.path().c_str()), 1);
    EXPECT_EQ(recipe_num, 4);
    EXPECT_EQ(config_text(CFG_PROCESS_NAME, 4), "Alpha");
    EXPECT_EQ(config_text(CFG_SETTING, CFG_CURRENT_PROCESS), "4");
    int i = 0;
    for (const char* f : {"0004LIMI.DBF", "0004TAGS.DBF", "0004NUMB.DBF", "00000004.POR", "00000004.INT"})
        EXPECT_EQ(other.read(f), originals[i++]) << f;
    // The header row comes back under RUN_NUM -4, the negative of the new process number.
    EXPECT_EQ(rows("SELECT SYSTEM_ID, RECIPE, TRACE_ID, CASSETTE, NUM_WAF, RATE FROM VT_INFO WHERE RUN_NUM = -4"),
              "TOOL7|Etch main|TOOL7:2026/03/14 09:30:00|12|4|10");
    char name[33];
    EXPECT_STREQ(get_put_char(hdbc, TAG_CHANNEL_NAME, 1, TAGS_READ, name), "RF FWD");
    // Exported again, the file is the same byte for byte.
    ASSERT_EQ(ExportRecipe("Alpha", other.file("Setup").c_str(), 1, 0), 1);
    EXPECT_EQ(other.read("Setup/Alpha.Vantrel"), exported);
}

TEST_F(ExportTest, DamagedFilesAreRefusedWithoutChange)
{
    add_por(std::string("09:30:00\n") + std::string(100, '\x22'));
    ASSERT_EQ(ExportRecipe("Alpha", setup_directory().c_str(), 1, 0), 1);
    const std::string good = dir.read("Setup/Alpha.Vantrel");
    const std::size_t first = 4 + 4;  // the INST member is empty: ACTC's length comes next
    std::string negative = good;
    // 0xFFFFFFF0 read as a signed 32-bit length is -16; 0x7FFFFFF0 below is positive but lies far
    // past the end of the file.
    negative.replace(first, 4, le32(0xFFFFFFF0u));
    std::string huge = good;
    huge.replace(first, 4, le32(0x7FFFFFF0u));
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut inside a member", good.substr(0, 30)},
        {"cut inside a length", good.substr(0, 6)},
        {"cut inside the info block", good.substr(0, good.size() - 10)},
        {"negative length", negative},
        {"length beyond the end", huge},
        {"shorter than the version", "ab"},
    };
    // Every case starts from the same state, so none may leave behind a file, a CONFIG entry or a
    // changed process number.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("Setup/Broken.Vantrel", c.bytes);
        // Queues the answer for the error popup that the refusal shows.
        ui.answer(1);
        EXPECT_EQ(ImportRecipe("Broken", setup_directory().c_str()), -1);
        EXPECT_EQ(ui.popups().back().title, "Import Error");
        EXPECT_EQ(recipe_num, 3);
        EXPECT_FALSE(exists("0004NUMB.DBF"));
        EXPECT_FALSE(exists("00000004.POR"));
        // A CONFIG row with PARAM 1 and INDEX 4 would register process 4, so none may exist.
        EXPECT_EQ(rows("SELECT INDEX FROM CONFIG WHERE PARAM = 1 AND INDEX = 4"), "");
    }
}

TEST_F(ExportTest, ImportOfAFileThatCannotBeOpenedChangesNothing)
{
    ui.answer(1);
    // No Missing.Vantrel exists in the Setup folder.
    EXPECT_EQ(ImportRecipe("Missing", setup_directory().c_str()), -1);
    EXPECT_EQ(ui.popups().back().title, "Import Error");
    EXPECT_EQ(recipe_num, 3);
    EXPECT_EQ(rows("SELECT INDEX FROM CONFIG WHERE PARAM = 1 AND INDEX = 4"), "");
}

TEST_F(ExportTest, ImportOverAnExistingNameAsksFirst)
{
    ASSERT_EQ(ExportRecipe("Alpha", setup_directory().c_str(), 1, 0), 1);
    // Makes a process 4 named Beta current, so that importing Alpha meets the name of process 3.
    make_current(4, "Beta");
    // Answers no to the overwrite question; the import then stops with -1 and leaves Beta current.
    ui.answer_no();
    EXPECT_EQ(ImportRecipe("Alpha", setup_directory().c_str()), -1);
    EXPECT_EQ(ui.popups().back().text,
              "Import file already exist in Vantrel Setup directory.  Are you sure you want to write over existing setup?");
    EXPECT_EQ(recipe_num, 4);
    ui.answer_yes();
    // With yes, the file goes into the existing process 3, which becomes current.
    EXPECT_EQ(ImportRecipe("Alpha", setup_directory().c_str()), 1);
    EXPECT_EQ(recipe_num, 3);
}

// A table the other program on the folder is writing is not exported half written: past Pack's wait the export
// fails and the setup file from before stays.
TEST_F(ExportTest, ExportWaitsForTheOtherProgramsStatement)
{
    ASSERT_EQ(ExportRecipe("Alpha", setup_directory().c_str(), 1, 0), 1);
    const std::string before = dir.read("Setup/Alpha.Vantrel");
    // Changes process 3's limits table so that a later successful export differs from before,
    // which gives the final comparison its meaning.
    vtest::run(hdbc, "UPDATE 0003LIMI SET LCL = 1");
    // A second descriptor takes an exclusive lock on the table file, as the other program would,
    // without waiting.
    const int held = ::open(dir.file("0003LIMI.DBF").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(vsql::lock_table_file(held, vsql::LockKind::exclusive, 0.0));
    // Shortens the lock wait so the export gives up quickly. The waits are set to 3.0 again before
    // the descriptor closes, so the retry below runs with the longer wait.
    vsql::set_lock_waits(10.0, 0.2);
    EXPECT_EQ(ExportRecipe("Alpha", setup_directory().c_str(), 1, 0), 0);
    vsql::set_lock_waits(10.0, 3.0);
    ::close(held);
    // The failed export left the earlier file exactly as it was.
    EXPECT_EQ(dir.read("Setup/Alpha.Vantrel"), before);
    ASSERT_EQ(ExportRecipe("Alpha", setup_directory().c_str(), 1, 0), 1);
    // Once the lock is gone the export goes through, and it carries the changed table.
    EXPECT_NE(dir.read("Setup/Alpha.Vantrel"), before);
}

// The other program on the folder writing one of the process's tables: past Pack's wait the import is refused and
// told, and no table of the process is replaced, that one nor the others.
TEST_F(ExportTest, ImportOverATableTheOtherProgramIsWritingChangesNothing)
{
    ASSERT_EQ(ExportRecipe("Alpha", setup_directory().c_str(), 1, 0), 1);
    // Process 3's limits and tags are changed after the export, so a table replaced by the import
    // would differ from the bytes kept below.
    vtest::run(hdbc, "UPDATE 0003LIMI SET LCL = 1");
    char text[33] = "CHANGED";
    get_put_char(hdbc, TAG_CHANNEL_NAME, 1, TAGS_WRITE, text);
    make_current(4, "Beta");
    const std::string limits = table_bytes("LIMI"), tags = table_bytes("TAGS");
    // Only TAGS is held. LIMI is free, so its unchanged bytes show that the refusal covers every
    // table of the process.
    const int held = ::open(dir.file("0003TAGS.DBF").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(vsql::lock_table_file(held, vsql::LockKind::exclusive, 0.0));
    vsql::set_lock_waits(10.0, 0.2);
    // Yes to the overwrite question for Alpha, then 1 for the error popup.
    ui.answer_yes();
    ui.answer(1);
    EXPECT_EQ(ImportRecipe("Alpha", setup_directory().c_str()), -1);
    vsql::set_lock_waits(10.0, 3.0);
    ::close(held);
    EXPECT_EQ(ui.popups().back().title, "Import Error");
    EXPECT_NE(ui.popups().back().text.find("another program is writing the table"), std::string::npos)
        << ui.popups().back().text;
    EXPECT_EQ(table_bytes("LIMI"), limits);
    EXPECT_EQ(table_bytes("TAGS"), tags);
    EXPECT_EQ(recipe_num, 4);
}

TEST_F(ExportTest, ImportedNamesFollowTheSaveAsRules)
{
    // 33 characters, one more than the 32 the message allows.
    const std::string longName(33, 'n');
    // Any bytes serve as the content, because only the name's refusal is checked.
    dir.write("Setup/" + longName + ".Vantrel", dir.read("0003NUMB.DBF"));
    ui.answer(1);
    EXPECT_EQ(ImportRecipe(longName.c_str(), setup_directory().c_str()), -1);
    EXPECT_EQ(ui.popups().back().text, "File name exceeds 32 char.  Please try again.");
}

TEST_F(ExportTest, FileMenuImportStoresAndReexportsIntoSetup)
{
    // Exported into the top of the working directory, outside Setup, as a file picked from
    // elsewhere would be.
    ASSERT_EQ(ExportRecipe("Carried", dir.path().c_str(), 1, 0), 1);
    // Queues the path that the File > Import file dialog returns.
    ui.answer_path(file("Carried.Vantrel"));
    save_read(0, MENUBAR_FILE_IMPORT, nullptr, 0);
    EXPECT_EQ(recipe_num, 4);
    // The import stores a copy of the chosen file under Setup, the same byte for byte.
    EXPECT_EQ(dir.read("Setup/Carried.Vantrel"), dir.read("Carried.Vantrel"));
}

// Members that are no tables of their kind, and information blocks a header row cannot hold: each is refused
// with its reason before any file is replaced.
TEST_F(ExportTest, MembersThatAreNotTablesOfTheirKindAreRefusedWithoutChange)
{
    add_por(std::string("09:30:00\n") + std::string(100, '\x22'));
    ASSERT_EQ(ExportRecipe("Alpha", setup_directory().c_str(), 1, 0), 1);
    const std::string good = dir.read("Setup/Alpha.Vantrel");
    // Where each table member's bytes begin in the exported file.
    std::size_t at[5];
    // Walks the five table members: pos starts past the leading word, and each length is read and
    // skipped. With INST and ACTC empty, at[] starts 8, 12, 16, so LIMI's bytes begin at 16.
    for (std::size_t i = 0, pos = 4; i < 5; ++i) {
        std::uint32_t n = 0;
        std::memcpy(&n, good.data() + pos, 4);
        at[i] = pos + 4;
        pos += 4 + n;
    }
    const std::string limi = table_bytes("LIMI"), tags = table_bytes("TAGS"), numb = table_bytes("NUMB");
    const std::size_t limi_at = at[2], tags_at = at[3];
    // The information block is the last 184 bytes of the file.
    const std::size_t info_at = good.size() - 184;
    // Replaces the member whose bytes start at `at`, length word included, with the new bytes
    // under their own length. The rest of the file shifts but stays well formed.
    auto with_member = [&](std::size_t at, std::size_t old_size, const std::string& bytes) {
        return good.substr(0, at - 4) + member(bytes) + good.substr(at + old_size);
    };
    // Overwrites bytes inside the block in place, keeping the file's size.
    auto with_info = [&](std::size_t offset, const std::string& bytes) {
        std::string s = good;
        s.replace(info_at + offset, bytes.size(), bytes);
        return s;
    };
    // 120 bytes from a fixed formula: varied, and the same on every run.
    std::string random(120, '\0');
    for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 89 + 17) % 251);
    std::string short_count = limi;
    // In a dBase header, bytes 4 to 7 count the records; raising the low byte by 3 declares three
    // more records than follow.
    short_count[4] = static_cast<char>(short_count[4] + 3);  // more records declared than the file holds
    std::string bad_record_length = limi;
    // Byte 10 is the low byte of the dBase record length, so it no longer matches the fields the
    // header lists.
    bad_record_length[10] = static_cast<char>(bad_record_length[10] + 1);
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"random bytes for a table", with_member(limi_at, limi.size(), random), "LIMI member is not a dBase table"},
        {"a header only", with_member(limi_at, limi.size(), limi.substr(0, 40)), "LIMI member is not a dBase table"},
        {"records the file does not hold", with_member(limi_at, limi.size(), short_count), "LIMI member is not a dBase table"},
        {"a record length off its fields", with_member(limi_at, limi.size(), bad_record_length),
         "LIMI member is not a dBase table"},
        {"a NUMB table as TAGS", with_member(tags_at, tags.size(), numb), "TAGS member does not have the columns"},
        {"rate code -301", with_info(17 + 33 + 33 + 65 + 4 + 20, le32(static_cast<std::uint32_t>(-301))), "out of range"},
        {"rate code far beyond", with_info(17 + 33 + 33 + 65 + 4 + 20, le32(0x7FFFFFFF)), "out of range"},
        {"wafer count 5000", with_info(17 + 33 + 33 + 65 + 4 + 20 + 4, le32(5000)), "out of range"},
        {"completion 7", with_info(17 + 33 + 33 + 65, std::string("\x07\x00", 2)), "out of range"},
        {"a control character in the recipe", with_info(17, "A\x01"), "out of range"},
    };
    // Process 3's TAGS bytes, kept for the refusal over an existing process at the end.
    const std::string before_tags = dir.read("0003TAGS.DBF");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case uses the name Broken, which no process has, so a successful import would make
        // process 4.
        dir.write("Setup/Broken.Vantrel", c.bytes);
        ui.answer(1);
        EXPECT_EQ(ImportRecipe("Broken", setup_directory().c_str()), -1);
        EXPECT_EQ(ui.popups().back().title, "Import Error");
        EXPECT_NE(ui.popups().back().text.find(c.reason), std::string::npos) << ui.popups().back().text;
        EXPECT_NE(ui.popups().back().text.find("nothing was changed"), std::string::npos);
        EXPECT_EQ(recipe_num, 3);
        for (const char* f : {"0004LIMI.DBF", "0004TAGS.DBF", "0004NUMB.DBF", "00000004.POR", "00000004.INT"})
            EXPECT_FALSE(exists(f)) << f;
        EXPECT_EQ(rows("SELECT COUNT(*) FROM VT_INFO WHERE RUN_NUM = -4"), "0");
        EXPECT_EQ(rows("SELECT INDEX FROM CONFIG WHERE PARAM = 1 AND INDEX = 4"), "");
        std::size_t others = 0;
        // Files whose names start with a dot count as staged copies, and none may remain after a
        // refusal.
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename().string()[0] == '.') ++others;
        EXPECT_EQ(others, 0u) << "a staged file stayed behind";
    }
    // Over an existing process the same refusals leave its tables as they were.
    ui.answer_yes();
    ui.answer(1);
    // A NUMB table placed in the TAGS slot, imported over process 3.
    dir.write("Setup/Alpha.Vantrel", with_member(tags_at, tags.size(), numb));
    EXPECT_EQ(ImportRecipe("Alpha", setup_directory().c_str()), -1);
    EXPECT_EQ(dir.read("0003TAGS.DBF"), before_tags);
    // The file as exported still imports.
    dir.write("Setup/Whole.Vantrel", good);
    EXPECT_EQ(ImportRecipe("Whole", setup_directory().c_str()), 1);
    EXPECT_EQ(dir.read("0004LIMI.DBF"), limi);
}

// A failing disk while the members are staged or put in place: the import fails and the target keeps its files.
TEST_F(ExportTest, AFailingDiskDuringImportChangesNothing)
{
    ASSERT_EQ(ExportRecipe("Alpha", setup_directory().c_str(), 1, 0), 1);
    const std::string before = dir.read("0003LIMI.DBF");
    using vsys::FileFault;
    using vsys::FileOp;
    // File-system faults during the import: a full disk at once or after 300 bytes, and a failing
    // create, flush or close.
    const std::pair<const char*, FileFault> faults[] = {
        {"disk full at once", FileFault::disk_full_after(0)}, {"disk full after 300 bytes", FileFault::disk_full_after(300)},
        {"create", FileFault {FileOp::create}},          {"flush", FileFault {FileOp::flush}},
        {"close", FileFault {FileOp::close}},
    };
    for (const auto& [name, fault] : faults) {
        SCOPED_TRACE(name);
        // Yes to overwriting Alpha, then 1 for the error popup.
        ui.answer_yes();
        ui.answer(1);
        vsys::set_fault_plan(fault);
        EXPECT_EQ(ImportRecipe("Alpha", setup_directory().c_str()), -1);
        // Cleared before reading, so the comparison reads the file without the fault.
        vsys::clear_fault_plan();
        EXPECT_EQ(ui.popups().back().title, "Import Error");
        EXPECT_EQ(dir.read("0003LIMI.DBF"), before);
    }
}

// Import of a setup file as a new process (File > Import), with CONFIG (read first and written last) cut, held by the
// other program for part of the wait or past it, or not writable, or a process table of the new number not
// writable: the process is imported whole and current, or nothing is made (no table, no CONFIG entry, the program
// on its process), told once with the file and why.
TEST_F(ExportTest, ImportMakesTheWholeProcessOrNothing)
{
    namespace fs = std::filesystem;
    add_por(std::string("09:30:00\n") + std::string(40, '\x11'));
    ASSERT_EQ(ExportRecipe("Alpha", setup_directory().c_str(), 1, 0), 1);
    vtest::TempDir carry;
    // The file is named IMP3.Vantrel, so the import makes a process named IMP3.
    carry.write("IMP3.Vantrel", dir.read("Setup/Alpha.Vantrel"));
    using How = vtest::Trouble;
    struct Case {
        const char* label;
        const char* table;
        How how;
        const char* told;  // in the one message; "" when it is imported
        bool persists = false;  // the write fails from then on, CONFIG's put-back too: the process made stays
    };
    const Case cases[] = {
        {"CONFIG cut", "CONFIG.DBF", How::cut, "CONFIG"},
        {"CONFIG held, let go", "CONFIG.DBF", How::held_then_let_go, ""},
        {"CONFIG held past the wait", "CONFIG.DBF", How::held_past_the_wait, "CONFIG"},
        {"CONFIG not writable", "CONFIG", How::not_writable, "IMP3.Vantrel could not be imported"},
        {"the header row not writable", "VT_INFO", How::not_writable, "IMP3.Vantrel could not be imported"},
        {"CONFIG never writable again", "CONFIG", How::not_writable,
         "  CONFIG could not be put back: it may still make process \"IMP3\" (number 4) the current process.  Its "
         "files are kept; import the file again once CONFIG can be written.",
         true},
    };
    // Clears any header row at -4 so that the counts below start from zero.
    vtest::run(hdbc, "DELETE FROM VT_INFO WHERE RUN_NUM = -4");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Empties the status line so that only this case's success message can appear there.
        vui::ShowStatusLine("");
        const std::string path = file(c.table);
        // Kept in an optional so the trouble can be ended by reset before reconnecting, inside
        // each pass of the loop.
        std::optional<vtest::TableTrouble> trouble;
        trouble.emplace(c.how, path, c.table, c.persists);
        ASSERT_TRUE(trouble->ok());
        // Reconnects so the program opens its tables with the trouble in place.
        connect(dir.path());
        // Popups before this index belong to earlier cases.
        const std::size_t first = ui.popups().size();
        // A CONFIG that cannot be read is told before the file popup.
        if (!vtest::unusable(c.how)) ui.answer_path(carry.file("IMP3.Vantrel"));
        // A refusal shows one error popup, answered with 1.
        if (*c.told) ui.answer(1);
        save_read(0, MENUBAR_FILE_IMPORT, nullptr, 0);
        trouble->let_go();
        // Every case must report that the hold was let go while the import was still waiting.
        EXPECT_TRUE(trouble->let_go_in_wait());
        const std::string told =
            told_since(first, [](const vui::PopupInfo& p) { return p.title != "Please select a setup file..."; });
        // Ends the trouble and reconnects, so the checks read the folder as the program would
        // afterwards.
        trouble.reset();
        connect(dir.path());
        if (!*c.told) {
            EXPECT_EQ(told, "");
            expect_current_process(4, "IMP3");
            EXPECT_EQ(rows("SELECT LCL FROM 0004LIMI"), "90.500000000");
            EXPECT_EQ(rows("SELECT COUNT(*) FROM VT_INFO WHERE RUN_NUM = -4"), "1");
            EXPECT_EQ(vui::status_line(), "Process \"IMP3\" imported.");
            // Back to Alpha for the next case.
            ASSERT_TRUE(remove_process_files(4));
            fs::remove(file("Setup/IMP3.Vantrel"));
            vtest::run(hdbc, "DELETE FROM CONFIG WHERE PARAM = 1 AND INDEX = 4");
            make_current(3, "Alpha");
            continue;
        }
        expect_told_once(told, c.told);
        expect_current_process(3, "Alpha");
        // No process carries the name IMP3.
        EXPECT_EQ(process_number_by_name(hdbc, "IMP3", false), kNoProcess);
        // With CONFIG never writable again, its put-back fails too, so process 4's files stay for
        // the entry CONFIG may still hold.
        if (c.persists) {
            // What CONFIG may name is there whole.
            EXPECT_EQ(rows("SELECT LCL FROM 0004LIMI"), "90.500000000");
            ASSERT_TRUE(remove_process_files(4));
            fs::remove(file("Setup/IMP3.Vantrel"));
            continue;
        }
        // Otherwise nothing of process 4 remains: no table, no trace, no header row, no Setup copy
        // and no status message.
        for (const char* t : {"INST", "ACTC", "LIMI", "TAGS", "NUMB"})
            EXPECT_FALSE(exists(std::string("0004") + t + ".DBF")) << t;
        EXPECT_FALSE(exists("00000004.POR"));
        EXPECT_EQ(rows("SELECT COUNT(*) FROM VT_INFO WHERE RUN_NUM = -4"), "0");
        EXPECT_FALSE(exists("Setup/IMP3.Vantrel"));
        EXPECT_EQ(vui::status_line(), "");
    }
}
