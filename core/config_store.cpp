// get_put_number and get_put_char over the four key/value tables, and the process setup groups.
#include "core/config_store.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/db_statement.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/core_seams.h"
#include "core/process_setup.h"
#include "core/schema.h"
#include "core/read_failures.h"
#include "core/text_utils.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/format.h"
#include "platform/ui/userint.h"

signed char channel_type[33];
double channel_slope[33];
double channel_inter[33];
std::uint32_t VantrelChannelStatusBits = 1;
std::uint8_t channels = 1;
std::uint8_t saved_channels = 1;
int sample_rate_index = 100;
int sample_rate = 100;
short trigger = 0;
short trig_type = 0;
short trig_ch = 1, trig_2_ch = 1;
short trig_log = 1, trig_2_log = 1;
double trig_val = 0.0, trig_2_val = 0.0;
short process_trig_channel = 0;
double process_trig_low = 1.0, process_trig_high = 2.0;
int delay = 11;
int minimum_trig_width = 10;
int precoat_minimum = 250;
int timer_status_bit = 0, timer_start_logic_bit = 0, timer_end_logic_bit = 0;
std::uint8_t timer_start_channel[17], timer_end_channel[17];
double timer_start_val[17], timer_end_val[17];
int timer_start_gun[17], timer_end_gun[17];
signed char step_set_channel[33];
signed char steps_per_process[33];

