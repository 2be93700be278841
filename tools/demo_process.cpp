// Makes the demo's process from its setup file through the same stores the programs use.
#include "tools/demo_process.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/config_store.h"
#include "core/globals.h"
#include "platform/sys/files.h"
#include "spc/chart_catalogue.h"
#include "spc/limit_table.h"

namespace vdemo {

namespace {

// Strips spaces and tabs in front and spaces, tabs and CR behind; an all-blank string becomes
// empty.
std::string trim(std::string s)
{
    s.erase(0, s.find_first_not_of(" \t"));
    s.erase(s.find_last_not_of(" \t\r") + 1);
    return s;
}

// Eight whitespace-separated numbers in order: channel, type, subtype, index, rules and three
// limits; false if any one fails to parse, and any text after them is ignored.
bool parse_chart(const std::string& text, DemoChart& c)
{
    std::istringstream in(text);
    return static_cast<bool>(in >> c.channel >> c.type >> c.subtype >> c.index >> c.rules >> c.limits[0] >>
                             c.limits[1] >> c.limits[2]);
}

// The rule must pick one of the 13 fields of tree_text (0 to 12), and the name must fit its 8
// characters.
bool parse_tree(const std::string& text, DemoTree& t)
{
    std::istringstream in(text);
    return static_cast<bool>(in >> t.channel >> t.type >> t.subtype >> t.index >> t.rule >> t.name) && t.rule >= 0 &&
           t.rule < 13 && !t.name.empty() && t.name.size() <= 8;
}

// The catalogue's tree text: 13 fields of 8 characters, a blank ending a shorter name.
std::string tree_text(const DemoSetup& s, const DemoChart& c)
{
    std::string text;
    for (const DemoTree& t : s.trees) {
        // Only trees with the chart's channel, type, subtype and index are placed.
        if (t.channel != c.channel || t.type != c.type || t.subtype != c.subtype || t.index != c.index) continue;
        const std::size_t at = static_cast<std::size_t>(8 * t.rule);
        // Grows the text with blanks to reach the field. For example, rule 2 with name "AB" gives
        // 24 characters, with "AB      " at 16 to 23; a later tree with the same rule overwrites
        // the field.
        if (text.size() < at + 8) text.resize(at + 8, ' ');
        text.replace(at, 8, (t.name + "        ").substr(0, 8));
    }
    return text;
}

const std::string& value(const DemoSetup& s, const char* key)
{
    // A missing key yields this static empty string, so the returned reference is always valid.
    static const std::string none;
    auto it = s.values.find(key);
    return it == s.values.end() ? none : it->second;
}

// Base 0: "0x10" reads as 16 and a leading 0 means octal; a missing key gives 0.
int as_int(const DemoSetup& s, const char* key) { return static_cast<int>(std::strtol(value(s, key).c_str(), nullptr, 0)); }
double as_double(const DemoSetup& s, const char* key) { return std::strtod(value(s, key).c_str(), nullptr); }

template <typename T, std::size_t N>
void fill(T (&array)[N], const DemoSetup& s, const char* key)
{
    // Indices outside the array are skipped, and elements not named keep what they held; each
    // value is read as a double and then cast to T.
    for (auto& [i, v] : channel_pairs(value(s, key)))
        if (i >= 0 && static_cast<std::size_t>(i) < N) array[i] = static_cast<T>(std::strtod(v.c_str(), nullptr));
}

// "1:1 2:0" as a mask with bit t-1 set for every timer t given a non-zero value.
int timer_bits(const DemoSetup& s, const char* key)
{
    // For example, "1:1 2:0 3:5" gives bits 0 and 2, which is 5; timers outside 1 to 16 are
    // ignored.
    int bits = 0;
    for (auto& [t, v] : channel_pairs(value(s, key)))
        if (t >= 1 && t <= 16 && std::atoi(v.c_str()) != 0) bits |= 1 << (t - 1);
    return bits;
}

void put_names(const DemoSetup& s, const char* key, int param)
{
    for (auto& [i, v] : channel_pairs(value(s, key))) {
        char name[33];
        // snprintf keeps at most 32 characters plus the terminator.
        std::snprintf(name, sizeof name, "%s", v.c_str());
        get_put_char(hdbc, param, i, TAGS_WRITE, name);
    }
}

}  // namespace

// Appends to `out` without clearing it; on a failure, whatever came before the bad line stays
// there. Every chart and decision_tree line adds an entry, while any other repeated key keeps its
// last value.
bool read_demo_setup(const std::string& path, DemoSetup& out, std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // A '#' starts a comment to the end of the line; without one, substr keeps the whole line.
        line = trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) {
            if (error) *error = path + ":" + std::to_string(number) + ": no '='";
            return false;
        }
        const std::string key = trim(line.substr(0, eq)), text = trim(line.substr(eq + 1));
        if (key == "chart") {
            DemoChart c {};
            if (!parse_chart(text, c)) {
                if (error) *error = path + ":" + std::to_string(number) + ": chart needs 8 numbers";
                return false;
            }
            out.charts.push_back(c);
        } else if (key == "decision_tree") {
            DemoTree t {};
            if (!parse_tree(text, t)) {
                if (error) *error = path + ":" + std::to_string(number) + ": decision_tree needs 5 numbers and a name";
                return false;
            }
            out.trees.push_back(t);
        } else {
            out.values[key] = text;
        }
    }
    return true;
}

