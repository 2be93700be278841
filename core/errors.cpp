// ShowError, EXIT_NOW and check_password.
#include "core/errors.h"

#include "core/sql_access.h"
#include "core/table_roles.h"
#include "platform/ui/userint.h"

#include <map>
#include <mutex>

namespace {
thread_local SqlErrorCapture* t_capture = nullptr;

// The damage behind each captured text of a damaged table, so that showing the text later keeps the once-told rule.
std::mutex g_keys_guard;
std::map<std::string, std::string> g_damage_of_text;

void note_damage_of(const std::string& text)
{
    std::string key = damaged_table_key();
    if (key.empty()) return;
    std::lock_guard lock(g_keys_guard);
    g_damage_of_text[text] = std::move(key);
}

std::string damage_of(const std::string& text)
{
    std::lock_guard lock(g_keys_guard);
    const auto at = g_damage_of_text.find(text);
    return at == g_damage_of_text.end() ? "" : at->second;
}
}  // namespace

SqlErrorCapture::SqlErrorCapture() : outer_(t_capture) { t_capture = this; }
SqlErrorCapture::~SqlErrorCapture() { t_capture = outer_; }

void SqlErrorCapture::keep(const std::string& text)
{
    if (count_++ == 0) first_ = text;
}

void ShowError()
{
    if (t_capture) {
        const std::string text = database_error_text();
        note_damage_of(text);
        t_capture->keep(text);
        return;
    }
    // Every statement on a damaged table fails alike until it is mended: it is told once, not at each of them.
    if (damaged_table_told_before()) return;
    int cursor = VAL_DEFAULT_CURSOR;
    GetMouseCursor(&cursor);
    SetMouseCursor(-1);
    MessagePopup("Database Error", database_error_text().c_str());
    SetMouseCursor(cursor);
}

void ShowErrorText(const std::string& text)
{
    if (t_capture) {
        t_capture->keep(text);
        return;
    }
    if (damage_told_before(damage_of(text))) return;
    int cursor = VAL_DEFAULT_CURSOR;
    GetMouseCursor(&cursor);
    SetMouseCursor(-1);
    MessagePopup("Database Error", text.c_str());
    SetMouseCursor(cursor);
}

void EXIT_NOW(const char* message)
{
    SetMouseCursor(-1);
    MessagePopup("Fatal Error", message ? message : "");
    QuitUserInterface(0);
}

short check_password(int* panel, int* control, CheckedCallback callback, int callbackData)
{
    (void)panel;
    (void)control;
    (void)callback;
    (void)callbackData;
    return 1;
}