namespace {

constexpr int kText = 32;  // longest stored text
constexpr int kNoPrecoat = 1000000000;

std::string numb_table() { return vsys::strprintf("%.4dNUMB", recipe_num); }
std::string tags_table(int process) { return vsys::strprintf("%.4dTAGS", process); }
std::string tags_table() { return tags_table(recipe_num); }

bool ok_create(int r) { return r == 0 || r == 4; }

// --- numbers ---------------------------------------------------------------

double number_t_default(short param, short index)
{
    switch (param) {
    case DISPLAY_Y_MIN: return -11.0;
    case DISPLAY_Y_MAX: return 11.0;
    case DISPLAY_X_GRID:
    case DISPLAY_Y_GRID: return 1.0;
    case DISPLAY_TRACE_COLOUR: return get_default_color(index);
    case DISPLAY_STRIP_SPAN: return 30.0;
    default: return 0.0;
    }
}

struct NumberRow {
    short param = 0, index = 0;
    double value = 0.0;
    long status[3] = {};
    void bind(int stmt)
    {
        if (DBBindColShort(stmt, 1, &param, &status[0]) != 0) ShowError();
        if (DBBindColShort(stmt, 2, &index, &status[1]) != 0) ShowError();
        if (DBBindColDouble(stmt, 3, &value, &status[2]) != 0) ShowError();
    }
};

// Tables told failing while the program starts (a StartNotices exists): each is told once, and read again without
// a wait for it.
int g_start_depth = 0;
std::set<std::string> g_start_told;

bool told_at_start(const std::string& table) { return g_start_depth > 0 && g_start_told.contains(table); }

// Counts a failed read of `table` and shows it (when `tell`), at start only the first of that table.
void tell_failure(const std::string& table, bool tell = true)
{
    note_failed_read();
    if (!tell || told_at_start(table)) return;
    if (g_start_depth > 0) g_start_told.insert(table);
    ShowError();
}

// At start, a table already told failing is not waited for again.
class BriefWait {
public:
    explicit BriefWait(const std::string& table)
    {
        if (told_at_start(table)) cap_.emplace(0.0);
    }

private:
    std::optional<vsql::LockWaitCap> cap_;
};

// False when there is no such value; a table that is there but busy or unreadable is told too, never taken for
// one without the value.
bool read_number(const std::string& table, short param, short index, double& out)
{
    const BriefWait brief(table);
    DbStatement st(hdbc, vsys::strprintf("SELECT * FROM %s WHERE PARAM = %i AND INDEX = %i", table.c_str(), param, index));
    if (!st.ok()) {
        if (DBError() != DB_NO_SUCH_TABLE) tell_failure(table);
        return false;
    }
    NumberRow row;
    row.bind(st.handle());
    const int fetched = DBFetchNext(st.handle());
    if (fetched < 0) {
        tell_failure(table);
        return false;
    }
    if (fetched != 0 || row.index < 0 || row.index > 32) return false;
    out = row.status[2] == -2 ? 0.0 : row.value;
    return true;
}

std::string numb_create(const std::string& table)
{
    return vsys::strprintf("CREATE TABLE %s (PARAM NUMERIC(5,0), INDEX NUMERIC(5,0), NUM_VAL NUMERIC(19,9))", table.c_str());
}

double write_number(const std::string& table, short param, short index, double value, bool may_create)
{
    DbStatement st(hdbc, vsys::strprintf("SELECT * FROM %s WHERE PARAM = %i AND INDEX = %i", table.c_str(), param, index));
    if (!st.ok()) {
        // Only a table that does not exist is made: one that is busy or unreadable is a failed write.
        if (!may_create || hdbc <= 0 || DBError() != DB_NO_SUCH_TABLE) {
            ShowError();
            return -1.0;
        }
        st.close();
        if (!ok_create(DBImmediateSQL(hdbc, numb_create(table).c_str()))) {
            ShowError();
            return -1.0;
        }
        return write_number(table, param, index, value, false);
    }
    NumberRow row;
    row.bind(st.handle());
    // A row that could not be fetched may be there: a failed read, never a row to add.
    const int fetched = DBFetchNext(st.handle());
    if (fetched < 0) {
        tell_failure(table);
        return -1.0;
    }
    if (fetched != 0 && DBCreateRecord(st.handle()) != 0) ShowError();
    row.param = param;
    row.index = index;
    row.value = value;
    if (DBPutRecord(st.handle()) != 0) ShowError();
    return value;
}

void set_bit(int& mask, int bit, double v)
{
    if (v > 0.9)
        mask |= 1 << bit;
    else
        mask &= ~(1 << bit);
}

void set_channel_bit(std::uint32_t& mask, int ch, double v)
{
    std::uint32_t bit = 1u << (ch - 1);
    if (v > 0.9)
        mask |= bit;
    else
        mask &= ~bit;
}

// Applies one stored row to a setup; rows with an index outside their range are not used.
void apply_row(ProcessSetup& s, short p, short i, double v)
{
    const bool ch = i >= 1 && i <= 32;
    const bool t = i >= 1 && i <= 16;
    const int r = round_to_int(v);
    switch (p) {
    case SETUP_CHANNEL_TYPE: if (ch) s.channel_type[i] = static_cast<signed char>(r); break;
    case SETUP_CHANNEL_SLOPE: if (ch) s.channel_slope[i] = v; break;
    case SETUP_CHANNEL_INTER: if (ch) s.channel_inter[i] = v; break;
    case SETUP_SAMPLE_RATE:
        if (i == 0) {
            s.sample_rate_index = r == 0 ? 10 : r;
            s.sample_rate = s.sample_rate_index > 0 ? s.sample_rate_index : 1;
        }
        break;
    case SETUP_CHANNELS: if (i == 0) s.channels = static_cast<std::uint8_t>(r); break;
    case SETUP_TRIG_TYPE: if (i == 0) s.trig_type = static_cast<short>(r); break;
    case SETUP_TRIGGER: if (i == 0) s.trigger = static_cast<short>(r); break;
    case SETUP_TRIG_CHANNEL:
        if (i == 0) s.trig_ch = static_cast<short>(r);
        if (i == 1) s.trig_2_ch = static_cast<short>(r);
        if (i == 2) s.process_trig_channel = static_cast<short>(r);
        break;
    case SETUP_TRIG_LOGIC:
        if (i == 0) s.trig_log = static_cast<short>(r);
        if (i == 1) s.trig_2_log = static_cast<short>(r);
        break;
    case SETUP_TRIG_LEVEL:
        if (i == 0) s.trig_val = v;
        if (i == 1) s.trig_2_val = v;
        if (i == 2) s.process_trig_low = v;
        break;
    case SETUP_PROCESS_TRIG_HIGH: s.process_trig_high = v; break;
    case SETUP_DELAY: if (i == 0) s.delay = r; break;
    case SETUP_PRECOAT_MINIMUM: if (i == 0) s.precoat_minimum = r < 1 ? kNoPrecoat : r; break;
    case SETUP_CHANNEL_ON: if (ch) set_channel_bit(s.mask, i, v); break;
    case SETUP_MIN_TRIG_WIDTH: if (i == 0) s.minimum_trig_width = r < 0 ? 0 : r; break;
    case SETUP_TIMER_DEFINED: if (t) set_bit(s.timer_status_bit, i - 1, v); break;
    case SETUP_TIMER_START_CHANNEL: if (t) s.timer_start_channel[i] = static_cast<std::uint8_t>(r); break;
    case SETUP_TIMER_END_CHANNEL: if (t) s.timer_end_channel[i] = static_cast<std::uint8_t>(r); break;
    case SETUP_TIMER_START_LOGIC: if (t) set_bit(s.timer_start_logic_bit, i - 1, v); break;
    case SETUP_TIMER_END_LOGIC: if (t) set_bit(s.timer_end_logic_bit, i - 1, v); break;
    case SETUP_TIMER_START_LEVEL: if (t) s.timer_start_val[i] = v; break;
    case SETUP_TIMER_END_LEVEL: if (t) s.timer_end_val[i] = v; break;
    case SETUP_TIMER_START_GUN: if (t) s.timer_start_gun[i] = r; break;
    case SETUP_TIMER_END_GUN: if (t) s.timer_end_gun[i] = r; break;
    case SETUP_STEP_SET_CHANNEL: if (ch) s.step_set_channel[i] = static_cast<signed char>(r); break;
    case SETUP_STEP_COUNT: if (ch) s.steps_per_process[i] = static_cast<signed char>(r); break;
    default: break;
    }
}

void set_group_defaults(ProcessSetup& s, short op)
{
    if (op == LOAD_CHANNEL_GROUP) {
        for (int ch = 1; ch <= 32; ++ch) {
            s.channel_type[ch] = KIND_PLAIN;
            s.channel_slope[ch] = 1.0;
            s.channel_inter[ch] = 0.0;
        }
        s.mask = 1;
        s.timer_status_bit = 0;
        s.sample_rate_index = s.sample_rate = 100;
        s.channels = 1;
        s.trigger = 0;
        s.trig_log = s.trig_2_log = 1;
        s.trig_val = s.trig_2_val = 0.0;
        s.minimum_trig_width = 10;
        s.delay = 11;
        s.trig_type = 0;
        s.process_trig_low = 1.0;
        s.process_trig_high = 2.0;
        s.process_trig_channel = 0;
        s.precoat_minimum = 250;
    } else if (op == LOAD_STEP_GROUP) {
        for (int ch = 1; ch <= 32; ++ch) s.step_set_channel[ch] = s.steps_per_process[ch] = 0;
    } else {
        for (int t = 1; t <= 16; ++t) {
            s.timer_start_channel[t] = s.timer_end_channel[t] = 255;
            s.timer_start_gun[t] = s.timer_end_gun[t] = 1;
            s.timer_start_val[t] = s.timer_end_val[t] = 2.0;
        }
    }
}

// Loads one group of `process` into `s`; a process without a table has the group's defaults. False when the table
// is there but could not be read (told): `s` then holds no group of any process, and is not to be used.
bool load_group_into(ProcessSetup& s, short op, int process)
{
    set_group_defaults(s, op);
    const std::string table = vsys::strprintf("%.4dNUMB", process);
    {
        const BriefWait brief(table);
        DbStatement st(hdbc, vsys::strprintf("SELECT * FROM %s WHERE %s", table.c_str(), setup_group_where(op).c_str()));
        if (!st.ok()) {
            if (DBError() == DB_NO_SUCH_TABLE) return true;
            tell_failure(table);
            return false;
        }
        if (op == LOAD_CHANNEL_GROUP) {
            s.mask = 0;
            s.timer_status_bit = 0;
        } else if (op == LOAD_TIMER_GROUP) {
            s.timer_status_bit = s.timer_start_logic_bit = s.timer_end_logic_bit = 0;
        }
        NumberRow row;
        row.bind(st.handle());
        int fetched = 0;
        while ((fetched = DBFetchNext(st.handle())) == 0) apply_row(s, row.param, row.index, row.status[2] == -2 ? 0.0 : row.value);
        if (fetched < 0) {
            tell_failure(table);
            return false;
        }
    }
    if (op == LOAD_CHANNEL_GROUP) {
        if (s.process_trig_high - s.process_trig_low < 0.005) s.process_trig_channel = 0;
        std::uint32_t mask = s.channels >= 32 ? s.mask : s.mask & ((1u << s.channels) - 1u);
        s.saved_channels = static_cast<std::uint8_t>(std::popcount(mask));
    }
    // Timer saves leave their old rows deleted in the file; loading tidies them away.
    if (op == LOAD_TIMER_GROUP && DBImmediateSQL(hdbc, vsys::strprintf("PACK %.4dNUMB", process).c_str()) != 0)
        ShowError();
    return true;
}

template <typename T, std::size_t N>
void copy_array(T (&to)[N], const T (&from)[N])
{
    std::copy(std::begin(from), std::end(from), std::begin(to));
}

void set_setup_globals(const ProcessSetup& s)
{
    copy_array(channel_type, s.channel_type);
    copy_array(channel_slope, s.channel_slope);
    copy_array(channel_inter, s.channel_inter);
    VantrelChannelStatusBits = s.mask;
    channels = s.channels;
    saved_channels = s.saved_channels;
    sample_rate_index = s.sample_rate_index;
    sample_rate = s.sample_rate;
    trigger = s.trigger;
    trig_type = s.trig_type;
    trig_ch = s.trig_ch;
    trig_2_ch = s.trig_2_ch;
    trig_log = s.trig_log;
    trig_2_log = s.trig_2_log;
    trig_val = s.trig_val;
    trig_2_val = s.trig_2_val;
    process_trig_channel = s.process_trig_channel;
    process_trig_low = s.process_trig_low;
    process_trig_high = s.process_trig_high;
    delay = s.delay;
    minimum_trig_width = s.minimum_trig_width;
    precoat_minimum = s.precoat_minimum;
    timer_status_bit = s.timer_status_bit;
    timer_start_logic_bit = s.timer_start_logic_bit;
    timer_end_logic_bit = s.timer_end_logic_bit;
    copy_array(timer_start_channel, s.timer_start_channel);
    copy_array(timer_end_channel, s.timer_end_channel);
    copy_array(timer_start_val, s.timer_start_val);
    copy_array(timer_end_val, s.timer_end_val);
    copy_array(timer_start_gun, s.timer_start_gun);
    copy_array(timer_end_gun, s.timer_end_gun);
    copy_array(step_set_channel, s.step_set_channel);
    copy_array(steps_per_process, s.steps_per_process);
}

}  // namespace

