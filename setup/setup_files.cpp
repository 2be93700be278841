// The File-menu commands of process setups, the save with question, Save As, delete and the copy of a process's file set.
#include "setup/setup_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "core/config_store.h"
#include "core/db_statement.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/run_lookup.h"
#include "core/run_table.h"
#include "core/table_roles.h"
#include "core/trace_file.h"
#include "core/text_utils.h"
#include "panels/s_chart.h"
#include "platform/sql/table_copy.h"
#include "platform/sys/confine.h"
#include "platform/sys/dir_handle.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "platform/ui/status_line.h"
#include "platform/ui/userint.h"
#include "setup/export_file.h"
#include "setup/process_backup.h"
#include "setup/setup_paths.h"

namespace {

constexpr const char* kWriteProtected =
    "This process is write protected.  Please select \"Save As...\" from the \"File menu.\"";
constexpr const char* kTooMany =
    "Maximum number of processes exceeded.  You must delete another process before you can save a new one.";

// The stored name of a process; nothing when CONFIG could not be read (told), never a placeholder for it.
std::optional<std::string> process_name(int number)
{
    char text[33];
    if (!read_config(CFG_PROCESS_NAME, number, text)) return std::nullopt;
    return std::string(text);
}

// The name a file popup suggests for the current process: none when it could not be read.
std::string setup_file_suggestion()
{
    const std::optional<std::string> name = process_name(recipe_num);
    return name ? *name + ".Vantrel" : "";
}

void make_current(int number, const std::string& name)
{
    char text[33];
    recipe_num = number;
    copy_text(text, name);
    get_put_char(hdbc, CFG_PROCESS_NAME, number, CONFIG_WRITE, text);
    vsys::format_into(text, sizeof text, "%d", number);
    get_put_char(hdbc, CFG_SETTING, CFG_CURRENT_PROCESS, CONFIG_WRITE, text);
}

void default_cursor() { SetMouseCursor(VAL_DEFAULT_CURSOR); }

// Whether each stored table of a process can be read now (its turn taken); false when one cannot (told once).
bool process_tables_readable(int number)
{
    for (const char* table : kProcessTables) {
        if (!vsys::file_exists(existing_table_file(vt_dir, number, table))) continue;
        DbStatement s(hdbc, vsys::strprintf("SELECT * FROM %.4d%s", number, table));
        if (!s.ok() || DBFetchNext(s.handle()) < 0) {
            ShowError();
            return false;
        }
    }
    return true;
}



// Whether the last save wrote the setup file (-1: nothing was saved), and the name it saved under ("" when the name
// could not be read).
int last_save_written = -1;
std::string last_save_name;

// A command that ends without a popup still says how it ended, in the status line.
void say(const std::string& text) { vui::ShowStatusLine(text); }

void open_setup()
{
    saveAllAndExport(0);
    std::string spec = setup_file_suggestion();
    std::string chosen;
    int r = FileSelectPopup(setup_directory().c_str(), spec.c_str(), "*.Vantrel", "Please select a setup file...",
                            VAL_SELECT_BUTTON, 1, 1, 1, 0, &chosen);
    if (r != VAL_EXISTING_FILE_SELECTED) return;
    std::string dir, name;
    StripNameAndPathFromFullname(chosen, &dir, &name);
    int n = getExistingRecipeNumber(hdbc, name.c_str());
    if (n == kProcessUnread) return;
    if (n > 0) {
        // Its setup is read before CONFIG names it: one that cannot be read (told) changes nothing.
        if (!switch_to_process(n)) return;
        make_current(n, name);
        if (!LoadSetup()) return;
        say(vsys::strprintf("Process \"%s\" opened.", name.c_str()));
    } else if (ImportRecipe(name.c_str(), dir.c_str()) == 1) {
        say(vsys::strprintf("Process \"%s\" opened.", name.c_str()));
    }
}

// A file "<name>.Vantrel" directly in the Setup folder.
bool is_setup_file(const std::string& folder, const std::string& path)
{
    const std::string extension = ".vantrel";
    if (path.size() <= extension.size()) return false;
    std::string tail = path.substr(path.size() - extension.size());
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string dir = folder;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return tail == extension && same_file(dir, setup_directory());
}

// Removed through a handle of the folder as it was checked: a link swapped in for the folder
// while the user confirmed leads nowhere else (a link in place of the file goes, not what it names).
vsys::Result delete_in_checked_folder(const std::string& folder, const std::string& path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    vsys::DirHandle dir(vsys::open_confined_directory(folder, vsys::Access::write));
    if (!dir || ::unlinkat(dir.fd(), name.c_str(), 0) != 0)
        return vsys::Result::failure(vsys::strprintf("cannot delete \"%s\": %s", path.c_str(), std::strerror(errno)));
    return vsys::Result::success();
}

// Nothing is deleted without the user's yes.
bool confirm_delete(const std::string& name)
{
    return ConfirmPopup("Delete", vsys::strprintf("Are you sure you want to delete the process setup \"%s\"?",
                                                  name.c_str())
                                      .c_str()) == 1;
}

// False when the loaded process was chosen: that refusal leaves the cursor as it is.
bool delete_setup()
{
    saveAllAndExport(0);
    char text[33] = "";
    get_put_char(hdbc, 0, 0, EXPORT_PROCESSES, text);
    std::string chosen;
    int r = FileSelectPopup(setup_directory().c_str(), "", "*.Vantrel", "Please Select Setup to Delete...",
                            VAL_SELECT_BUTTON, 1, 1, 1, 0, &chosen);
    if (r != VAL_EXISTING_FILE_SELECTED) return true;
    std::string folder, name;
    StripNameAndPathFromFullname(chosen, &folder, &name);
    // Only a setup file of the Setup folder is ever deleted, whatever the dialog let through.
    if (!is_setup_file(folder, chosen)) {
        MessagePopup("Delete Error", "Only process setups (*.Vantrel) in the Setup folder can be deleted.");
        return true;
    }
    // Without the loaded process's name there is no telling whether it was chosen: nothing is deleted (told).
    const std::optional<std::string> loaded = process_name(recipe_num);
    if (!loaded) return true;
    std::string current = *loaded;
    if (current == "Not Found" || current == "Default") current.clear();
    if (current == name) {
        MessagePopup("Delete Error", "Cannot delete the currently loaded process.");
        return false;
    }
    int n = getExistingRecipeNumber(hdbc, name.c_str());
    if (n == kProcessUnread) return true;
    if (n != -1 && (n < 3 || n > 9000)) {
        MessagePopup("Delete Error", "This process is write protected and cannot be deleted.");
        return true;
    }
    if (!confirm_delete(name)) return true;
    if (vsys::Result gone = delete_in_checked_folder(folder, chosen); !gone) {
        MessagePopup("Delete Error", gone.error.c_str());
        return true;
    }
    if (n == -1) return true;
    get_put_char(hdbc, CFG_PROCESS_NAME, n, CONFIG_DELETE, text);
    vsys::Result all = vsys::Result::success();
    auto remove = [&all](const std::string& path) {
        if (vsys::Result r = vsys::delete_file_if_present(path); !r && all) all = r;
    };
    for (const char* table : {"INST", "ACTC", "LIMI", "NUMB", "TAGS"}) remove(existing_table_file(vt_dir, n, table));
    remove(por_trace_path(vt_dir, n));
    remove(interval_path(vt_dir, n));
    if (!all) MessagePopup("Delete Error", all.error.c_str());
    return true;
}

void import_setup()
{
    saveAllAndExport(0);
    // CONFIG that cannot be read (told once) stops the import before the file is asked for: it is read again to
    // number the process.
    const std::optional<std::string> current = process_name(recipe_num);
    if (!current) return;
    std::string spec = *current + ".Vantrel";
    std::string chosen;
    int r = FileSelectPopup(vt_dir.c_str(), spec.c_str(), "*.Vantrel", "Please select a setup file...",
                            VAL_SELECT_BUTTON, 0, 1, 1, 0, &chosen);
    if (r != VAL_EXISTING_FILE_SELECTED) return;
    std::string dir, name;
    StripNameAndPathFromFullname(chosen, &dir, &name);
    if (ImportRecipe(name.c_str(), dir.c_str()) == 1) {
        // The process is imported and current either way; a setup file that could not be written is said, with why.
        const vsys::Result kept = export_setup_file(name.c_str(), setup_directory().c_str(), 1, 0);
        say(kept ? vsys::strprintf("Process \"%s\" imported.", name.c_str())
                 : vsys::strprintf("Process \"%s\" imported; its setup file could not be written: %s", name.c_str(),
                                   kept.error.c_str()));
    }
}

void export_setup()
{
    saveAllAndExport(0);
    std::string spec = setup_file_suggestion();
    std::string chosen;
    int r = FileSelectPopup(vt_dir.c_str(), spec.c_str(), "*.Vantrel", "Export setup as...", VAL_SAVE_BUTTON, 0, 1,
                            1, 1, &chosen);
    if (r != VAL_EXISTING_FILE_SELECTED && r != VAL_NEW_FILE_SELECTED) return;
    std::string dir, name;
    StripNameAndPathFromFullname(chosen, &dir, &name);
    if (ExportRecipe(name.c_str(), dir.c_str(), 1, 0) == 1)
        say(vsys::strprintf("Process exported to %s.", chosen.c_str()));
    else
        say(vsys::strprintf("The process could not be exported to %s.", chosen.c_str()));
}

void say_saved()
{
    if (last_save_written < 0 || last_save_name.empty()) return;
    const char* name = last_save_name.c_str();
    say(last_save_written ? vsys::strprintf("Process \"%s\" saved.", name)
                          : vsys::strprintf("Process \"%s\" could not be saved.", name));
}

void toggle_record(int menuBar)
{
    int checked = 0;
    GetMenuBarAttribute(menuBar, MENUBAR_FILE_RECORD_DATA, ATTR_CHECKED, &checked);
    SetMenuBarAttribute(menuBar, MENUBAR_FILE_RECORD_DATA, ATTR_CHECKED, checked ? 0 : 1);
}

}  // namespace

