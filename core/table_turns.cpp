// Reading every table a command will change, and waiting for each one's turn, before the command's first write.
#include "core/table_turns.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "core/db_statement.h"
#include "core/errors.h"
#include "core/sql_access.h"
#include "core/table_roles.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/file.h"
#include "platform/sys/files.h"

namespace {

// Capitalises the first letter of the role phrase so it can open a sentence: "the run table
// VT_INFO" becomes "The run table VT_INFO".
std::string role_of(const std::string& table)
{
    std::string role = table_role(table);
    if (!role.empty()) role[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(role[0])));
    return role;
}

std::string held_text(const std::string& table, const std::string& file)
{
    return role_of(table) + " (" + file + ") is used by another program.";
}

// The SELECT's first column, or false with `why` when the table is there and could not be read.
bool read_values(int connection, const TableToTouch& t, TableRead& read, std::string& why)
{
    // The wait limit comes from an enclosing cap when one is active, otherwise from the statement
    // default. A non-empty held_table() on this cap names the file another program held.
    vsql::LockWaitCap* outer = vsql::LockWaitCap::current();
    vsql::LockWaitCap cap(outer ? outer->seconds() : vsql::statement_lock_wait());
    DbStatement st(connection, t.select);
    if (!st.ok()) {
        // A table with no file counts as read with no values, and read.exists stays false.
        if (DBError() == DB_NO_SUCH_TABLE) return true;
        why = !cap.held_table().empty() ? held_text(t.table, cap.held_table()) : database_error_text();
        return false;
    }
    read.exists = true;
    int value = 0;
    long status = 0;
    if (DBBindColInt(st.handle(), 1, &value, &status) < 0) {
        why = database_error_text();
        return false;
    }
    int fetched = 0;
    while ((fetched = DBFetchNext(st.handle())) == 0)
        if (status != -2) read.values.push_back(value);
    // A read that stopped part way is no answer: what it did not reach may be there.
    if (fetched < 0) {
        why = !cap.held_table().empty() ? held_text(t.table, cap.held_table()) : database_error_text();
        return false;
    }
    return true;
}

}  // namespace

bool table_turn_free(const std::string& dir, const std::string& table, std::string& why)
{
    // The table's file is looked up by name without regard to case. With no file there is nothing
    // to wait for.
    const std::optional<std::string> file = vsys::find_file_nocase(dir, table + ".DBF");
    if (!file) return true;
    const int fd = vsys::open_fd(*file, O_RDWR | O_CLOEXEC, 0, *file);
    if (fd < 0) {
        // A file removed between the lookup and the open counts as free. Any other open failure is
        // reported with the system's reason.
        if (errno == ENOENT) return true;
        why = role_of(table) + " (" + *file + ") cannot be written: " + std::strerror(errno) + ".";
        return false;
    }
    vsql::LockWaitCap* outer = vsql::LockWaitCap::current();
    const double wait = outer ? outer->seconds() : vsql::statement_lock_wait();
    // The lock is taken only to test the turn and is released at once, so true means only that the
    // table was free at that moment.
    const bool free = vsql::lock_table_file(fd, vsql::LockKind::exclusive, wait, *file);
    // Closing the descriptor lets go of the lock with it.
    ::close(fd);
    if (!free) why = held_text(table, *file);
    return free;
}

TablesReadFirst read_tables_first(int connection, const std::string& dir, const std::vector<TableToTouch>& tables,
                                  const std::function<bool()>& cancelled)
{
    TablesReadFirst result;
    result.read.resize(tables.size());
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const TableToTouch& t = tables[i];
        TableRead& read = result.read[i];
        std::string why;
        bool ok = read_values(connection, t, read, why);
        // A table is tested for its turn only when it exists and will be written. For example, a
        // table with no matching rows and no written_anyway is never locked.
        if (ok && !dir.empty() && read.exists && (t.written_anyway || !read.values.empty()))
            ok = table_turn_free(dir, t.table, why);
        // The first failure clears every read, so partial results are never acted on, and the
        // failing table is named.
        if (!ok) {
            result.table = t.table;
            result.why = why;
            result.read.clear();
            return result;
        }
        // Cancellation is checked after each table is handled, including the last one. A cancel
        // during the final table therefore still yields cancelled rather than ok.
        if (cancelled && cancelled()) {
            result.cancelled = true;
            result.read.clear();
            return result;
        }
    }
    result.ok = true;
    return result;
}