// The groups of `process` go through a value so that one set of rules serves every load, and a group that could
// not be read leaves the setup in force whole: it is installed only once every group was read.
bool load_groups(std::initializer_list<short> ops, int process)
{
    ProcessSetup s = current_process_setup();
    for (short op : ops)
        if (!load_group_into(s, op, process)) return false;
    set_setup_globals(s);
    return true;
}

namespace {

double load_group(short op) { return load_groups({op}, recipe_num) ? 0.0 : -1.0; }

struct Row {
    short param, index;
    double value;
};

std::vector<Row> group_rows(short op)
{
    std::vector<Row> rows;
    auto add = [&](int p, int i, double v) { rows.push_back({static_cast<short>(p), static_cast<short>(i), v}); };
    auto bit = [](std::int64_t mask, int b) { return (mask >> b) & 1 ? 1.0 : 0.0; };
    auto sign = [](int mask, int b) { return (mask >> b) & 1 ? 1.0 : -1.0; };
    if (op == SAVE_CHANNEL_GROUP) {
        for (int ch = 1; ch <= 32; ++ch) {
            add(SETUP_CHANNEL_SLOPE, ch, channel_slope[ch]);
            add(SETUP_CHANNEL_INTER, ch, channel_inter[ch]);
            add(SETUP_CHANNEL_ON, ch, bit(VantrelChannelStatusBits, ch - 1));
            add(SETUP_CHANNEL_TYPE, ch, channel_type[ch]);
        }
        add(SETUP_FIXED_TEN, 0, 10.0);
        add(SETUP_CHANNELS, 0, channels);
        add(SETUP_SAMPLE_RATE, 0, sample_rate_index);
        add(SETUP_TRIG_TYPE, 0, trig_type);
        add(SETUP_TRIGGER, 0, trigger);
        add(SETUP_TRIG_CHANNEL, 0, trig_ch);
        add(SETUP_TRIG_CHANNEL, 1, trig_2_ch);
        add(SETUP_TRIG_CHANNEL, 2, process_trig_channel);
        add(SETUP_TRIG_LOGIC, 0, trig_log);
        add(SETUP_TRIG_LOGIC, 1, trig_2_log);
        add(SETUP_TRIG_LEVEL, 0, trig_val);
        add(SETUP_TRIG_LEVEL, 1, trig_2_val);
        add(SETUP_TRIG_LEVEL, 2, process_trig_low);
        add(SETUP_PROCESS_TRIG_HIGH, 2, process_trig_high);
        add(SETUP_DELAY, 0, delay);
        add(SETUP_MIN_TRIG_WIDTH, 0, minimum_trig_width);
        add(SETUP_PRECOAT_MINIMUM, 0, precoat_minimum);
    } else if (op == SAVE_STEP_GROUP) {
        for (int ch = 1; ch <= 32; ++ch) {
            add(SETUP_STEP_SET_CHANNEL, ch, step_set_channel[ch]);
            add(SETUP_STEP_COUNT, ch, steps_per_process[ch]);
        }
    } else {
        for (int t = 1; t <= 16; ++t) {
            add(SETUP_TIMER_START_CHANNEL, t, static_cast<signed char>(timer_start_channel[t]));
            add(SETUP_TIMER_END_CHANNEL, t, static_cast<signed char>(timer_end_channel[t]));
            add(SETUP_TIMER_START_LOGIC, t, sign(timer_start_logic_bit, t - 1));
            add(SETUP_TIMER_END_LOGIC, t, sign(timer_end_logic_bit, t - 1));
            add(SETUP_TIMER_START_GUN, t, timer_start_gun[t]);
            add(SETUP_TIMER_END_GUN, t, timer_end_gun[t]);
            add(SETUP_TIMER_DEFINED, t, bit(timer_status_bit, t - 1));
            add(SETUP_TIMER_START_LEVEL, t, timer_start_val[t]);
            add(SETUP_TIMER_END_LEVEL, t, timer_end_val[t]);
        }
    }
    return rows;
}

// The new rows are appended before the old ones are removed, so a failure part
// way never leaves the process without its group: loading takes the later row.
double save_group(short op, bool may_create)
{
    const std::string table = numb_table();
    DbStatement st(hdbc, vsys::strprintf("SELECT * FROM %s WHERE %s", table.c_str(), setup_group_where(op).c_str()));
    if (!st.ok()) {
        // Only a missing table is made: one that is busy or unreadable is a failed save.
        if (DBError() != DB_NO_SUCH_TABLE) {
            ShowError();
            return -1.0;
        }
        if (op != SAVE_CHANNEL_GROUP || !may_create) return 0.0;
        st.close();
        if (!ok_create(DBImmediateSQL(hdbc, numb_create(table).c_str()))) {
            ShowError();
            return -1.0;
        }
        return save_group(op, false);
    }
    NumberRow row;
    row.bind(st.handle());
    bool written = true;
    for (const Row& r : group_rows(op)) {
        if (DBCreateRecord(st.handle()) != 0) {
            ShowError();
            written = false;
            break;
        }
        row.param = r.param;
        row.index = r.index;
        row.value = r.value;
        if (DBPutRecord(st.handle()) != 0) {
            ShowError();
            written = false;
            break;
        }
    }
    // The result set still holds the rows as they were before the appends.
    if (written)
        while (DBFetchNext(st.handle()) == 0)
            if (DBDeleteRecord(st.handle()) != 0) {
                ShowError();
                written = false;
                break;
            }
    st.close();
    if (op != SAVE_TIMER_GROUP && DBImmediateSQL(hdbc, vsys::strprintf("PACK %.4dNUMB", recipe_num).c_str()) != 0) {
        ShowError();
        written = false;
    }
    // Whatever failed was shown: the caller says nothing was saved.
    return written ? 0.0 : -1.0;
}

// --- texts -------------------------------------------------------------------

struct TextRow {
    short param = 0, index = 0;
    char text[kText + 1] = "";
    long status[3] = {};
    void bind(int stmt)
    {
        if (DBBindColShort(stmt, 1, &param, &status[0]) != 0) ShowError();
        if (DBBindColShort(stmt, 2, &index, &status[1]) != 0) ShowError();
        if (DBBindColChar(stmt, 3, kText + 1, text, &status[2], "") != 0) ShowError();
    }
    const char* value() { return status[2] == -2 ? "" : right_text_trim(text); }
};

const char* kConfigCreate =
    "CREATE TABLE CONFIG (PARAM NUMERIC(5,0), INDEX NUMERIC(5,0), VAL_TEXT CHAR(32) NOT NULL)";

enum class TextRead { found, missing, failed };

// Reads one text. Missing only when the table or the row is not there: a table another program held past the wait,
// or one that cannot be read, is no missing value to put a default in place of; `tell`: its failure is shown.
TextRead read_text(int connection, const std::string& table, int param, int index, char* value, bool tell)
{
    auto failed = [&] {
        tell_failure(table, tell);
        return TextRead::failed;
    };
    const BriefWait brief(table);
    DbStatement st(connection, vsys::strprintf("SELECT PARAM, INDEX, RTRIM(VAL_TEXT) FROM %s WHERE PARAM = %d AND INDEX = %d",
                                               table.c_str(), param, index));
    if (!st.ok()) return DBError() == DB_NO_SUCH_TABLE ? TextRead::missing : failed();
    TextRow row;
    row.bind(st.handle());
    const int fetched = DBFetchNext(st.handle());
    if (fetched < 0) return failed();
    if (fetched != 0) return TextRead::missing;
    if (!((row.index >= 0 && row.index <= 32) || param == CFG_PROCESS_NAME || index == CFG_LAST_START)) return TextRead::missing;
    copy_bounded(value, row.value(), kText);
    return TextRead::found;
}

void write_text(int connection, const std::string& table, const char* create, int param, int index, char* value,
                bool may_create)
{
    const BriefWait brief(table);
    DbStatement st(connection, vsys::strprintf("SELECT * FROM %s WHERE PARAM = %d AND INDEX = %d", table.c_str(), param, index));
    if (!st.ok()) {
        if (DBError() != DB_NO_SUCH_TABLE) {
            // Busy or unreadable: nothing is created over it.
            tell_failure(table);
            return;
        }
        if (!may_create) {
            ShowError();
            return;
        }
        st.close();
        if (!ok_create(DBImmediateSQL(connection, create))) {
            ShowError();
            return;
        }
        write_text(connection, table, create, param, index, value, false);
        return;
    }
    TextRow row;
    row.bind(st.handle());
    // A row that could not be fetched may be there: a failed read, never a row to add.
    const int fetched = DBFetchNext(st.handle());
    if (fetched < 0) {
        tell_failure(table);
        return;
    }
    if (fetched != 0 && DBCreateRecord(st.handle()) != 0) ShowError();
    row.param = static_cast<short>(param);
    row.index = static_cast<short>(index);
    copy_bounded(row.text, value, kText);
    if (DBPutRecord(st.handle()) != 0) ShowError();
}

void delete_text(int connection, int param, int index)
{
    DbStatement st(connection, vsys::strprintf("SELECT * FROM CONFIG WHERE PARAM = %d AND INDEX = %d", param, index));
    if (!st.ok()) return;
    TextRow row;
    row.bind(st.handle());
    if (DBFetchNext(st.handle()) == 0 && DBDeleteRecord(st.handle()) != 0) ShowError();
}

struct Process {
    int number;
    std::string name;
};

// Process names in name order; false when the table cannot be read.
bool process_names(int connection, std::vector<Process>& out)
{
    DbStatement st(connection, vsys::strprintf("SELECT PARAM, INDEX, RTRIM(VAL_TEXT) FROM CONFIG WHERE PARAM = %d  AND INDEX <= %d ORDER BY VAL_TEXT ASC", CFG_PROCESS_NAME, 9000));
    if (!st.ok()) return false;
    TextRow row;
    row.bind(st.handle());
    while (DBFetchNext(st.handle()) == 0) out.push_back({row.index, row.value()});
    return true;
}

bool listed(const Process& p, const char* value)
{
    return p.name != "PLASMA CLEAN" && (std::strcmp(value, "ALL") == 0 || p.number > 2);
}

}  // namespace