bool process_name_acceptable(const std::string& name)
{
    if (name.size() > 32) {
        MessagePopup("Save Error", "File name exceeds 32 char.  Please try again.");
        return false;
    }
    if (name.empty()) {
        MessagePopup("Save Error", "Invalid file name.  Please try again.");
        return false;
    }
    return true;
}

void save_read(int menuBar, int item, void*, int)
{
    switch (item) {
    case MENUBAR_FILE_OPEN: open_setup(); break;
    case MENUBAR_FILE_SAVE:
        last_save_written = -1;
        saveAllAndExport(1);
        say_saved();
        return;
    case MENUBAR_FILE_SAVE_AS: SaveSetupAs(); break;
    case MENUBAR_FILE_DELETE:
        if (!delete_setup()) return;
        break;
    case MENUBAR_FILE_IMPORT: import_setup(); break;
    case MENUBAR_FILE_EXPORT: export_setup(); break;
    case MENUBAR_FILE_RECORD_DATA: toggle_record(menuBar); break;
    default: break;
    }
    default_cursor();
}

bool saveAllAndExport(char force)
{
    if (recipe_num >= 0 && recipe_num <= 2) {
        MessagePopup("Save Error", kWriteProtected);
        return true;
    }
    bool saved = true;
    if ((Flags & FLAG_PENDING_CHANGES) || force) {
        bool yes = force || ConfirmPopup("", "Changes are pending.  Do you want to save changes?") == 1;
        // The setup file is named after the process: without its name (told) nothing is saved.
        const std::optional<std::string> name = yes ? process_name(recipe_num) : std::nullopt;
        last_save_name = name.value_or("");
        if (yes && !name) {
            last_save_written = 0;
            return false;
        }
        if (yes) {
            std::string failed;
            {
                SqlErrorCapture errors;
                get_put_number(0, 0, SAVE_CHANNEL_GROUP, 0.0);
                get_put_number(0, 0, SAVE_STEP_GROUP, 0.0);
                get_put_number(0, 0, SAVE_TIMER_GROUP, 0.0);
                if (errors.any()) failed = errors.first();
            }
            if (!failed.empty()) {
                // Told once; the changes stay pending and nothing is said to be saved.
                ShowErrorText(failed);
                last_save_written = 0;
                saved = false;
            } else {
                last_save_written = ExportRecipe(name->c_str(), setup_directory().c_str(), 1, 0);
                Flags &= static_cast<std::uint8_t>(~FLAG_PENDING_CHANGES);
                show_main_title();
            }
        }
    }
    return saved;
}

