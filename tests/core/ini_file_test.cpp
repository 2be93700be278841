// The INI file: reading and rewriting one key, where the file lives, and settling the working directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/ini_file.h"
#include "platform/sys/fault_plan.h"
#include "platform/sys/format.h"
#include "platform/ui/userint.h"
#include "tests/core/core_fixture.h"
#include "tests/support/file_op_name.h"
#include "tests/support/fault_sweep.h"

namespace {

// Ini runs on CoreTest, so VANTREL.INI lives in the fixture's program directory.
class Ini : public coretest::CoreTest {
protected:
    std::string read(const char* key, const char* section = "[VANTREL]")
    {
        // The buffer is filled with 'z' so any result comes from read_rite_ini. A first byte equal
        // to kIniMissing marks a key that was not found. A mode argument of 0 reads; write()
        // passes 1.
        char value[kIniValueSize];
        std::memset(value, 'z', sizeof value);
        read_rite_ini("VANTREL.INI", 0, section, key, value);
        if (static_cast<unsigned char>(value[0]) == kIniMissing) return "<missing>";
        return value;
    }
    void write(const char* key, const char* v, const char* section = "[VANTREL]")
    {
        char value[kIniValueSize];
        std::strcpy(value, v);
        read_rite_ini("VANTREL.INI", 1, section, key, value);
    }
    std::string file() { return program.read("VANTREL.INI"); }
    void file(const std::string& content) { program.write("VANTREL.INI", content); }
};

TEST_F(Ini, ReadingKeys)
{
    // The value is everything after the key's run of '=' and blanks. DIR therefore keeps its inner
    // '=' and blanks, "LEGEND_WIDTH==  120" reads 120, and a key line with no '=' reads as empty.
    file("; settings\r\n"
         "[OTHER]\r\n"
         "ARCHIVE = /elsewhere\r\n"
         "\r\n"
         "[VANTREL]\r\n"
         "  ; DIR = /commented\r\n"
         "DIR = /data/with blanks=and equals\r\n"
         " ARCHIVE = /indented\r\n"
         "LEGEND_WIDTH==  120\r\n"
         "EMPTY\r\n"
         "\r\n"
         "LEGEND_VISIBLE = 1\r\n");
    struct Case {
        const char* key;
        const char* expected;
    };
    // The section ends at its first blank line, so LEGEND_VISIBLE after it is not found. A line
    // starting with blanks does not match, so the indented ARCHIVE is missing. Lookup is
    // case-sensitive, as "dir" shows.
    const Case cases[] = {
        {"DIR", "/data/with blanks=and equals"},
        {"ARCHIVE", "<missing>"},  // only in another section, or indented
        {"LEGEND_WIDTH", "120"},
        {"EMPTY", ""},
        {"LEGEND_VISIBLE", "<missing>"},  // after the blank line that ended the section
        {"dir", "<missing>"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.key), c.expected) << c.key;
}

TEST_F(Ini, NoFileGetsTheSectionAndTheKey)
{
    EXPECT_EQ(read("DIR"), "<missing>");
    // Without a file, the write creates one holding a blank line, the section header and "KEY =
    // value", each ended by "\n".
    write("DIR", "/srv/vantrel");
    EXPECT_EQ(file(), "\n[VANTREL]\nDIR = /srv/vantrel\n");
    EXPECT_EQ(read("DIR"), "/srv/vantrel");
}

TEST_F(Ini, WritesGoToTheRightPlace)
{
    struct Case {
        std::string before;
        const char* key;
        const char* value;
        std::string after;
    };
    // With CR LF lines, the replaced line is written with "\n", while untouched lines keep their
    // "\r\n".
    const Case cases[] = {
        // Added to its section before the blank line that ends it.
        {"[OTHER]\nARCHIVE = x\n\n[VANTREL]\nDIR = /d\n\n[LAST]\nA = 1\n", "ARCHIVE", "NA",
         "[OTHER]\nARCHIVE = x\n\n[VANTREL]\nDIR = /d\nARCHIVE = NA\n\n[LAST]\nA = 1\n"},
        // ... or before the next header.
        {"[VANTREL]\nDIR = /d\n[LAST]\n", "ARCHIVE", "NA", "[VANTREL]\nDIR = /d\nARCHIVE = NA\n[LAST]\n"},
        // A section at the end without the key: appended at the end, also after a last line without line end.
        {"[VANTREL]\nDIR = /d", "LEGEND_WIDTH", "90", "[VANTREL]\nDIR = /d\nLEGEND_WIDTH = 90\n"},
        // Replaced in place; comments naming the key are copied unchanged; CR LF lines stay.
        {"[VANTREL]\r\n; DIR = old\r\nDIR=/old\r\nX = 1\r\n", "DIR", "/new", "[VANTREL]\r\n; DIR = old\r\nDIR = /new\nX = 1\r\n"},
        // A file without the section.
        {"[OTHER]\nA = 1\n", "DIR", "/d", "[OTHER]\nA = 1\n\n[VANTREL]\nDIR = /d\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        file(c.before);
        write(c.key, c.value);
        EXPECT_EQ(file(), c.after);
        EXPECT_EQ(read(c.key), c.value);
    }
    // Writes go through TEMP.INI in the program directory, which must not remain after any of the
    // cases.
    EXPECT_FALSE(vsys::file_exists(program.file("TEMP.INI")));
}

// A disk that fails while a key is written: the user is told and the INI file keeps what it had.
TEST_F(Ini, AKeyThatCannotBeWrittenLeavesTheFileAsItWas)
{
    const std::string before = "[VANTREL]\nDIR = /d\n";
    // Each kind of operation is swept separately, with faults on the nth write, flush or seek of
    // VANTREL.INI.
    for (vsys::FileOp op : {vsys::FileOp::write, vsys::FileOp::flush, vsys::FileOp::seek}) {
        const int struck = vtest::sweep_file_op(op, [&](int nth, bool& hit) {
            file(before);
            const std::size_t shown = ui.popups().size();
            // If no error comes, the queued answer is used up below by a dummy popup, so it cannot
            // answer a later round's popup.
            ui.answer(1);  // for the error, should one come
            {
                vsys::FaultPlanScope plan({op, nth, false, "VANTREL.INI"});
                write("ARCHIVE", "NA");
                hit = vsys::fault_plan_strikes() > 0;
            }
            // No temporary is left beside the file, whatever happened.
            for (const auto& e : std::filesystem::directory_iterator(program.path()))
                EXPECT_NE(e.path().filename().string().rfind(".VANTREL.INI", 0), 0u) << e.path();
            if (!hit) {
                EXPECT_EQ(ui.popups().size(), shown);
                EXPECT_EQ(file(), before + "ARCHIVE = NA\n");
                MessagePopup("", "(the answer no error used)");
                return;
            }
            // A struck write gives exactly one popup, titled with the TEMP.INI path, and the file
            // keeps its old text.
            ASSERT_EQ(ui.popups().size(), shown + 1);
            EXPECT_EQ(ui.popups().back().title, program.file("TEMP.INI"));
            EXPECT_EQ(ui.popups().back().text, "Unable to open INI file.");
            EXPECT_EQ(file(), before);
        });
        // The writer writes and flushes, and never seeks.
        EXPECT_EQ(struck > 0, op != vsys::FileOp::seek);
    }
}

TEST_F(Ini, LongLinesAreReadInBoundedPieces)
{
    // The line of 600 'a's is longer than one read takes. The value comes back cut to at most 323
    // characters, and the rest of that line is not taken for a new line, so ARCHIVE after it is
    // still found.
    file("[VANTREL]\nDIR = " + std::string(600, 'a') + "\nARCHIVE = NA\n");
    std::string dir = read("DIR");
    EXPECT_LE(dir.size(), 323u);
    EXPECT_EQ(dir, std::string(dir.size(), 'a'));
    EXPECT_EQ(read("ARCHIVE"), "NA");
}

TEST_F(Ini, UnwritableProgramDirectoryKeepsTheIniInTheConfigDirectory)
{
    vtest::TempDir config;
    // XDG_CONFIG_HOME is saved and restored at the end, because setenv changes it for the whole
    // process.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    vsys::set_project_dir_override("/nonexistent/vantrel-program");
    // With the program directory unreachable, the INI directory is $XDG_CONFIG_HOME/vantrel, and
    // the write creates the file there with its section.
    EXPECT_EQ(ini_directory(), config.path() + "/vantrel");
    write("DIR", "/srv/x");
    EXPECT_EQ(config.read("vantrel/VANTREL.INI"), "\n[VANTREL]\nDIR = /srv/x\n");
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    // Restoring the program directory override makes ini_directory return to it.
    vsys::set_project_dir_override(program.path());
    EXPECT_EQ(ini_directory(), program.path());
}

TEST_F(Ini, WorkingDirectoryIsCreatedFromTheRootAndEntered)
{
    vtest::TempDir keep_cwd(true);  // restores the current directory afterwards
    const std::string target = dir.path() + "/plant/line 2/tool";
    write("DIR", target.c_str());
    std::string path = "old";
    // get_working_directory returns 1 and puts the path in its argument. It creates SC_DATA and
    // Setup under the path and makes it the current directory; keep_cwd restores the old one
    // afterwards.
    EXPECT_EQ(get_working_directory(&path), 1);
    EXPECT_EQ(path, target);
    EXPECT_TRUE(vsys::directory_exists(target + "/SC_DATA"));
    EXPECT_TRUE(vsys::directory_exists(target + "/Setup"));
    EXPECT_EQ(std::filesystem::current_path().string(), target);
}

TEST_F(Ini, MissingDirIsTheProgramDirectory)
{
    vtest::TempDir keep_cwd(true);
    std::string path;
    // Without a DIR key the program directory is used, and it is written back to the file as DIR.
    EXPECT_EQ(get_working_directory(&path), 1);
    EXPECT_EQ(path, program.path());
    EXPECT_EQ(read("DIR"), program.path());
    EXPECT_TRUE(vsys::directory_exists(program.file("SC_DATA")));
}

TEST_F(Ini, InvalidWorkingDirectoriesStopTheStart)
{
    vtest::TempDir keep_cwd(true);
    program.write("blocker", "a file where a directory should be");
    struct Case {
        std::string dir;
        const char* message;
    };
    // Drive-letter, UNC and relative paths are refused as invalid. A path under a regular file
    // passes that check but cannot be created.
    const Case cases[] = {
        {"C:\\VANTREL\\DATA", "Invalid working directory."},
        {"\\\\server\\share", "Invalid working directory."},
        {"relative/dir", "Invalid working directory."},
        {program.file("blocker") + "/sub", "Could not create working directory."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        write("DIR", c.dir.c_str());
        ui.answer(1);
        std::string path = "x";
        // On failure the result is 0, the path is emptied, and a Fatal Error popup gives the
        // reason.
        EXPECT_EQ(get_working_directory(&path), 0);
        EXPECT_EQ(path, "");
        ASSERT_FALSE(ui.popups().empty());
        EXPECT_EQ(ui.popups().back().title, "Fatal Error");
        EXPECT_EQ(ui.popups().back().text, c.message);
    }
    // An empty value too.
    file("[VANTREL]\nDIR =\n");
    ui.answer(1);
    std::string path;
    EXPECT_EQ(get_working_directory(&path), 0);
    EXPECT_EQ(ui.popups().back().text, "Invalid working directory.");
}

}  // namespace
