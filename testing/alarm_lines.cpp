// The texts of the alarm window: list and detail lines of one alarm row, Pareto lines of one kind.
#include "testing/alarm_lines.h"

#include "core/chart_record.h"
#include "core/config_store.h"
#include "core/globals.h"
#include "platform/sys/format.h"
#include "testing/chart_code.h"

namespace {

// The channel's name as the tag store gives it, read into a 33-byte buffer and returned as a
// string.
std::string channel_name(int channel)
{
    char name[33];
    get_put_char(hdbc, TAG_CHANNEL_NAME, channel, TAGS_READ, name);
    return name;
}

// The same lookup as channel_name but for timer names; timer alarms carry the timer number in
// their channel field.
std::string timer_name(int timer)
{
    char name[33];
    get_put_char(hdbc, TAG_TIMER_NAME, timer, TAGS_READ, name);
    return name;
}

// The rule's short label from its alarm number, at most two characters; it stays empty when the
// lookup writes nothing.
std::string label_of(int rule)
{
    char label[3] = "";
    get_text_from_alarm_num(static_cast<short>(rule), label);
    return label;
}

// Plain and the three TC kinds are all statistics charts, so their lines share one format: channel
// name, then the statistic's name.
bool statistics_type(int type) { return type == KIND_PLAIN || type == KIND_TC || type == KIND_TC_J || type == KIND_TC_K; }

}  // namespace

// Packs channel, type, subtype, index and rule into the one number that the list items carry as
// their values and that get_info_from_code splits back apart.
int AlarmRow::code() const { return chart_code(channel, type, subtype, index, rule); }

// An unknown subtype gives an empty name, so the line is still formed, only with a blank where the
// metric's name would stand.
const char* step_metric_name(int subtype)
{
    switch (subtype) {
    case STEP_OVERSHOOT_AREA: return "Overshoot Area";
    case STEP_UNDERSHOOT_AREA: return "Undershoot Area";
    case STEP_STABILITY_TIME: return "Stability Time";
    case STEP_DECAY_CONSTANT: return "Decay Constant";
    case STEP_UNDERSHOOT_MINIMUM: return "Undershoot Minimum";
    case STEP_OVERSHOOT_MAXIMUM: return "Overshoot Maximum";
    default: return "";
    }
}

const char* statistic_name(int subtype)
{
    switch (subtype) {
    case STAT_MEAN: return "Mean";
    case STAT_STDEV: return "Std Dev";
    case STAT_MINIMUM: return "Minimum";
    case STAT_MAXIMUM: return "Maximum";
    default: return "";
    }
}

// The leading escape colours the list line red. Endpoint alarms have no recipe of their own and
// are headed "Plasma Clean" instead.
std::string alarm_header_line(const AlarmRow& row)
{
    if (row.type == METRIC_ENDPOINT) return vsys::strprintf("\033fgFF0000 Plasma Clean, %s, #%i", row.trace_id, row.wafer);
    return vsys::strprintf("\033fgFF0000 %s, %s, #%i", row.recipe, row.trace_id, row.wafer);
}

// The escape places the text at a fixed pixel offset in the list. An empty result stands for a
// kind with no text, and alarm_list shows "Unknown alarm" in its place.
std::string alarm_detail_line(const AlarmRow& row)
{
    const std::string label = label_of(row.rule);
    const char* l = label.c_str();
    if (statistics_type(row.type))
        return vsys::strprintf("\033p50l%s %s %s %s Rule %s", row.date, row.time, channel_name(row.channel).c_str(),
                               statistic_name(row.subtype), l);
    switch (row.type) {
    case METRIC_STEP:
        return vsys::strprintf("\033p50l%s %s %s %s Step %.2i Rule %s", row.date, row.time,
                               channel_name(row.channel).c_str(), step_metric_name(row.subtype), row.index, l);
    case METRIC_SIGMA_VECTOR:
        return vsys::strprintf("\033p50l%s %s %s Sigma Vector Rule %s", row.date, row.time,
                               channel_name(row.channel).c_str(), l);
    case METRIC_TIMER:
        return vsys::strprintf("\033p50l%s %s %s Rule %s", row.date, row.time, timer_name(row.channel).c_str(), l);
    case METRIC_ENDPOINT:
        if (row.subtype == ENDPOINT_TIME) return vsys::strprintf("\033p50l%s %s Endpoint Time Rule %s", row.date, row.time, l);
        if (row.subtype == ENDPOINT_CLEAN_TIME) return vsys::strprintf("\033p50l%s %s Clean Time Rule %s", row.date, row.time, l);
        if (row.subtype == ENDPOINT_MAX_PARTICLES)
            return vsys::strprintf("\033p50l%s %s Endpoint Max(Particles) Rule %s", row.date, row.time, l);
        // An endpoint subtype without a name gives no line.
        return "";
    case METRIC_PEDESTAL:
        // Pedestal alarms name the pedestal by its channel number, not by a tag name.
        return vsys::strprintf("\033p50l%s %s Ped %.1i %s Rule %s", row.date, row.time, row.channel,
                               statistic_name(row.subtype), l);
    default: return "";
    }
}

// One Pareto line: n is the rank, count is the number of alarms of the kind, and the escapes set
// the columns for count and text. The code is rebuilt as text because get_info_from_code reads its
// fields from the string.
std::string pareto_line(int n, int count, const char* process, int code)
{
    char text[16];
    // Zero-pads to nine digits, so code 12345 becomes "000012345" and every field sits at a fixed
    // position.
    vsys::format_into(text, sizeof text, "%.9d", code);
    short channel, type, subtype, step, rule;
    get_info_from_code(text, &channel, &type, &subtype, &step, &rule);
    const std::string label = label_of(rule);
    const char* l = label.c_str();
    if (statistics_type(type))
        return vsys::strprintf("%i\033p35l%i\033p75l %s,Rule %s %s %s", n, count, process, l,
                               channel_name(channel).c_str(), statistic_name(subtype));
    switch (type) {
    case METRIC_STEP:
        return vsys::strprintf("%i\033p35l%i\033p75l %s,Rule %s %s %s Step%.2i", n, count, process, l,
                               channel_name(channel).c_str(), step_metric_name(subtype), step);
    case METRIC_SIGMA_VECTOR:
        return vsys::strprintf("%i\033p35l%i\033p75l %s,Rule %s %s Sigma Vector", n, count, process, l,
                               channel_name(channel).c_str());
    case METRIC_TIMER:
        return vsys::strprintf("%i\033p35l%i\033p75l %s,Rule %s %s", n, count, process, l, timer_name(channel).c_str());
    case METRIC_ENDPOINT:
        // Endpoint lines name no process: they always read "Plasma Clean".
        if (subtype == ENDPOINT_TIME) return vsys::strprintf("%i\033p35l%i\033p75l Plasma Clean,Rule %s Endpoint Time", n, count, l);
        if (subtype == ENDPOINT_CLEAN_TIME) return vsys::strprintf("%i\033p35l%i\033p75l Plasma Clean,Rule %s Clean Time", n, count, l);
        if (subtype == ENDPOINT_MAX_PARTICLES)
            return vsys::strprintf("%i\033p35l%i\033p75l Plasma Clean,Rule %s Endpoint Max(Particles)", n, count, l);
        return "";
    case METRIC_PEDESTAL:
        return vsys::strprintf("%i\033p35l%i\033p75l %s,Rule %s PED%.1i %s", n, count, process, l, channel,
                               statistic_name(subtype));
    default: return "";
    }
}