void SaveSetupAs()
{
    // CONFIG that cannot be read (told) stops Save As before anything is asked or made.
    const std::optional<std::string> current = process_name(recipe_num);
    if (!current) return;
    std::string name = *current;
    const std::string dir = setup_directory();
    int n = -1;
    for (;;) {
        std::string spec = name + ".Vantrel";
        std::string chosen;
        int r = FileSelectPopup(dir.c_str(), spec.c_str(), "*.Vantrel", "Save Setup As...", VAL_SAVE_BUTTON, 1, 1, 1,
                                0, &chosen);
        if (r != VAL_EXISTING_FILE_SELECTED && r != VAL_NEW_FILE_SELECTED) return;
        StripNameAndPathFromFullname(chosen, nullptr, &name);
        if (!process_name_acceptable(name)) continue;
        n = getRecipeNumber(hdbc, name.c_str());
        break;
    }
    if (n == -1) return;
    const int existing = getExistingRecipeNumber(hdbc, name.c_str());
    if (existing == kProcessUnread) return;
    const bool made = existing == -1;
    const int before = recipe_num;
    // Every table of the process is read before the first write: one that cannot be read (told) changes nothing.
    if (!process_tables_readable(before)) return;
    // What the save may change of the process (nothing yet of one it makes, but its setup file) is kept aside first
    // and put back when a later step fails: all of it is saved, or nothing.
    ProcessBackup kept(vt_dir, n, export_file(dir, name));
    if (const vsys::Result aside = kept.keep(); !aside) {
        MessagePopup("Save Error", vsys::strprintf("Process \"%s\" could not be saved: %s.  Nothing was changed.",
                                                  name.c_str(), reason_in_sentence(aside.error).c_str())
                                       .c_str());
        return;
    }
    const auto not_saved = [&](const std::string& why, const ConfigLeft& config) {
        std::string text =
            vsys::strprintf("Process \"%s\" could not be saved: %s.", name.c_str(), reason_in_sentence(why).c_str());
        recipe_num = before;
        if (made && config) {
            // CONFIG may still name the process: its files stay, so that what CONFIG names is there.
            text += config_left_text(config, name, n, why) +
                    "  Its files are kept; Save As again once CONFIG can be written.";
        } else {
            const vsys::Result back = kept.put_back();
            if (back && !config) {
                text += "  Nothing was changed.";
            } else {
                text += back ? vsys::strprintf("  Process \"%s\" was put back as it was.", name.c_str())
                             : vsys::strprintf("  Not all of process \"%s\" could be put back as it was: %s.",
                                               name.c_str(), back.error.c_str());
                text += config_left_text(config, name, n, why);
                text += config ? "  Save As again once CONFIG can be written." : "  Save As again to save it whole.";
            }
        }
        MessagePopup("Save Error", text.c_str());
    };
    vsys::Result copied = vsys::Result::success();
    {
        SqlErrorCapture errors;
        copied = copy_process(hdbc, hdbc, before, vt_dir, n, vt_dir);
        if (copied && errors.any()) copied = vsys::Result::failure(errors.first());
    }
    if (!copied) return not_saved(vsys::named_paths(copied.error), {});
    std::string failed;
    {
        SqlErrorCapture errors;
        recipe_num = n;
        get_put_number(0, 0, SAVE_CHANNEL_GROUP, 0.0);
        get_put_number(0, 0, SAVE_STEP_GROUP, 0.0);
        get_put_number(0, 0, SAVE_TIMER_GROUP, 0.0);
        if (errors.any()) failed = errors.first();
    }
    if (!failed.empty()) return not_saved(failed, {});
    if (const vsys::Result exported = export_setup_file(name.c_str(), dir.c_str(), 1, 0); !exported)
        return not_saved(exported.error, {});
    // CONFIG names the process and makes it current last: a process it does not name as current is not saved as it.
    // Before it, the save is marked as come to its end: a kill from here on leaves the process wholly new, only
    // CONFIG perhaps not naming it yet, and a start keeps it; a kill before is undone at the start.
    if (const vsys::Result done = kept.mark_done(); !done) return not_saved(done.error, {});
    {
        SqlErrorCapture errors;
        make_current(n, name);
        if (errors.any()) failed = errors.first();
    }
    if (!failed.empty()) {
        // CONFIG is put back as far as it lets itself be written (what it may still say is told).
        const ConfigLeft config = put_config_back(n, made, before);
        // The process is put back, unless it was made and CONFIG may still name it: then its files stay, and a
        // start after a kill keeps them too.
        if (!(made && config)) (void)kept.unmark_done();
        return not_saved(failed, config);
    }
    Flags &= static_cast<std::uint8_t>(~FLAG_PENDING_CHANGES);
    show_main_title();
    say(vsys::strprintf("Process \"%s\" saved.", name.c_str()));
}

