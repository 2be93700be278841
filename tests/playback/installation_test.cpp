// No save, export or copy dialog takes a place among the installation's own files, with a separate working directory and with the program's own.
#include "tests/playback/playback_fixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "panels/pop.h"
#include "panels/s_chart.h"
#include "panels/sc_sel.h"
#include "spc/compare_results.h"

namespace {

namespace fs = std::filesystem;
using pbtest::PlaybackTest;

constexpr const char* kRefused = "Choose a place in the working or archive directory, outside the program's own files.";

class InstallationTest : public PlaybackTest {
protected:
    // The programs work in their working directory: a name typed without a folder lands there.
    void SetUp() override
    {
        PlaybackTest::SetUp();
        started_in_ = fs::current_path();
        fs::current_path(dir.path());
    }
    void TearDown() override
    {
        fs::current_path(started_in_);
        PlaybackTest::TearDown();
    }
    // What the build puts beside the programs, in `where`; the board images and panels are there already
    // when `where` is the fixture's program directory.
    void install_into(const vtest::TempDir& into)
    {
        const std::string where = into.path();
        const auto skip = fs::copy_options::skip_existing | fs::copy_options::recursive;
        fs::create_directories(where + "/web");
        into.write("web/index.html", "<!doctype html><title>Vantrel</title>\n");
        into.write("web/app.js", "// the page\n");
        if (where != program.path()) {
            fs::copy(program.file("panels"), where + "/panels", skip);
            for (const char* f : {"qlx4usb.hex", "qlx4hiusb.hex", "cal_read.hex", "default.scenario"})
                fs::copy_file(program.file(f), where + "/" + f);
        }
        into.write("VANTREL.INI", "\n[VANTREL]\nLEGEND_WIDTH = 120\n");
        into.write("Vantrel", "\x7f" "ELF program");
        ::chmod((where + "/Vantrel").c_str(), 0755);
    }
    // The installation's files in `where` with their content.
    static std::map<std::string, std::string> installation(const std::string& where)
    {
        std::map<std::string, std::string> files;
        for (const char* folder : {"/web", "/panels"})
            for (const auto& e : fs::recursive_directory_iterator(where + folder))
                if (e.is_regular_file()) files[e.path().string()] = vtest::file_bytes(e.path().string());
        for (const char* f : {"/qlx4usb.hex", "/qlx4hiusb.hex", "/cal_read.hex", "/default.scenario", "/VANTREL.INI",
                              "/Vantrel"})
            files[where + f] = vtest::file_bytes(where + f);
        return files;
    }
    // Opens a dialog with `act`, answers its file or directory popup with `typed` as the page does (through
    // the popup's own check) and cancels it when the answer was refused. The refusal's text, "" when taken.
    std::string answer_through_popup(const std::function<void()>& act, const std::string& typed)
    {
        std::string why = "(no popup)";
        ui.hold_next_popup();
        ui.after_pumps(1, [&] {
            const bool taken = ui.answer_open(vui::PopupAnswer{1, typed, false});
            why = taken ? std::string() : ui.open_popup_refusal();
            if (!taken) ui.answer_open(vui::PopupAnswer{2, "", true});
        });
        act();
        return why;
    }
    // The run list stays open after its file popup was cancelled, as does the text window: closed as a user does.
    void close_what_stays_open()
    {
        if (const int list = ui.find_panel("SC_SEL")) {
            ASSERT_TRUE(ui.press(list, SC_SEL_CANCEL));
        }
        if (const int text = ui.find_panel("POP")) DiscardPanel(text);
    }
    // The save, export and copy dialogs, each opened as the operator does.
    struct Dialog {
        const char* label;
        std::function<void()> open;
        const char* only_type = "";  // the one extension the popup takes, or any
    };
    std::vector<Dialog> dialogs()
    {
        return {
            {"the strip chart printed", [this] { ASSERT_TRUE(ui.press(sc_handle, SCHART_PRINT)); }, ".pdf"},
            {"export of the process", [this] { ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_FILE_EXPORT)); },
             ".Vantrel"},
            {"the text window saved",
             [this] {
                 const int popup = load_text_popup(0);
                 ASSERT_GT(popup, 0);
                 InsertListItem(popup, POP_LINES, -1, "POR mean - TEST mean PASS", 0);
                 InstallPopup(popup);
                 ASSERT_TRUE(ui.pick(GetPanelMenuBar(popup), POPMENU_FILE_SAVE));
                 DiscardPanel(popup);
             }},
            {"a run played to text",
             [this] {
                 const int panel = open_selection();
                 ASSERT_NO_FATAL_FAILURE(destination(panel, "Text File (traces only)"));
                 ASSERT_TRUE(ui.check(panel, SC_SEL_RUNS, 0));
                 ASSERT_TRUE(ui.press(panel, SC_SEL_OK));
             }},
            {"runs copied",
             [this] {
                 ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_FILE_COPY_TRACES_AND_SPC_DATA_TO));
                 const int panel = ui.find_panel("SC_SEL");
                 ASSERT_GT(panel, 0);
                 ASSERT_TRUE(ui.check(panel, SC_SEL_RUNS, 0));
                 ASSERT_TRUE(ui.press(panel, SC_SEL_OK));
             }},
            {"the colours saved", [this] { ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CONFIGURE_COLORS_SAVE_COLORS)); },
             ".color"},
        };
    }
    // Every dialog aimed at every kind of installation file of `installed` is refused and changes nothing there.
    // A popup that takes one type only refuses the installation's own names by their type, and a name of
    // its type in the installation's folders by the place.
    void expect_installation_refused(const std::string& installed)
    {
        const auto before = installation(installed);
        const std::string files[] = {"web/index.html", "qlx4usb.hex", "panels/sc_sel.uir",
                                     "VANTREL.INI",    "Vantrel",     "web/new/report.txt",
                                     "web/new",        "WEB/INDEX.HTML"};
        for (const Dialog& d : dialogs()) {
            std::vector<std::string> targets;
            for (const std::string& f : files) targets.push_back(installed + "/" + f);
            if (*d.only_type) {
                for (const std::string& f : files) EXPECT_NE(answer_through_popup(d.open, installed + "/" + f), "") << d.label;
                targets = {installed + "/web/index" + d.only_type, installed + "/web/new/report" + d.only_type,
                           installed + "/panels/sc_sel" + d.only_type};
            }
            for (const std::string& target : targets) {
                SCOPED_TRACE(std::string(d.label) + " to " + target);
                EXPECT_EQ(answer_through_popup(d.open, target), kRefused);
                close_what_stays_open();
            }
        }
        EXPECT_EQ(installation(installed), before);
        EXPECT_FALSE(fs::exists(installed + "/web/new"));
        EXPECT_FALSE(fs::exists(installed + "/WEB"));
    }

    fs::path started_in_;
};

}  // namespace

// The demo's case: the program directory is read (documents, help) but is no place to write at all.
TEST_F(InstallationTest, WithASeparateWorkingDirectoryNothingIsWrittenInTheProgramDirectory)
{
    record_two_wafer_run();
    install_into(program);
    expect_installation_refused(program.path());
    // Not even a new file beside the installation's.
    EXPECT_EQ(answer_through_popup(dialogs()[2].open, program.file("RESULTS.TXT")), kRefused);
    EXPECT_FALSE(fs::exists(program.file("RESULTS.TXT")));
}

// An INI without DIR: the working directory is the program directory. Its data stays writable, the installation not.
TEST_F(InstallationTest, WithTheProgramDirectoryAsWorkingDirectoryOnlyTheDataIsWritable)
{
    record_two_wafer_run();
    install_into(dir);
    vsys::set_project_dir_override(dir.path());
    expect_installation_refused(dir.path());
    EXPECT_EQ(answer_through_popup(dialogs()[2].open, dir.file("RESULTS.TXT")), "");
    EXPECT_TRUE(fs::exists(dir.file("RESULTS.TXT")));
}