ProcessSetup current_process_setup()
{
    ProcessSetup s;
    copy_array(s.channel_type, channel_type);
    copy_array(s.channel_slope, channel_slope);
    copy_array(s.channel_inter, channel_inter);
    s.mask = VantrelChannelStatusBits;
    s.channels = channels;
    s.saved_channels = saved_channels;
    s.sample_rate_index = sample_rate_index;
    s.sample_rate = sample_rate;
    s.trigger = trigger;
    s.trig_type = trig_type;
    s.trig_ch = trig_ch;
    s.trig_2_ch = trig_2_ch;
    s.trig_log = trig_log;
    s.trig_2_log = trig_2_log;
    s.trig_val = trig_val;
    s.trig_2_val = trig_2_val;
    s.process_trig_channel = process_trig_channel;
    s.process_trig_low = process_trig_low;
    s.process_trig_high = process_trig_high;
    s.delay = delay;
    s.minimum_trig_width = minimum_trig_width;
    s.precoat_minimum = precoat_minimum;
    s.timer_status_bit = timer_status_bit;
    s.timer_start_logic_bit = timer_start_logic_bit;
    s.timer_end_logic_bit = timer_end_logic_bit;
    copy_array(s.timer_start_channel, timer_start_channel);
    copy_array(s.timer_end_channel, timer_end_channel);
    copy_array(s.timer_start_val, timer_start_val);
    copy_array(s.timer_end_val, timer_end_val);
    copy_array(s.timer_start_gun, timer_start_gun);
    copy_array(s.timer_end_gun, timer_end_gun);
    copy_array(s.step_set_channel, step_set_channel);
    copy_array(s.steps_per_process, steps_per_process);
    return s;
}

