// chart_preferences: one row per chart in the process's catalogue table, created on first use.
#include "spc/chart_catalogue.h"

#include <cstring>
#include <string>

#include "core/chart_record.h"
#include "core/db_statement.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/read_failures.h"
#include "core/sql_access.h"
#include "platform/sys/format.h"

namespace {

// Marker written in place of a text that holds no word: store_text writes it for a blank or null
// text, and load_text turns any field that contains it anywhere back into an empty text.
constexpr const char* kEmpty = "eMpTy tExT";
// Widths of the D_TREE CHAR(104) and P_TEXT CHAR(254) columns; the buffers are one longer to hold
// the terminator.
constexpr int kTrees = 104, kText = 254;

// One catalogue row, with a status slot for each of its twelve columns; once bound, each fetch
// fills these fields, and DBPutRecord writes back whatever they hold.
struct StoredRow {
    short channel = 0, type = 0, param = 0, index = 0, limits = 0, precoat = 0;
    int points = 0, rules = 0, pager = 0, halt = 0;
    char trees[kTrees + 1] = "", text[kText + 1] = "";
    long status[12] = {};

    // Column numbers follow the order of the CREATE TABLE below, which SELECT * returns; the
    // binding results are OR-ed so that one error is shown for any failure.
    void bind(int s)
    {
        int r = 0;
        r |= DBBindColShort(s, 1, &channel, &status[0]);
        r |= DBBindColShort(s, 2, &type, &status[1]);
        r |= DBBindColShort(s, 3, &param, &status[2]);
        r |= DBBindColShort(s, 4, &index, &status[3]);
        r |= DBBindColInt(s, 5, &points, &status[4]);
        r |= DBBindColInt(s, 6, &rules, &status[5]);
        r |= DBBindColShort(s, 7, &limits, &status[6]);
        r |= DBBindColShort(s, 8, &precoat, &status[7]);
        r |= DBBindColInt(s, 9, &pager, &status[8]);
        r |= DBBindColChar(s, 10, kTrees + 1, trees, &status[9], "");
        r |= DBBindColChar(s, 11, kText + 1, text, &status[10], "");
        r |= DBBindColInt(s, 12, &halt, &status[11]);
        if (r != 0) ShowError();
    }
};

// A text of no word at all is stored as the marker; anything else as given.
void store_text(char* field, int width, const char* given)
{
    // A null text counts as empty, so it is stored as the marker.
    const char* p = given ? given : "";
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    // Example: "  \t" is stored as the marker; " a" is stored as given, leading space included.
    copy_bounded(field, *p ? given : kEmpty, width);
}

void load_text(char* out, int width, const char* field)
{
    // A null buffer means the caller does not want this field.
    if (!out) return;
    if (std::strstr(field, kEmpty))
        out[0] = '\0';
    else
        copy_bounded(out, field, width);
}

// What a chart without a row of its own is read as.
void chart_defaults(short type, int* points, int* pager, int* rules, short* limits, char* trees, char* popupText, int* halt)
{
    // A caller that passes no points buffer asked only whether the chart is activated, so none of
    // the outputs is written.
    if (!points) return;
    *points = 300;
    if (pager) *pager = 0;
    if (limits) *limits = 1;
    // A sigma-vector chart defaults to 1 rule and the tree "s_vector"; every other chart defaults
    // to 3 rules and an empty tree.
    if (rules) *rules = type == METRIC_SIGMA_VECTOR ? 1 : 3;
    if (trees) std::strcpy(trees, type == METRIC_SIGMA_VECTOR ? "s_vector" : "");
    if (popupText) popupText[0] = '\0';
    if (halt) *halt = 0;
}

// Performs CHART_READ, CHART_WRITE or CHART_DELETE on the row of the key in the process's
// catalogue. Returns 1 only for a read that finds a row whose LIMITS is 0, and 0 otherwise.
// may_create allows a single create-and-retry.
short perform(int process, int op, short* channel, short* type, short* param, short* index, int* points, int* pager,
              int* rules, short* limits, char* trees, char* popupText, int* halt, bool may_create)
{
    // The table name is the process number padded to four digits, followed by ACTC; process 12
    // reads 0012ACTC.
    DbStatement st(hdbc, vsys::strprintf("SELECT * FROM %.4iACTC WHERE CHANNEL = %i AND CHART_TYPE = %i AND "
                                         "DATA_PARAM = %i AND D_INDEX = %i",
                                         process, *channel, *type, *param, *index));
    if (!st.ok()) {
        // With no connection nothing is read or written, and the outputs keep what they held.
        if (hdbc <= 0) return 0;
        // Only a catalogue that does not exist is made: a busy or unreadable one is a failed read, and what the
        // caller holds stays as it is.
        if (DBError() != DB_NO_SUCH_TABLE) {
            note_failed_read();
            ShowError();
            return 0;
        }
        st.close();
        // Process 0 is what the program holds before any process was read: no table is ever made for it.
        if (process <= 0) {
            if (op == CHART_READ) chart_defaults(*type, points, pager, rules, limits, trees, popupText, halt);
            return 0;
        }
        if (!may_create) {
            // Made just now and still not readable: say so rather than loop.
            ShowError();
            return 0;
        }
        // %.4d pads exactly as %.4i does in the SELECT, so the table made here is the one read.
        int r = DBImmediateSQL(hdbc, vsys::strprintf("CREATE TABLE %.4dACTC (CHANNEL NUMERIC(5,0), CHART_TYPE NUMERIC(5,0), "
                                                     "DATA_PARAM NUMERIC(5,0), D_INDEX NUMERIC(5,0), POINTS NUMERIC(9,0), "
                                                     "RULES NUMERIC(9,0), LIMITS NUMERIC(5,0), PRECOAT NUMERIC(5,0), "
                                                     "PAGER NUMERIC(9,0) , D_TREE CHAR(104), P_TEXT CHAR(254), HALT "
                                                     "NUMERIC(9,0))",
                                                     process)
                                         .c_str());
        // A result of 0 or 4 goes on to the retry; any other result is shown and nothing more is
        // done.
        if (r != 0 && r != 4) {
            ShowError();
            return 0;
        }
        // The retry passes may_create false, so a second failure is shown instead of recursing.
        // Its result is dropped: on a freshly made table a read finds no row and fills the
        // defaults.
        perform(process, op, channel, type, param, index, points, pager, rules, limits, trees, popupText, halt, false);
        return 0;
    }
    const int s = st.handle();
    StoredRow row;
    row.bind(s);
    short result = 0;
    if (op == CHART_READ) {
        bool found = DBFetchNext(s) == 0;
        if (found) {
            // With no points buffer only the activation answer below is wanted.
            if (points) {
                *points = row.points;
                // Pager and rules keep only their low 13 bits, the same mask the write applies.
                if (pager) *pager = row.pager & 0x1FFF;
                if (rules) *rules = row.rules & 0x1FFF;
                if (limits) *limits = row.limits;
                load_text(trees, kTrees, row.trees);
                load_text(popupText, kText, row.text);
                if (halt) *halt = row.halt;
            }
            // A row counts as activated when LIMITS is 0, which toggle_check writes when it
            // activates a chart.
            result = row.limits == 0 ? 1 : 0;
        } else {
            chart_defaults(*type, points, pager, rules, limits, trees, popupText, halt);
        }
    } else if (op == CHART_WRITE) {
        // A write updates the first row of the key; when there is none, a new record is created
        // and filled.
        if (DBFetchNext(s) != 0 && DBCreateRecord(s) != 0) ShowError();
        row.channel = *channel;
        row.type = *type;
        row.param = *param;
        row.index = *index;
        // Fewer than 300 points, or no points, is stored as 300; 120 becomes 300, and 500 stays
        // 500.
        row.points = points && *points > 300 ? *points : 300;
        row.pager = (pager ? *pager : 0) & 0x1FFF;
        row.rules = (rules ? *rules : 0) & 0x1FFF;
        row.limits = limits ? *limits : 1;
        row.precoat = 0;
        row.halt = halt ? *halt : 0;
        store_text(row.trees, kTrees, trees);
        store_text(row.text, kText, popupText);
        if (DBPutRecord(s) != 0) ShowError();
    }
    // At most one row per chart: further rows of the key go (all of them for a delete).
    while (DBFetchNext(s) == 0)
        if (DBDeleteRecord(s) != 0) ShowError();
    if (st.close() != 0) ShowError();
    // Only a delete reaches the loop above without having fetched first, so that loop removed
    // every row of the key; the table is then packed.
    if (op == CHART_DELETE && DBImmediateSQL(hdbc, vsys::strprintf("PACK %.4iACTC", process).c_str()) != 0)
        ShowError();
    return result;
}

}  // namespace

