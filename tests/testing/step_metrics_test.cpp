// Step-response metrics: golden rows for set-point thresholds, band edges, turn-off, decay, fast and slow rates.
#include <gtest/gtest.h>

#include <iterator>

#include "tests/testing/trace_builder.h"

namespace {

using ttest::Recorder;
using ttest::TraceBuilder;

// Channel 1 follows the set-point carried by channel 2; fixed band 90..110 around 100.
TraceSetup step_setup(int rate, int rate_index, int steps = 1)
{
    TraceSetup s = ttest::plain_setup({1, 0}, rate, rate_index);
    s.steps_per_process[1] = static_cast<signed char>(steps);
    s.step_set_channel[1] = 2;
    s.derive_tables();
    return s;
}

Recorder fixed_band(int steps = 1)
{
    Recorder r;
    // Each step's set-point row is keyed (METRIC_STEP, STEP_SET_POINT, channel 1, step) and holds
    // LCL 90, TARGET 100, UCL 110. Without such a row, Recorder answers 90, -100, 110, which is
    // the percent band in PercentBandFollowsTheSetPoint.
    for (int step = 1; step <= steps; ++step) r.rows[{METRIC_STEP, STEP_SET_POINT, 1, step}] = {90, 100, 110};
    return r;
}

using Scans = std::vector<std::pair<int, int>>;  // (set-point count, value count)

void run_steps(const TraceSetup& s, Recorder& r, const Scans& scans)
{
    TraceBuilder b(s);
    // Every scan puts the set-point count on channel 2 and the followed value on channel 1. The
    // trace is stamped run 7, wafer 3, which the checks and rows must echo.
    for (auto [sp, v] : scans) b.scan({{2, sp}, {1, v}});
    test_step_metrics(b.trace(7, 3), s, r);
}

// The reference step at 10 S/s: under 5, over 20 + 5, a value at the target, a
// set-point between 164 and 205, turn-off at 0.7 and completion at 0.9.
const Scans kReference = {{0, 0},     {206, 95}, {206, 120}, {206, 105}, {206, 100},
                          {180, 100}, {100, 50}, {100, 20},  {100, 10},  {100, 10}};

// At 10 S/s a scan lasts 0.1 s. The overshoot area is (120 - 100 + 105 - 100) x 0.1 = 2.5 and the
// undershoot area is (100 - 95) x 0.1 = 0.5.
TEST(StepMetrics, ReferenceStepAtTenSamplesPerSecond)
{
    TraceSetup s = step_setup(10, 10);
    Recorder r = fixed_band();
    run_steps(s, r, kReference);
    const struct {
        short subtype;
        double value;
    } metrics[] = {{STEP_OVERSHOOT_AREA, 2.5},  {STEP_UNDERSHOOT_AREA, 0.5},    {STEP_STABILITY_TIME, 0.2},
                   {STEP_DECAY_CONSTANT, 0.2}, {STEP_UNDERSHOOT_MINIMUM, 50}, {STEP_OVERSHOOT_MAXIMUM, 120}};
    ASSERT_EQ(r.checks.size(), std::size(metrics));
    for (std::size_t i = 0; i < std::size(metrics); ++i) {
        // In the listed order, each for run 7, wafer 3, before any row of the step.
        const ttest::Check& c = r.checks[i];
        EXPECT_EQ(std::tie(c.channel, c.type, c.subtype, c.step), std::make_tuple(1, int{METRIC_STEP}, int{metrics[i].subtype}, 1));
        EXPECT_NEAR(c.value, metrics[i].value, 1e-9) << metrics[i].subtype;
        EXPECT_EQ(std::tie(c.run, c.wafer), std::make_tuple(7, 3));
        // rows_before of 0 means all six checks of the step come before STEP0101 or STPM0101 is
        // written.
        EXPECT_EQ(c.rows_before, 0u) << metrics[i].subtype;
    }
    // The STEP row carries the first four metrics in check order. The STPM row carries the
    // undershoot minimum, then the overshoot maximum.
    EXPECT_EQ(r.statements, (std::vector<std::string>{"INSERT INTO STEP0101 VALUES (7, 3, 2.500, 0.500, 0.200, 0.200)",
                                                      "INSERT INTO STPM0101 VALUES (7, 3, 50.000, 120.000)"}));
}

// With TARGET 0, every value while the set-point is on counts as overshoot: (95 + 120 + 105 + 100
// + 100) x 0.1 = 52. The undershoot area and stability time both become 0.
TEST(StepMetrics, ASetPointRowOfZerosSwitchesOnlyTheStabilityCheckOff)
{
    TraceSetup s = step_setup(10, 10);
    Recorder r;
    r.rows[{METRIC_STEP, STEP_SET_POINT, 1, 1}] = {0, 0, 0};
    run_steps(s, r, kReference);
    EXPECT_EQ(r.checks.size(), 5u);
    EXPECT_FALSE(r.check_of(1, METRIC_STEP, STEP_STABILITY_TIME, 1));
    EXPECT_EQ(r.statements, (std::vector<std::string>{"INSERT INTO STEP0101 VALUES (7, 3, 52.000, 0.000, 0.000, 0.200)",
                                                      "INSERT INTO STPM0101 VALUES (7, 3, 50.000, 120.000)"}));
}

// A case whose step_row is empty expects the recorder to stay empty: no rows and no checks.
struct StepCase {
    const char* name;
    Scans scans;
    const char* step_row;  // "" when no row is expected
    const char* stpm_row;
};

TEST(StepMetrics, GoldenTable)
{
    const StepCase cases[] = {
        {"set-point at 205 never starts", {{205, 95}, {205, 120}, {100, 10}, {100, 5}}, "", ""},
        {"set-point 206 starts, in band", {{206, 95}, {206, 95}, {100, 30}, {100, 5}},
         "INSERT INTO STEP0101 VALUES (7, 3, 0.000, 1.000, 0.200, 0.100)",
         "INSERT INTO STPM0101 VALUES (7, 3, 30.000, 95.000)"},
        {"band edges are outside", {{206, 90}, {206, 110}, {100, 30}, {100, 5}},
         "INSERT INTO STEP0101 VALUES (7, 3, 1.000, 1.000, 0.000, 0.100)",
         "INSERT INTO STPM0101 VALUES (7, 3, 30.000, 110.000)"},
        {"negative value at turn-off completes at once", {{206, 95}, {100, -5}},
         "INSERT INTO STEP0101 VALUES (7, 3, 0.000, 0.500, 0.100, 0.000)",
         "INSERT INTO STPM0101 VALUES (7, 3, -5.000, 95.000)"},
        {"set-point never goes off", {{206, 95}, {206, 95}, {206, 95}}, "", ""},
        {"never decays", {{206, 95}, {100, 50}, {100, 40}, {100, 30}, {100, 30}, {100, 30}, {100, 30}, {100, 30}, {100, 30}, {100, 30}}, "", ""},
        // Far below the initial decay threshold before the set-point went off: not complete.
        {"no completion before turn-off", {{206, -20000}, {206, 95}, {100, 30}, {100, 5}},
         "INSERT INTO STEP0101 VALUES (7, 3, 0.000, 2010.500, 0.100, 0.100)",
         "INSERT INTO STPM0101 VALUES (7, 3, 30.000, 95.000)"},
        {"later higher peak resets the minimum", {{206, 100}, {206, 80}, {206, 105}, {206, 95}, {100, 30}, {100, 5}},
         "INSERT INTO STEP0101 VALUES (7, 3, 0.500, 2.500, 0.200, 0.100)",
         "INSERT INTO STPM0101 VALUES (7, 3, 30.000, 105.000)"},
        {"enters twice: last stay", {{206, 95}, {206, 95}, {206, 120}, {206, 95}, {206, 95}, {206, 95}, {100, 30}, {100, 5}},
         "INSERT INTO STEP0101 VALUES (7, 3, 2.000, 2.500, 0.300, 0.100)",
         "INSERT INTO STPM0101 VALUES (7, 3, 30.000, 120.000)"},
    };
    for (const auto& c : cases) {
        TraceSetup s = step_setup(10, 10);
        Recorder r = fixed_band();
        // The copy is padded with settled (100, 5) scans up to a multiple of 10, so the trace ends
        // on a whole block at rate 10.
        Scans scans = c.scans;
        while (scans.size() % 10 != 0) scans.push_back({100, 5});
        run_steps(s, r, scans);
        if (*c.step_row == '\0') {
            EXPECT_TRUE(r.empty()) << c.name;
            continue;
        }
        // A step that yields rows always yields all six metric checks first.
        EXPECT_EQ(r.checks.size(), 6u) << c.name;
        EXPECT_EQ(r.statements, (std::vector<std::string>{c.step_row, c.stpm_row})) << c.name;
    }
}

TEST(StepMetrics, TimeCountsBlocksAndScans)
{
    // Turn-off in scan 5 of block 0 (0.5), completion in scan 4 of block 7 (7.4).
    TraceSetup s = step_setup(10, 10);
    Recorder r = fixed_band();
    // Four on-scans, then the set-point drops in the fifth scan (0.5 s). Index 73 is block 7, scan
    // 4 (7.4 s), so the decay time is 7.4 - 0.5 = 6.9.
    Scans scans = {{206, 95}, {206, 95}, {206, 95}, {206, 95}, {100, 50}};
    while (scans.size() < 73) scans.push_back({100, 40});
    scans.push_back({100, 10});
    while (scans.size() < 80) scans.push_back({100, 40});
    run_steps(s, r, scans);
    const auto timed = r.check_of(1, METRIC_STEP, STEP_DECAY_CONSTANT, 1);
    ASSERT_TRUE(timed);
    // Formatting to six decimals pins 6.9 while absorbing binary rounding in the block-and-scan
    // arithmetic.
    EXPECT_EQ(vsys::strprintf("%.6f", timed->value), "6.900000");
}

TEST(StepMetrics, SlowRateMultipliesByTheInterval)
{
    // One scan every 5 s, one scan per block.
    TraceSetup s = step_setup(1, -5);
    Recorder r = fixed_band();
    run_steps(s, r, {{206, 95}, {206, 120}, {206, 105}, {180, 100}, {100, 50}, {100, 20}, {100, 10}});
    // Over (20 + 5) x 5, under 5 x 5, stability (4 - 3) x 5, decay (6 - 5) x 5.
    EXPECT_EQ(r.statements, (std::vector<std::string>{"INSERT INTO STEP0101 VALUES (7, 3, 125.000, 25.000, 5.000, 5.000)",
                                                      "INSERT INTO STPM0101 VALUES (7, 3, 50.000, 120.000)"}));
}

TEST(StepMetrics, PercentBandFollowsTheSetPoint)
{
    // No set-point row: band 90 % .. 110 % around 100 % of the set-point's value.
    TraceSetup s = step_setup(10, 10);
    Recorder r;
    // The set-point is 1000. Overshoot is (1050 - 1000 + 1200 - 1000) x 0.1 = 25 and undershoot is
    // (1000 - 950) x 0.1 = 5. The band follows the set-point's value, not a fixed row.
    Scans scans = {{1000, 950}, {1000, 1050}, {1000, 1200}, {100, 300}, {100, 50}};
    while (scans.size() < 10) scans.push_back({100, 5});
    run_steps(s, r, scans);
    ASSERT_EQ(r.statements.size(), 2u);
    ASSERT_TRUE(r.row_of(ResultTable::step, 1, 1));
    EXPECT_EQ(r.row_of(ResultTable::step, 1, 1)->sql, "INSERT INTO STEP0101 VALUES (7, 3, 25.000, 5.000, 0.200, 0.100)");
    // A stored set-point row with TARGET 0: percentages with a target of 0.
    Recorder zero;
    // Target 0 with limits 90 and 110 makes every value overshoot: (950 + 1050 + 1200) x 0.1 =
    // 320.
    zero.rows[{METRIC_STEP, STEP_SET_POINT, 1, 1}] = {90, 0, 110};
    run_steps(s, zero, scans);
    ASSERT_EQ(zero.statements.size(), 2u);
    ASSERT_TRUE(zero.row_of(ResultTable::step, 1, 1));
    EXPECT_EQ(zero.row_of(ResultTable::step, 1, 1)->sql,
              "INSERT INTO STEP0101 VALUES (7, 3, 320.000, 0.000, 0.200, 0.100)");
}

TEST(StepMetrics, SecondStepStartsFresh)
{
    TraceSetup s = step_setup(10, 10, 2);
    Recorder r = fixed_band(2);
    // Step 1 runs over the first two scans and turns off at the third. Step 2 starts when the
    // set-point rises again at the fifth scan. Its undershoot is (100 - 96 + 100 - 97) x 0.1 =
    // 0.7.
    run_steps(s, r, {{206, 95}, {206, 130}, {100, 30}, {100, 5}, {206, 96}, {206, 97}, {100, 30}, {100, 5},
                     {100, 5}, {100, 5}});
    // Six checks per step, and two rows per step.
    EXPECT_EQ(r.checks.size(), 12u);
    ASSERT_EQ(r.written.size(), 4u);
    // Step 1's two rows, then step 2's, each pair after its own six checks.
    const struct {
        ResultTable table;
        int step;
        const char* sql;
        std::size_t checks_before;
    } expected[] = {{ResultTable::stpm, 1, "INSERT INTO STPM0101 VALUES (7, 3, 30.000, 130.000)", 6},
                    {ResultTable::step, 2, "INSERT INTO STEP0102 VALUES (7, 3, 0.000, 0.700, 0.200, 0.100)", 12},
                    {ResultTable::stpm, 2, "INSERT INTO STPM0102 VALUES (7, 3, 30.000, 97.000)", 12}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        // Index i + 1 skips step 1's STEP row; the table starts from step 1's STPM row.
        const ttest::Row& row = r.written[i + 1];
        EXPECT_EQ(row.table, expected[i].table) << i;
        EXPECT_EQ(row.channel, 1) << i;
        EXPECT_EQ(row.step, expected[i].step) << i;
        EXPECT_EQ(row.sql, expected[i].sql);
        EXPECT_EQ(row.checks_before, expected[i].checks_before) << i;
    }
}

TEST(StepMetrics, UnfinishedStepStopsTheChannel)
{
    TraceSetup s = step_setup(10, 10, 2);
    Recorder r = fixed_band(2);
    // After turn-off the value stays at 40, so step 1 never completes. Neither step then produces
    // a row or a check.
    Scans scans = {{206, 95}, {100, 50}};
    while (scans.size() < 20) scans.push_back({100, 40});
    run_steps(s, r, scans);
    EXPECT_TRUE(r.empty());
}

TEST(StepMetrics, ChannelsWithoutAUsableStepAreSkipped)
{
    // Set-point channel disabled.
    TraceSetup s = step_setup(10, 10);
    // Only channel 1 remains enabled, so set-point channel 2 is unrecorded. saved_channels and the
    // derived tables are updated to match the new status bits.
    s.status_bits = 1;
    s.saved_channels = 1;
    s.derive_tables();
    Recorder r = fixed_band();
    short step = 1;
    // Output buffer for LCL, TARGET and UCL, filled through step_specs.
    double limits[3];
    // A return of 1 from pre_step_test marks the channel as having no usable step.
    EXPECT_EQ(pre_step_test(s, r, 1, &step, limits), 1);
    // No steps at all.
    TraceSetup none = step_setup(10, 10, 0);
    EXPECT_FALSE(none.step_flag[1]);
    EXPECT_EQ(pre_step_test(none, r, 1, &step, limits), 1);
    // Step search skips steps without a set-point row while the table has none for them.
    class Sparse : public Recorder {
        int step_specs(int type, int subtype, int channel, int st, double lim[3]) override
        {
            // step_specs reports no set-point row for steps 1 and 2. From step 3 on it falls back
            // to Recorder's lookup, which always answers for set-point queries.
            if (st < 3) return 0;
            return Recorder::step_specs(type, subtype, channel, st, lim);
        }
    } sparse;
    TraceSetup three = step_setup(10, 10, 4);
    step = 1;
    // The step passed by pointer is advanced past the steps without a row. It lands on 3, and 0
    // signals that a usable step was found.
    EXPECT_EQ(pre_step_test(three, sparse, 1, &step, limits), 0);
    EXPECT_EQ(step, 3);
}

}  // namespace