std::optional<ProcessSetup> load_process_setup(int process)
{
    ProcessSetup s;
    if (hdbc <= 0) return s;
    for (short group : {LOAD_CHANNEL_GROUP, LOAD_STEP_GROUP, LOAD_TIMER_GROUP})
        if (!load_group_into(s, group, process)) return std::nullopt;
    return s;
}

double get_default_color(short channel)
{
    static const int colors[8] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFF8C00, 0x9400D3};
    if (channel < 1 || channel > 32) return 0.0;
    return colors[(channel - 1) % 8];
}

std::string setup_group_where(short op)
{
    switch (op) {
    // Loading the channel group also reads the timer-defined slot, which only the timer group saves.
    case LOAD_CHANNEL_GROUP:
        return vsys::strprintf("PARAM < %d OR PARAM = %d", SETUP_TIMER_DEFINED + 1, SETUP_MIN_TRIG_WIDTH);
    case SAVE_CHANNEL_GROUP:
        return vsys::strprintf("PARAM < %d OR PARAM = %d", SETUP_TIMER_DEFINED, SETUP_MIN_TRIG_WIDTH);
    case LOAD_STEP_GROUP:
    case SAVE_STEP_GROUP:
        return vsys::strprintf("PARAM = %d OR PARAM = %d", SETUP_STEP_SET_CHANNEL, SETUP_STEP_COUNT);
    case LOAD_TIMER_GROUP:
        return vsys::strprintf("PARAM > %d AND PARAM < %d", SETUP_CHANNEL_ON, SETUP_STEP_SET_CHANNEL);
    case SAVE_TIMER_GROUP:
        return vsys::strprintf("PARAM > %d AND PARAM <%d", SETUP_CHANNEL_ON, SETUP_STEP_SET_CHANNEL);
    default: return "";
    }
}