// Splits "index:value" items on whitespace and skips items with no colon. An index that is not a
// number reads as 0, and a repeated index keeps its last value.
std::map<int, std::string> channel_pairs(const std::string& text)
{
    std::map<int, std::string> out;
    std::istringstream in(text);
    std::string item;
    while (in >> item) {
        auto colon = item.find(':');
        if (colon == std::string::npos) continue;
        out[std::atoi(item.substr(0, colon).c_str())] = item.substr(colon + 1);
    }
    return out;
}

void apply_demo_setup(const DemoSetup& s)
{
    // Every key missing from the setup reads as 0.
    channels = static_cast<std::uint8_t>(as_int(s, "channels"));
    VantrelChannelStatusBits = static_cast<std::uint32_t>(std::strtoul(value(s, "VantrelChannelStatusBits").c_str(), nullptr, 0));
    sample_rate_index = as_int(s, "sample_rate_index");
    // A sample rate index of 0 or less still gives a rate of 1.
    sample_rate = sample_rate_index > 0 ? sample_rate_index : 1;
    fill(channel_type, s, "channel_type");
    fill(channel_slope, s, "channel_slope");
    fill(channel_inter, s, "channel_inter");
    fill(steps_per_process, s, "steps_per_process");
    fill(step_set_channel, s, "step_set_channel");
    trigger = static_cast<short>(as_int(s, "trigger"));
    trig_type = static_cast<short>(as_int(s, "trig_type"));
    trig_ch = static_cast<short>(as_int(s, "trig_ch"));
    trig_log = static_cast<short>(as_int(s, "trig_log"));
    trig_val = as_double(s, "trig_val");
    delay = as_int(s, "delay");
    minimum_trig_width = as_int(s, "minimum_trig_width");
    precoat_minimum = as_int(s, "precoat_minimum");
    timer_status_bit = as_int(s, "timer_status_bit");
    fill(timer_start_channel, s, "timer_start_channel");
    fill(timer_end_channel, s, "timer_end_channel");
    fill(timer_start_val, s, "timer_start_val");
    fill(timer_end_val, s, "timer_end_val");
    fill(timer_start_gun, s, "timer_start_gun");
    fill(timer_end_gun, s, "timer_end_gun");
    // Logic per timer: 1 rising above the level, 0 falling below it.
    timer_start_logic_bit = timer_bits(s, "timer_start_logic_bit");
    timer_end_logic_bit = timer_bits(s, "timer_end_logic_bit");
}

