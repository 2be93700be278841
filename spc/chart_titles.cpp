// form_chart_title: one place names every chart to the user.
#include "spc/chart_titles.h"

#include "core/chart_record.h"
#include "core/config_store.h"
#include "core/globals.h"
#include "platform/sys/format.h"
#include "platform/ui/userint.h"

// Every path that does not write returns with title untouched, so callers must pre-fill it;
// chart_title starts from an empty string, so an unknown type or sub-type gives an empty title.
void form_chart_title(char* title, int channel, int type, int subtype, int index)
{
    const short ch = static_cast<short>(channel), ty = static_cast<short>(type), sub = static_cast<short>(subtype),
                step = static_cast<short>(index);
    // Only channels 1 to 32 are accepted. Endpoint charts skip this check because show_chart sets
    // their channel to ENDPOINT_CHANNEL.
    if ((ch < 1 || ch > 32) && ty != METRIC_ENDPOINT) {
        MessagePopup("Title Error", "Invalid name index.");
        return;
    }
    char text[33];
    // Each call reads one name tag of this channel into text. The result is passed straight in as
    // the %s argument, so each format call reads one tag.
    auto name = [&](int param) { return get_put_char(hdbc, param, ch, TAGS_READ, text); };
    const char* fmt = nullptr;
    switch (ty) {
    case KIND_PLAIN:
    case KIND_TC:
    case KIND_TC_J:
    case KIND_TC_K: {
        // The table is indexed directly by the sub-type, so its entries must follow the order of
        // the STAT_ values, and slot 0 is never used. A sub-type outside STAT_MEAN..STAT_MAXIMUM
        // writes nothing.
        static const char* const forms[] = {nullptr, "%s Mean", "%s Std Dev", "%s Minimum", "%s Maximum"};
        if (sub >= STAT_MEAN && sub <= STAT_MAXIMUM) vsys::format_into(title, kChartTitleSize, forms[sub], name(TAG_CHANNEL_NAME));
        return;
    }
    case METRIC_STEP:
        switch (sub) {
        case STEP_OVERSHOOT_AREA: fmt = "%s Step Overshoot Area %i"; break;
        case STEP_UNDERSHOOT_AREA: fmt = "%s Step Undershoot Area %i"; break;
        case STEP_STABILITY_TIME: fmt = "%s Stability Time Step %i"; break;
        case STEP_DECAY_CONSTANT: fmt = "%s Decay Constant Step %i"; break;
        case STEP_UNDERSHOOT_MINIMUM: fmt = "%s Step Undershoot Minimum %i"; break;
        case STEP_OVERSHOOT_MAXIMUM: fmt = "%s Step Overshoot Maximum %i"; break;
        default: return;
        }
        // step is widened from short to int for %i. For example, step 3 of a channel named Flow
        // with STEP_DECAY_CONSTANT gives "Flow Decay Constant Step 3".
        vsys::format_into(title, kChartTitleSize, fmt, name(TAG_CHANNEL_NAME), step);
        return;
    case METRIC_SIGMA_VECTOR: vsys::format_into(title, kChartTitleSize, "%s Sigma (%% of POR)", name(TAG_CHANNEL_NAME)); return;
    case METRIC_TIMER: vsys::format_into(title, kChartTitleSize, "%s", name(TAG_TIMER_NAME)); return;
    case METRIC_ENDPOINT: {
        static const char* const forms[] = {"Endpoint Time", "Total Clean Time", "Endpoint Max(Particles)"};
        if (sub >= ENDPOINT_TIME && sub <= ENDPOINT_MAX_PARTICLES) vsys::format_into(title, kChartTitleSize, "%s", forms[sub]);
        return;
    }
    case METRIC_PEDESTAL: {
        static const char* const forms[] = {nullptr, "Pedestal %i Mean", "Pedestal %i Standard Deviation",
                                            "Pedestal %i Minimum", "Pedestal %i Maximum"};
        // Pedestal titles carry the channel number rather than its stored name, so no tag is read
        // here.
        if (sub >= STAT_MEAN && sub <= STAT_MAXIMUM) vsys::format_into(title, kChartTitleSize, forms[sub], ch);
        return;
    }
    default: return;
    }
}