bool load_process_groups() { return load_groups({LOAD_CHANNEL_GROUP, LOAD_STEP_GROUP, LOAD_TIMER_GROUP}, recipe_num); }

double get_put_number(short param, short index, short operation, double value)
{
    if (hdbc <= 0) return 0.0;
    double out = 0.0;
    switch (operation) {
    case NUMB_READ: return read_number(numb_table(), param, index, out) ? out : 0.0;
    case NUMBER_T_READ: return read_number("NUMBER_T", param, index, out) ? out : number_t_default(param, index);
    case NUMB_WRITE: return write_number(numb_table(), param, index, value, true);
    case NUMBER_T_WRITE: return write_number("NUMBER_T", param, index, value, true);
    case LOAD_CHANNEL_GROUP:
    case LOAD_STEP_GROUP:
    case LOAD_TIMER_GROUP: return load_group(operation);
    case SAVE_CHANNEL_GROUP:
    case SAVE_STEP_GROUP:
    case SAVE_TIMER_GROUP: return save_group(operation, true);
    default: return 0.0;
    }
}

namespace {
TextRead read_tag_of(int connection, int process, int param, int index, char* value, bool tell)
{
    value[kText] = '\0';
    const TextRead read = connection > 0 ? read_text(connection, tags_table(process), param, index, value, tell) : TextRead::missing;
    if (read == TextRead::found) return read;
    std::strcpy(value, "NA");
    if (param == TAG_CHANNEL_NAME || param == TAG_TIMER_NAME)
        vsys::format_into(value, kText + 1, param == TAG_CHANNEL_NAME ? "A%d" : "T%d", index);
    return read;
}
}  // namespace

char* read_process_tag(int connection, int process, int param, int index, char* value)
{
    read_tag_of(connection, process, param, index, value, false);
    return value;
}

bool read_tag(int param, int index, char* value)
{
    return read_tag_of(hdbc, recipe_num, param, index, value, true) != TextRead::failed;
}

