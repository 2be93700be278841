// Table roles by their names, and which damaged tables were told already.
#include "core/table_roles.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <regex>
#include <set>

#include "core/sql_access.h"
#include "platform/sql/table_damage.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "platform/ui/ui_loop.h"

namespace {

std::string upper(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The damaged table of the last error, its damage in the engine's words; none for any other error.
std::optional<vsql::TableDamage> last_damage()
{
    if (DBError() != DB_DAMAGED_TABLE) return std::nullopt;
    const char* text = DBErrorMessage();
    return vsql::damage_named_in(text ? text : "");
}

}  // namespace

std::string table_role(const std::string& file)
{
    std::string name = upper(vsys::path_filename(file));
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".DBF") == 0) name.resize(name.size() - 4);
    struct Role {
        const char* pattern;
        const char* role;
    };
    static const Role roles[] = {
        {"VT_INFO", "the run table"},
        {"CONFIG", "the configuration table"},
        {"NUMBER_T", "the display settings table"},
        {"OOC_ALRM", "the alarm table"},
        {"ENDP_DAT|ENDP_PAR", "the endpoint table"},
        {"[0-9]{4}NUMB", "the process setup table"},
        {"[0-9]{4}TAGS", "the tag table"},
        {"[0-9]{4}LIMI", "the control-limit table"},
        {"[0-9]{4}ACTC", "the chart catalogue"},
        {"(STEP|STPM)[0-9]{4}|(OTHER|AREA|TIMER)_[0-9]{2}|ONTIME_[0-9]", "the result table"},
    };
    for (const Role& r : roles)
        if (std::regex_match(name, std::regex(r.pattern))) return std::string(r.role) + " " + name;
    return "the table " + name;
}

namespace {

// The SQL layer's words for a table another program holds or changed under a read: the table is named by its part.
std::string with_busy_table_named(const std::string& text)
{
    static const std::string head = "The table file ";
    static const struct {
        const char* tail;
        const char* said;
    } busy[] = {
        {" is being written by another program", "another program is writing it"},
        {" was changed by another program while the statement read it", "another program changed it while it was read"},
    };
    if (text.rfind(head, 0) != 0) return text;
    for (const auto& b : busy) {
        const std::size_t at = text.find(b.tail);
        if (at == std::string::npos || at <= head.size() || at + std::strlen(b.tail) != text.size()) continue;
        const std::string path = text.substr(head.size(), at - head.size());
        std::string role = table_role(path);
        role[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(role[0])));
        return role + " (" + path + ") is busy: " + b.said + ".";
    }
    return text;
}

}  // namespace

std::string database_error_text()
{
    const auto damage = last_damage();
    if (!damage) {
        const char* text = DBErrorMessage();
        return with_busy_table_named(text ? text : "");
    }
    std::string role = table_role(damage->path);
    role[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(role[0])));
    return role + " (" + damage->path + ") " + damage->what + ".";
}

std::string damaged_table_key()
{
    const auto damage = last_damage();
    if (!damage) return "";
    // The damage as it lies on disk: a table mended and damaged anew (another file, size or time) is told again.
    struct stat st {};
    std::string key = damage->path + '\n' + damage->what;
    if (::stat(damage->path.c_str(), &st) == 0)
        key += vsys::strprintf("\n%llu %llu %lld %ld", static_cast<unsigned long long>(st.st_ino),
                               static_cast<unsigned long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                               static_cast<long>(st.st_mtim.tv_nsec));
    return key;
}

bool damage_told_before(const std::string& key)
{
    if (key.empty()) return false;
    static std::mutex guard;
    // The user action each damage was last told in (0: the program's own doing).
    static std::map<std::string, unsigned long> told;
    const unsigned long now = vui::user_command();
    std::lock_guard lock(guard);
    const auto [at, first] = told.try_emplace(key, now);
    if (first) return false;
    if (now == 0 || at->second == now) return true;
    at->second = now;
    return false;
}

bool damaged_table_told_before() { return damage_told_before(damaged_table_key()); }