int copy_process_from_to(int fromConnection, int toConnection, int fromProcess, const char* fromDirectory,
                         int toProcess, const char* toDirectory)
{
    const vsys::Result copied = copy_process(fromConnection, toConnection, fromProcess, fromDirectory, toProcess, toDirectory);
    if (!copied) {
        MessagePopup("Copy Error", vsys::named_paths(copied.error).c_str());
        return -1;
    }
    return 0;
}

vsys::Result copy_process(int fromConnection, int toConnection, int fromProcess, const std::string& from, int toProcess,
                          const std::string& to)
{
    if (same_file(process_table_file(from, fromProcess, "INST"), process_table_file(to, toProcess, "INST")))
        return vsys::Result::success();
    // Every step is tried; the first failure is returned.
    vsys::Result all = vsys::Result::success();
    auto note = [&all](vsys::Result r) {
        if (!r && all) all = std::move(r);
    };
    for (const char* table : kProcessTables) {
        const std::string source = existing_table_file(from, fromProcess, table);
        const std::string target = existing_table_file(to, toProcess, table);
        // The copy lands in a temporary file renamed over the target, so a failed copy leaves the target whole;
        // it waits its turn on both tables, which the other program on the folder may be writing.
        std::string error;
        if (vsys::file_exists(source)) {
            if (target != process_table_file(to, toProcess, table) && !vsql::remove_table_file(target, error))
                note(vsys::Result::failure(error));
            else if (!vsql::copy_table_file(source, process_table_file(to, toProcess, table), error))
                note(vsys::Result::failure(error));
        } else if (!vsql::remove_table_file(target, error)) {
            note(vsys::Result::failure(error));
        }
    }
    note(vsys::delete_file_if_present(por_trace_path(to, toProcess)));
    note(vsys::delete_file_if_present(interval_path(to, toProcess)));

    // The header is read into a record of its own and written from it: the current run stays as it is.
    const RunRecord header = info_table_record(fromConnection, -fromProcess);
    char trimmed[33];
    copy_bounded(trimmed, header.recipe.c_str(), 32);
    right_text_trim(trimmed);
    if (header.found && std::strcmp(trimmed, "NA") != 0) {
        // Read back: a run table held past the wait is no error of the write, and the files must not come without it.
        (void)write_por_header(toConnection, toProcess, header);
        const RunRecord written = info_table_record(toConnection, -toProcess);
        char now[33];
        copy_bounded(now, written.recipe.c_str(), 32);
        right_text_trim(now);
        if (!written.found || std::strcmp(now, trimmed) != 0) {
            note(vsys::Result::failure(vsys::strprintf("the header row of process %d in VT_INFO could not be written",
                                                       toProcess)));
            return all;
        }
        // A header without its files copies as nothing: the target lacks them too.
        for (auto path : {por_trace_path, interval_path})
            if (vsys::file_exists(path(from, fromProcess))) note(vsys::copy_file(path(from, fromProcess), path(to, toProcess)));
    }
    return all;
}