char* get_put_char(int connection, int param, int index, short operation, char* value)
{
    if (operation == TAGS_READ) return read_process_tag(connection, recipe_num, param, index, value);
    value[kText] = '\0';
    if (connection <= 0) {
        std::strcpy(value, "NA");
        return value;
    }
    switch (operation) {
    case TAGS_WRITE: {
        std::string table = tags_table();
        std::string create = vsys::strprintf(
            "CREATE TABLE %.4iTAGS (PARAM NUMERIC(5,0), INDEX NUMERIC(5,0), VAL_TEXT CHAR(32) NOT NULL)", recipe_num);
        write_text(connection, table, create.c_str(), param, index, value, true);
        break;
    }
    case CONFIG_WRITE: write_text(connection, "CONFIG", kConfigCreate, param, index, value, true); break;
    case CONFIG_READ: {
        const TextRead read = read_text(connection, "CONFIG", param, index, value, true);
        if (read == TextRead::found) break;
        // The fetch decides what is missing: a process really named "NA" stays.
        std::strcpy(value, "NA");
        // A read that failed (and said so) writes nothing: the stored value stands for when the table can be read.
        if (read == TextRead::failed) break;
        if (param == CFG_SETTING && (index == CFG_SYSTEM_NAME || index == CFG_SPARE_TEXT || index == CFG_CURRENT_PROCESS)) {
            std::strcpy(value, index == 0 ? "W1" : index == 1 ? "W2" : "3");
            write_text(connection, "CONFIG", kConfigCreate, param, index, value, true);
        } else if (param == CFG_PROCESS_NAME) {
            vsys::format_into(value, kText + 1, "Setup%d", index - 2);
            write_text(connection, "CONFIG", kConfigCreate, param, index, value, true);
            core_seams().saveAllAndExport(1);
        }
        break;
    }
    case CONFIG_DELETE: delete_text(connection, param, index); break;
    case LIST_PROCESSES:
    case EXPORT_PROCESSES: {
        std::vector<Process> names;
        if (!process_names(connection, names)) {
            std::strcpy(value, "NA");
            break;
        }
        if (operation == EXPORT_PROCESSES && !core_seams().ExportRecipe.ready()) break;
        std::string dir = vsys::strprintf("%s/Setup", vt_dir.c_str());
        for (const Process& p : names) {
            if (!listed(p, value)) continue;
            if (operation == LIST_PROCESSES)
                InsertListItem(param, index, -1, p.name.c_str(), p.number);
            else
                core_seams().ExportRecipe(p.name.c_str(), dir.c_str(), 0, 1);
        }
        break;
    }
    case FIRST_FREE_PROCESS: {
        DbStatement st(connection, vsys::strprintf("SELECT PARAM, INDEX, RTRIM(VAL_TEXT) FROM CONFIG WHERE PARAM = %d AND INDEX > %d ORDER BY INDEX ASC", CFG_PROCESS_NAME, 2));
        if (!st.ok()) {
            // Only a missing table starts the numbering afresh: a busy or unreadable one has no free number to give.
            if (DBError() != DB_NO_SUCH_TABLE) {
                note_failed_read();
                ShowError();
                std::strcpy(value, "NA");
                break;
            }
            st.close();
            if (!ok_create(DBImmediateSQL(connection, kConfigCreate))) {
                ShowError();
                // No number to give: never the text the caller passed in.
                std::strcpy(value, "NA");
                break;
            }
            std::strcpy(value, "3");
            break;
        }
        TextRow row;
        row.bind(st.handle());
        int n = 2;
        bool gap = false;
        int fetched = 0;
        while (!gap && (fetched = DBFetchNext(st.handle())) == 0) {
            ++n;
            gap = n != row.index;
        }
        // Rows not fetched may hold any number: none is free for sure.
        if (fetched < 0) {
            tell_failure("CONFIG");
            std::strcpy(value, "NA");
            break;
        }
        vsys::format_into(value, kText + 1, "%i", gap ? n : n + 1);
        break;
    }
    default: break;
    }
    return value;
}

int process_number_by_name(int connection, const char* name, bool tell)
{
    const BriefWait brief("CONFIG");
    // Only process names count: a system or directory of the same name is no process.
    DbStatement st(connection, vsys::strprintf("SELECT * FROM CONFIG WHERE VAL_TEXT = '%s' AND INDEX <= %d AND PARAM = %d",
                                               sql_quote(name).c_str(), 9000, CFG_PROCESS_NAME));
    if (!st.ok()) {
        if (DBError() == DB_NO_SUCH_TABLE) return kNoProcess;
        tell_failure("CONFIG", tell);
        return kProcessUnread;
    }
    TextRow row;
    row.bind(st.handle());
    const int fetched = DBFetchNext(st.handle());
    if (fetched < 0) {
        tell_failure("CONFIG", tell);
        return kProcessUnread;
    }
    return fetched == 0 ? row.index : kNoProcess;
}

bool read_config(int param, int index, char* value)
{
    value[kText] = '\0';
    if (hdbc <= 0) return false;
    switch (read_text(hdbc, "CONFIG", param, index, value, true)) {
    case TextRead::found: return true;
    case TextRead::failed: return false;
    case TextRead::missing: break;
    }
    // Missing: what a CONFIG_READ makes of it (a default stored for the keys that have one).
    get_put_char(hdbc, param, index, CONFIG_READ, value);
    return true;
}

namespace {
int g_held_process = -1;
// A failure's words as the end of a sentence: one full stop.
std::string ended(std::string text)
{
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text + ".";
}  // the process last read from CONFIG (0,5); -1 before the first read
bool g_setup_unread = false;  // the load at start failed, and none has succeeded since
// A return to the stored process failed: the process in force may be one only looked at, until a load succeeds.
bool g_return_owed = false;
}  // namespace