// Works against the process in use (recipe_num).
short chart_preferences(int operation, short* channel, short* type, short* dataParam, short* index, int* points,
                        int* pager, int* rules, short* limits, char* trees, char* popupText, int* halt)
{
    return perform(recipe_num, operation, channel, type, dataParam, index, points, pager, rules, limits, trees,
                   popupText, halt, true);
}

short chart_preferences_of(int process, int operation, short* channel, short* type, short* dataParam, short* index,
                           int* points, int* pager, int* rules, short* limits, char* trees, char* popupText, int* halt)
{
    return perform(process, operation, channel, type, dataParam, index, points, pager, rules, limits, trees, popupText,
                   halt, true);
}

// perform takes pointers, so the key is copied into locals. Subtype fills DATA_PARAM and step
// fills D_INDEX. A chart with no row comes back with the defaults.
CatalogueRow read_catalogue_row(const ChartRecord& chart)
{
    short channel = chart.channel, type = chart.type, subtype = chart.subtype, step = chart.step;
    CatalogueRow row;
    chart_preferences_of(chart.process, CHART_READ, &channel, &type, &subtype, &step, &row.points, &row.pager,
                         &row.rules, &row.limits, row.trees, row.text, &row.halt);
    return row;
}

// The row is only read here: a points value under 300 is stored as 300, but it stays as given in
// row.
void write_catalogue_row(const ChartRecord& chart, CatalogueRow& row)
{
    short channel = chart.channel, type = chart.type, subtype = chart.subtype, step = chart.step;
    chart_preferences_of(chart.process, CHART_WRITE, &channel, &type, &subtype, &step, &row.points, &row.pager,
                         &row.rules, &row.limits, row.trees, row.text, &row.halt);
}