int StripNameAndPathFromFullname(const std::string& fullName, std::string* path, std::string* name)
{
    if (!path && !name) return 1;
    const std::size_t slash = fullName.find_last_of("/\\");
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = fullName.find_last_of('.');
    // A dot in a directory name is no extension; the first character of a name is never one either.
    if (dot != std::string::npos && (dot < start || dot == 0)) dot = std::string::npos;
    if (path) *path = slash == std::string::npos ? "" : fullName.substr(0, slash + 1);
    if (name) *name = fullName.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    return 1;
}

int getRecipeNumber(int connection, const char* name)
{
    char text[33];
    copy_bounded(text, name, 32);
    // CONFIG that could not be read (told) gives no number: none is made up from the failure.
    int n = process_number_by_name(connection, text, true);
    if (n == kProcessUnread) return -1;
    if (n == kNoProcess) {
        get_put_char(connection, 0, 0, FIRST_FREE_PROCESS, text);
        if (std::strcmp(text, "NA") == 0) return -1;
        n = std::atoi(text);
    }
    if (n > 9000) {
        default_cursor();
        MessagePopup("", kTooMany);
        return -1;
    }
    if (n <= 2) {
        MessagePopup("", "This setup file is write protected.  Please select Save As... from the File menu.");
        return -1;
    }
    return n;
}

