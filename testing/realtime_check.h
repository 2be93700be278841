// The real-time limit check: a value beyond the stored limits of an activated chart becomes an alarm row and a line.
#pragma once

#include <string>

#include "core/chart_record.h"
#include "core/owed_rows.h"
#include "testing/trace_setup.h"

// Judges value against the chart of the record (its process and code fields); the record takes the chart's
// stored rules and limits mode. An alarm brings the real-time window up when `raise_window`. Returns 0.
int realtime_check(ChartRecord& chart, int run, int wafer, double value, const char* trace_id, bool raise_window = true);

// Whether a row of a wafer's test was stored (written, or kept for its table); one that was not is told, once while
// the same cause lasts, and so is why a table refused a row it keeps.
bool row_stored(const RowOutcome& outcome, const std::string& table);
// How many result and alarm rows could be neither written nor kept for later since the program began: a test that
// adds to it did not store its wafer.
unsigned long rows_neither_written_nor_kept();
// Around the storing of one wafer's rows: a wafer whose test did not end whole (`whole` false) stores, when it is
// tested again, only the rows it did not store before; after a whole test, a re-test stores every row again.
void begin_wafer_rows(int run, int wafer);
void end_wafer_rows(bool whole);

// The services the analysis sections use in the program: the limit table, result rows of the wafer `run`.`wafer`
// on hdbc (a table another program holds keeps them for later), and realtime_check on a record of its own for each value.
class DbTestServices : public TestServices {
public:
    // `raise_window` false: a wafer tested while nothing records, whose alarms do not cover what the user looks at.
    DbTestServices(std::string trace_id, int run, int wafer, bool raise_window = true)
        : trace_id_(std::move(trace_id)), run_(run), wafer_(wafer), raise_window_(raise_window)
    {
    }
    int step_specs(int type, int subtype, int channel, int step, double limits[3]) override;
    void insert_row(const std::string& sql, ResultTable table, int a, int b) override;
    void realtime_check(int channel, int type, int subtype, int step, int run, int wafer, double value) override;

private:
    std::string trace_id_;
    int run_ = 0, wafer_ = 0;
    bool raise_window_ = true;
};