void put_channel_names(const DemoSetup& s) { put_names(s, "channel_names", TAG_CHANNEL_NAME); }

bool seed_demo_process(const DemoSetup& s, std::string* error)
{
    char text[33];
    // Process slot 3 is named ETCH and made current, matching recipe_num.
    std::snprintf(text, sizeof text, "%s", "ETCH");
    get_put_char(hdbc, CFG_PROCESS_NAME, 3, CONFIG_WRITE, text);
    std::snprintf(text, sizeof text, "%s", "3");
    get_put_char(hdbc, CFG_SETTING, CFG_CURRENT_PROCESS, CONFIG_WRITE, text);
    recipe_num = 3;
    apply_demo_setup(s);
    get_put_number(0, 0, SAVE_CHANNEL_GROUP, 0.0);
    get_put_number(0, 0, SAVE_STEP_GROUP, 0.0);
    get_put_number(0, 0, SAVE_TIMER_GROUP, 0.0);
    put_channel_names(s);
    put_names(s, "timer_names", TAG_TIMER_NAME);
    // Only channels 1 to 32 get a colour.
    for (auto& [ch, v] : channel_pairs(value(s, "channel_colors")))
        if (ch >= 1 && ch <= 32) get_put_number(DISPLAY_TRACE_COLOUR, static_cast<short>(ch), NUMBER_T_WRITE, std::strtod(v.c_str(), nullptr));
    double ymin = 0, ymax = 0;
    // The axis is written only when both numbers parse and min < max; otherwise it is left as it
    // was.
    if (std::istringstream(value(s, "strip_chart_y")) >> ymin >> ymax && ymin < ymax) {
        get_put_number(DISPLAY_Y_MIN, AXIS_OF_STRIP_CHART, NUMBER_T_WRITE, ymin);
        get_put_number(DISPLAY_Y_MAX, AXIS_OF_STRIP_CHART, NUMBER_T_WRITE, ymax);
    }
    // Each chart is copied, because chart_preferences takes non-const pointers to its fields and
    // `s` is const.
    for (DemoChart c : s.charts) {
        int points = 300, pager = 0, halt = 0;
        short activated = 0;
        // 105 bytes hold the 13 fields of 8 characters plus the terminator.
        char trees[105] = "", popup[255] = "";
        std::snprintf(trees, sizeof trees, "%s", tree_text(s, c).c_str());
        chart_preferences(CHART_WRITE, &c.channel, &c.type, &c.subtype, &c.index, &points, &pager, &c.rules,
                          &activated, trees, popup, &halt);
        // The first write also creates the limit table, seeded with the timers' limits.
        step_specs(LIMITS_WRITE, c.type, c.subtype, c.channel, c.index, c.limits);
        double back[3] = {0, 0, 0};
        // Fails unless the read returns 1 and the third limit comes back equal; the first two
        // limits are not compared.
        if (step_specs(LIMITS_READ, c.type, c.subtype, c.channel, c.index, back) != 1 || back[2] != c.limits[2]) {
            if (error) *error = "the limits of a chart could not be stored";
            return false;
        }
    }
    return true;
}

bool install_demo_trees(const DemoSetup& s, const std::string& tree_source, const std::string& directory,
                        std::string* error)
{
    // With no trees, nothing is created.
    if (s.trees.empty()) return true;
    const std::string folder = vsys::path_join(directory, "TREES");
    if (vsys::Result made = vsys::ensure_directory(folder); !made) {
        if (error) *error = made.error;
        return false;
    }
    // Copies <name>.TXT from the source into TREES and stops at the first failure; files copied
    // before it stay in place.
    for (const DemoTree& t : s.trees) {
        const std::string file = t.name + ".TXT";
        if (vsys::Result copied = vsys::copy_file(vsys::path_join(tree_source, file), vsys::path_join(folder, file));
            !copied) {
            if (error) *error = copied.error;
            return false;
        }
    }
    return true;
}

}  // namespace vdemo