StoredProcess stored_process()
{
    char text[kText + 1];
    int number = 0;
    if (read_config(CFG_SETTING, CFG_CURRENT_PROCESS, text) && std::sscanf(text, "%d", &number) == 1 && number >= 0) {
        g_held_process = number;
        return {number, true};
    }
    return {g_held_process, false};
}

bool return_to_stored_process()
{
    const StoredProcess p = stored_process();
    if (p.number < 0 || !load_groups({LOAD_CHANNEL_GROUP, LOAD_STEP_GROUP, LOAD_TIMER_GROUP}, p.number)) {
        g_return_owed = true;
        return false;
    }
    recipe_num = p.number;
    // The process last read is not known to be the stored one until CONFIG is read again.
    g_return_owed = !p.read;
    return p.read;
}

bool switch_to_process(int process)
{
    if (!load_groups({LOAD_CHANNEL_GROUP, LOAD_STEP_GROUP, LOAD_TIMER_GROUP}, process)) return false;
    recipe_num = process;
    return true;
}

bool LoadSetup()
{
    // A process or setup that could not be read leaves the one in use (changes to it still pending), and is told
    // once.
    std::string failure;
    bool loaded = false;
    {
        SqlErrorCapture errors;
        const StoredProcess p = stored_process();
        if (p.read && load_groups({LOAD_CHANNEL_GROUP, LOAD_STEP_GROUP, LOAD_TIMER_GROUP}, p.number)) {
            recipe_num = p.number;
            loaded = true;
        }
        if (errors.any()) failure = errors.first();
    }
    if (!failure.empty()) ShowErrorText(failure);
    if (!loaded) {
        // Whoever asked for the load may have made another process current already.
        g_return_owed = true;
        return false;
    }
    Flags &= static_cast<std::uint8_t>(~FLAG_PENDING_CHANGES);
    g_setup_unread = false;
    g_return_owed = false;
    const CoreSeams& seams = core_seams();
    if (sc_handle > 0) seams.names(-1, 1, 0, 1);
    seams.update_menu();
    show_main_title();
    return true;
}

void show_main_title()
{
    char system[kText + 1], process[kText + 1];
    // While the stored process's setup could not be read, the process in force is only the one the program began
    // with: the title names the stored process and says its setup is not loaded, never the other as if chosen.
    const bool unread = g_setup_unread && g_held_process >= 0 && g_held_process != recipe_num;
    const int shown = unread ? g_held_process : recipe_num;
    // The second read is not tried after the first failed: it would only wait for the same table again. Names
    // missing are stored with their defaults, with or without a window to show them in.
    if (!read_config(CFG_SETTING, CFG_SYSTEM_NAME, system) || !read_config(CFG_PROCESS_NAME, shown, process)) return;
    if (parent_panel > 0)
        SetPanelAttribute(parent_panel, ATTR_TITLE,
                          vsys::strprintf("System=%s, %s%s", system, process, unread ? " (setup not loaded)" : "").c_str());
}

std::string run_names_problem(char* system, char* process)
{
    char read_system[kText + 1], read_process[kText + 1];
    std::string failure;
    bool read = false;
    {
        SqlErrorCapture errors;
        read = read_config(CFG_SETTING, CFG_SYSTEM_NAME, read_system) &&
               read_config(CFG_PROCESS_NAME, recipe_num, read_process);
        if (errors.any()) failure = errors.first();
    }
    if (read) {
        copy_bounded(system, read_system, kText);
        copy_bounded(process, read_process, kText);
        return "";
    }
    if (failure.empty()) failure = "CONFIG.DBF could not be read";
    return "The system and process names could not be read: " + ended(failure);
}

bool load_stored_settings()
{
    std::string failure;
    bool loaded = false;
    {
        SqlErrorCapture errors;
        char text[kText + 1];
        // Nothing more is read from a CONFIG that could not be read: each read would wait for it again.
        if (read_config(CFG_SETTING, CFG_REALTIME_TESTING, text)) {
            int on = 0;
            current_file_index = std::sscanf(text, "%*d %d", &on) == 1 && on != 0 ? 0 : -1;
            check_tables(&hdbc);
            loaded = LoadSetup();
        }
        if (errors.any()) failure = errors.first();
    }
    if (!failure.empty()) ShowErrorText(failure);
    if (!loaded) g_setup_unread = true;
    return loaded;
}

std::string stored_setup_problem()
{
    if (!g_setup_unread && !g_return_owed) return "";
    std::string failure;
    {
        SqlErrorCapture errors;
        if (g_setup_unread ? load_stored_settings() : LoadSetup()) return "";
        failure = errors.any() ? errors.first() : "the current process could not be read from CONFIG.DBF";
    }
    return "The process and its setup could not be read: " + ended(failure);
}

StartNotices::StartNotices() { ++g_start_depth; }

StartNotices::~StartNotices()
{
    if (--g_start_depth == 0) g_start_told.clear();
}

void forget_stored_process()
{
    g_held_process = -1;
    g_setup_unread = false;
    g_return_owed = false;
}

int GotoEditMode()
{
    if (recipe_num > 2) {
        Flags |= FLAG_PENDING_CHANGES;
        return 1;
    }
    MessagePopup("Save Error", "This process is write protected.  Please select \"Save As...\" from the \"File menu.\"");
    return 0;
}