int getExistingRecipeNumber(int connection, const char* name)
{
    // No process bears a name over 32 characters; cut short it could match another one.
    if (std::strlen(name) > 32) return -1;
    char text[33];
    copy_bounded(text, name, 32);
    // kProcessUnread: CONFIG could not be read (told).
    const int n = process_number_by_name(connection, text, true);
    return n == kNoProcess ? -1 : n;
}

ConfigLeft put_config_back(int number, bool made, int before)
{
    ConfigLeft left;
    char text[33] = "";
    if (made) {
        SqlErrorCapture errors;
        get_put_char(hdbc, CFG_PROCESS_NAME, number, CONFIG_DELETE, text);
        if (errors.any()) left.name = true, left.why = errors.first();
    }
    {
        SqlErrorCapture errors;
        vsys::format_into(text, sizeof text, "%d", before);
        get_put_char(hdbc, CFG_SETTING, CFG_CURRENT_PROCESS, CONFIG_WRITE, text);
        if (errors.any()) {
            left.current = true;
            if (left.why.empty()) left.why = errors.first();
        }
    }
    return left;
}

std::string config_left_text(const ConfigLeft& left, const std::string& name, int number, const std::string& told)
{
    if (!left) return "";
    const auto trimmed = [](std::string text) {
        while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
        return text;
    };
    const std::string why = trimmed(left.why);
    const std::string says =
        left.name && left.current
            ? vsys::strprintf("name process \"%s\" as number %d and make it the current process", name.c_str(), number)
        : left.name ? vsys::strprintf("name process \"%s\" as number %d", name.c_str(), number)
                    : vsys::strprintf("make process \"%s\" (number %d) the current process", name.c_str(), number);
    const std::string because = why == trimmed(told) ? "" : " (" + why + ")";
    return "  CONFIG could not be put back" + because + ": it may still " + says + ".";
}

vsys::Result remove_process_files(int number)
{
    vsys::Result all = vsys::Result::success();
    auto note = [&all](vsys::Result r) {
        if (!r && all) all = std::move(r);
    };
    for (const char* table : kProcessTables) {
        std::string error;
        if (!vsql::remove_table_file(existing_table_file(vt_dir, number, table), error))
            note(vsys::Result::failure(error));
    }
    note(vsys::delete_file_if_present(por_trace_path(vt_dir, number)));
    note(vsys::delete_file_if_present(interval_path(vt_dir, number)));
    const int result = DBImmediateSQL(hdbc, vsys::strprintf("DELETE FROM VT_INFO WHERE RUN_NUM = %d", -number).c_str());
    if (result != 0 && result != DB_NO_SUCH_TABLE) note(vsys::Result::failure(database_error_text()));
    return all;
}
