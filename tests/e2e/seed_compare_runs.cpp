// Adds the batch comparison's two batches of results to a working directory made by make_demo_dir.
//
// Runs 1..30 (system TOOL_A) and 31..60 (TOOL_B) with channel means: channel 4 near 100 in the first batch and
// near 105 in the second, channel 6 the same in both. The newest run, LOT60, has its wafer trace too (the demo's
// nine channels at ten scans a second), so that it can become the process of record. With "alarms" after the
// directory, the three newest runs also carry an uncleared alarm of channel 4's mean chart each; "spec_alarms" adds to
// those alarms limits of that chart so narrow (99 to 106) that its Defects figure runs to six digits, and gives its
// means every decimal the table holds but LOT9's. With "second_process", a second process "DEPO" with channel names of
// its own and one newer traced run of four channels, DEPO61.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/channel_kinds.h"
#include "core/config_store.h"
#include "core/globals.h"
#include "core/schema.h"
#include "core/sql_access.h"
#include "core/trace_file.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "spc/chart_catalogue.h"
#include "spc/limit_table.h"

namespace {

double spread(int k) { return ((k * 37) % 11 - 5) * 0.1; }

constexpr int kTracedRun = 60;
constexpr int kTracedChannels = 9;
constexpr int kScansPerBlock = 10;
constexpr int kTracedBlocks = 20;

// Twenty seconds of a traced run's one wafer: each channel a slow ramp of its own.
bool write_trace(const std::string& directory, int run = kTracedRun, int channels = kTracedChannels)
{
    if (!vsys::ensure_directory(vsys::path_join(directory, "SC_DATA"))) return false;
    std::string error;
    vsys::File file = create_trace_file(wafer_trace_path(directory, run, 1), error);
    if (!file || !write_trace_header(file, "05.06.07", "2026/03/04")) return false;
    std::vector<std::int16_t> block(static_cast<std::size_t>(kScansPerBlock * channels));
    const std::int32_t trailer[5] = {};
    for (int b = 0; b < kTracedBlocks; ++b) {
        for (int s = 0; s < kScansPerBlock; ++s)
            for (int c = 0; c < channels; ++c)
                block[static_cast<std::size_t>(s * channels + c)] =
                    static_cast<std::int16_t>(1000 * (c + 1) + 10 * (b * kScansPerBlock + s));
        if (!write_trace_block(file, block.data(), static_cast<int>(block.size()), trailer)) return false;
    }
    return true;
}

bool seed(const std::string& directory)
{
    const int connection = DBConnect(("DSN=ZID32_Samples; DB=" + directory).c_str());
    if (connection <= 0) return false;
    // The table code marks the handle -1 when a table cannot be made; the connection is still ours to end.
    int db = connection;
    // The directory holds the tables already: the inserts say whether they are there.
    check_tables(&db);
    create_other_table(&db, 4);
    create_other_table(&db, 6);
    bool ok = db > 0;
    for (int run = 1; ok && run <= 60; ++run) {
        const bool por = run <= 30;
        const int k = por ? run : run - 30;
        ok = DBImmediateSQL(db, vsys::strprintf("INSERT INTO VT_INFO (RUN_NUM, NUM_WAF, RECIPE, TRACE_ID, SYSTEM_ID, "
                                                "SAV_DATE, SAV_TIME) VALUES (%d, 1, 'ETCH', 'LOT%d', '%s', '2026/03/04', "
                                                "'05:06:07')",
                                                run, run, por ? "TOOL_A" : "TOOL_B")
                                    .c_str()) == 0 &&
             DBImmediateSQL(db, vsys::strprintf("INSERT INTO OTHER_04 (RUN, WAFER, DATA_MEAN) VALUES (%d, 1, %.6f)", run,
                                                (por ? 100.0 : 105.0) + spread(k))
                                    .c_str()) == 0 &&
             DBImmediateSQL(db, vsys::strprintf("INSERT INTO OTHER_06 (RUN, WAFER, DATA_MEAN) VALUES (%d, 1, %.6f)", run,
                                                -20.0 + spread(k))
                                    .c_str()) == 0;
    }
    ok = ok && DBImmediateSQL(db, vsys::strprintf("UPDATE VT_INFO SET RATE = %d, CHANNELS = 'U%.10u %.2d 10.0', "
                                                  "TRACE_DEL = 0 "
                                                  "WHERE RUN_NUM = %d",
                                                  kScansPerBlock, (1u << kTracedChannels) - 1, kTracedChannels,
                                                  kTracedRun)
                                     .c_str()) == 0;
    DBDisconnect(connection);
    return ok && write_trace(directory);
}

bool seed_alarms(const std::string& directory)
{
    const int connection = DBConnect(("DSN=ZID32_Samples; DB=" + directory).c_str());
    if (connection <= 0) return false;
    bool ok = true;
    for (int run = 58; ok && run <= 60; ++run)
        ok = DBImmediateSQL(connection, vsys::strprintf("INSERT INTO OOC_ALRM (RUN, WAFER, CHANNEL, TYPE, SUB_TYPE, INDEX, "
                                                        "RULE, CLEARED) VALUES (%d, 1, 4, 0, 1, 0, 1, 0)",
                                                        run)
                                            .c_str()) == 0;
    DBDisconnect(connection);
    return ok;
}

// The demo's process (make_demo_dir makes it current).
constexpr int kDemoProcess = 3;

constexpr int kRoundRun = 9;

// Channel 4's mean chart watched against limits of its own, narrower than the two batches' spread.
bool seed_spec_limits(const std::string& directory)
{
    hdbc = DBConnect(("DSN=ZID32_Samples; DB=" + directory).c_str());
    if (hdbc <= 0) return false;
    const int current = recipe_num;
    recipe_num = kDemoProcess;
    short channel = 4, type = KIND_PLAIN, subtype = STAT_MEAN, index = 0, spec = 0;
    int points = 300, pager = 0, rules = 3, halt = 0;
    char trees[105] = "", popup[255] = "";
    chart_preferences(CHART_WRITE, &channel, &type, &subtype, &index, &points, &pager, &rules, &spec, trees, popup, &halt);
    double limits[3] = {99.0, 102.5, 106.0};
    step_specs(LIMITS_WRITE, type, subtype, channel, index, limits);
    double back[3] = {0, 0, 0};
    bool ok = step_specs(LIMITS_READ, type, subtype, channel, index, back) == 1 && back[2] == limits[2];
    // Means as acquisition stores them, to their last decimal: the chart's Value read-out shows every digit. One,
    // LOT9's, is round: stepping from it to its neighbour the read-out grows.
    for (int run = 1; ok && run <= 60; ++run) {
        const double mean = run == kRoundRun ? 100.5 : (run <= 30 ? 100.0 : 105.0) + spread(run <= 30 ? run : run - 30) + 1.0 / 3;
        ok = DBImmediateSQL(hdbc, vsys::strprintf("UPDATE OTHER_04 SET DATA_MEAN = %.9f WHERE RUN = %d", mean, run).c_str()) == 0;
    }
    recipe_num = current;
    DBDisconnect(hdbc);
    hdbc = 0;
    return ok;
}

constexpr int kSecondProcess = 4;
constexpr int kSecondRun = 61;
constexpr const char* kSecondNames[] = {"RF_REFL", "HE_FLOW", "MATCH_C1", "ESC_VOLT"};
constexpr int kSecondChannels = 4;

// Process 4 "DEPO" (not current) with its own channel names, and a day-newer run of it traced on four channels.
bool seed_second_process(const std::string& directory)
{
    hdbc = DBConnect(("DSN=ZID32_Samples; DB=" + directory).c_str());
    if (hdbc <= 0) return false;
    char text[33] = "DEPO";
    get_put_char(hdbc, CFG_PROCESS_NAME, kSecondProcess, CONFIG_WRITE, text);
    const int current = recipe_num;
    recipe_num = kSecondProcess;
    for (int ch = 1; ch <= kSecondChannels; ++ch) {
        std::snprintf(text, sizeof text, "%s", kSecondNames[ch - 1]);
        get_put_char(hdbc, TAG_CHANNEL_NAME, ch, TAGS_WRITE, text);
    }
    recipe_num = current;
    const bool ok =
        DBImmediateSQL(hdbc, vsys::strprintf("INSERT INTO VT_INFO (RUN_NUM, NUM_WAF, RECIPE, TRACE_ID, SYSTEM_ID, SAV_DATE, "
                                             "SAV_TIME, RATE, CHANNELS, TRACE_DEL) VALUES (%d, 1, 'DEPO', 'DEPO%d', "
                                             "'TOOL_A', '2026/03/05', '05:06:07', %d, 'U%.10u %.2d 10.0', 0)",
                                             kSecondRun, kSecondRun, kScansPerBlock, (1u << kSecondChannels) - 1,
                                             kSecondChannels)
                                 .c_str()) == 0;
    DBDisconnect(hdbc);
    hdbc = 0;
    return ok && write_trace(directory, kSecondRun, kSecondChannels);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string option = argc == 3 ? argv[2] : "";
    const bool spec = option == "spec_alarms", alarms = option == "alarms" || spec, second = option == "second_process";
    if (argc != 2 && !alarms && !second) {
        std::fprintf(stderr, "usage: seed_compare_runs DIRECTORY [alarms|spec_alarms|second_process]\n");
        return 2;
    }
    if (!seed(argv[1]) || (alarms && !seed_alarms(argv[1])) || (spec && !seed_spec_limits(argv[1])) ||
        (second && !seed_second_process(argv[1]))) {
        std::fprintf(stderr, "seed_compare_runs: the results could not be added in %s\n", argv[1]);
        return 1;
    }
    return 0;
}
