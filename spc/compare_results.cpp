// The batch comparison's intervals and verdicts, its results popup, and Print and Save of a text popup.
#include "spc/compare_results.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/chart_record.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/panel_framework.h"
#include "core/wait_panel.h"
#include "panels/compare.h"
#include "panels/pop.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "platform/sys/launch.h"
#include "platform/ui/userint.h"
#include "spc/chart_data.h"
#include "spc/chart_titles.h"
#include "spc/compare_confidence.h"
#include "spc/compare_window.h"
#include "testing/chart_code.h"

namespace {

// Each chart side of a comparison asks for up to this many points through its record's points
// field; the TEST record copies the value from the POR record.
constexpr int kComparePoints = 500;
// add_line cuts longer lines to their first 295 characters before they enter the list, so a
// 300-character line loses its last 5.
constexpr std::size_t kLineLength = 295;
constexpr char kEscape = '\033';

// Verdict suffixes appended to a chart's heading line. strip_codes removes the leading column and
// colour codes, so a saved or printed result shows only the word.
const char* const kPass = "\033p500l\033fg00FF00PASS";
const char* const kFail = "\033p500l\033fgFF0000FAIL";
const char* const kWarning = "\033p500l\033fgFF0000WARNING";
const char* const kNoResult = "\033p500l\033fgFF0000NOT COMPARED";
// What load_data answers for a table that is there but could not be read (told).
constexpr int kUnreadTable = -2;

// Holds an optional replacement for listed_charts. It stays empty until provide_chart_list_reader
// sets it, and compared_charts falls back to listed_charts while it is empty.
std::function<std::vector<ListedChart>()>& reader()
{
    static std::function<std::vector<ListedChart>()> r;
    return r;
}

void add_line(int popup, const std::string& line)
{
    const std::string bounded = line.size() > kLineLength ? line.substr(0, kLineLength) : line;
    InsertListItem(popup, POP_LINES, -1, bounded.c_str(), 0);
}

// A group with no entries writes nothing, not even its title. Otherwise it writes the title, each
// entry indented, then a blank separator line.
void add_group(int popup, const char* title, const std::vector<std::string>& entries)
{
    if (entries.empty()) return;
    add_line(popup, title);
    for (const std::string& entry : entries) add_line(popup, "\033p100l" + entry);
    add_line(popup, "");
}

// The sign of logic picks the relation: negative gives "<", positive gives ">", and zero gives
// "=".
void add_wafers(int popup, const char* title, const std::vector<WaferCondition>& wafers)
{
    if (wafers.empty()) return;
    add_line(popup, title);
    for (const WaferCondition& c : wafers)
        add_line(popup, vsys::strprintf(c.logic < 0   ? "\033p100lWAFER < %i"
                                        : c.logic > 0 ? "\033p100lWAFER > %i"
                                                      : "\033p100lWAFER = %i",
                                        c.number));
    add_line(popup, "");
}

// POR groups come first, then TEST, each in the order systems, recipes, lots, wafers; empty groups
// leave no trace.
void write_header(int popup, const ComparedBatches& batches)
{
    add_group(popup, "POR Systems:", batches.por.systems);
    add_group(popup, "POR Recipes:", batches.por.recipes);
    add_group(popup, "POR Lots:", batches.por.lots);
    add_wafers(popup, "POR Wafers:", batches.por.wafers);
    add_group(popup, "TEST Systems:", batches.test.systems);
    add_group(popup, "TEST Recipes:", batches.test.recipes);
    add_group(popup, "TEST Lots:", batches.test.lots);
    add_wafers(popup, "TEST Wafers:", batches.test.wafers);
}

// Below 25 points the count line gets the WARNING suffix and is followed by an advisory line. For
// example, n=10 writes two lines and n=25 writes one.
void add_count_lines(int popup, const char* batch, int n)
{
    if (n >= 25) {
        add_line(popup, vsys::strprintf("\033p20l%i points have been used to calculate the %s standard deviation.", n, batch));
        return;
    }
    add_line(popup, vsys::strprintf("\033p20lOnly %i points have been used to calculate the %s standard deviation.%s", n,
                                    batch, kWarning));
    add_line(popup, "\033p20lAt least 25 points are recommended for an accurate comparison.");
}

// One chart's block of lines. The chart is loaded into records of the comparison's own, so the chart window
// keeps what it shows. False when a table it reads could not be read: its block then says so, with no verdict, and
// the failure is told once.
bool compare_chart(int popup, int code, const ComparedBatches& batches)
{
    char text[24] = "";
    // In 64 bits: the magnitude of the most negative code does not fit an int.
    vsys::format_into(text, sizeof text, "%.9lld", code < 0 ? -static_cast<long long>(code) : static_cast<long long>(code));
    short rule = 0;
    // The process comes from the current recipe. TEST is copied only after decoding, so both
    // records share identity and point count and differ only in the batches they load.
    ChartRecord por;
    por.process = recipe_num;
    get_info_from_code(text, &por.channel, &por.type, &por.subtype, &por.step, &rule);
    por.points = kComparePoints;
    ChartRecord test = por;

    std::string failure;
    int loadedP = 0, loadedT = 0;
    {
        // Collects SQL errors raised during both loads; only the first is kept as the failure text
        // shown to the user.
        SqlErrorCapture errors;
        loadedP = load_data(por, batches.por, 0);
        // Lets pending user-interface events run between the two loads.
        ProcessSystemEvents();
        // The TEST batch reads the same table: not waited for again once it could not be read.
        if (loadedP != kUnreadTable) loadedT = load_data(test, batches.test, 0);
        if (errors.any()) failure = errors.first();
    }
    // A negative load result counts as zero points here. The unreadable case has already been kept
    // in loadedP and loadedT and is checked below before these counts matter.
    const int nP = std::max(loadedP, 0);
    const double meanP = por.data_mean, sP = por.data_stdev;
    const int nT = std::max(loadedT, 0);
    const double meanT = test.data_mean, sT = test.data_stdev;

    // A chart without a title is named by its code.
    char title[kChartTitleSize] = "";
    vsys::format_into(title, sizeof title, "%s", text);
    form_chart_title(title, por.channel, por.type, por.subtype, por.step);
    const std::string heading = std::string(title) + "     POR mean - TEST mean ";

    // When the POR load is unreadable, loadedT stays 0, so this test alone catches a table that
    // failed for either side.
    if (loadedP == kUnreadTable || loadedT == kUnreadTable) {
        // No verdict from data that was not read: the block says why, in a saved or printed result too.
        add_line(popup, heading + kNoResult);
        add_line(popup, "\033p20l" + (failure.empty() ? std::string("The chart's data could not be read.") : failure) +
                            "  Cannot perform comparison.");
        add_line(popup, "");
        if (!failure.empty()) ShowErrorText(failure);
        return false;
    }
    // Returns true so the remaining charts are still compared. For example, nP=2 and nT=10 gives a
    // FAIL heading plus the POR reason line only.
    if (nP < 3 || nT < 3) {
        add_line(popup, heading + kFail);
        if (nP < 3) add_line(popup, "\033p20lLess than 3 points in POR data.  Cannot perform comparison.");
        if (nT < 3) add_line(popup, "\033p20lLess than 3 points in TEST data.  Cannot perform comparison.");
        add_line(popup, "");
        return true;
    }
    // Uses the global confidence_level, which also picks the label printed below.
    const Interval iv = compare_means(nP, meanP, sP, nT, meanT, sT, confidence_level);
    add_line(popup, heading + (iv.pass ? kPass : kFail));
    add_count_lines(popup, "POR", nP);
    add_count_lines(popup, "TEST", nT);
    add_line(popup, vsys::strprintf("\033p20lPOR mean = %.6f", meanP));
    add_line(popup, vsys::strprintf("\033p20lPOR standard deviation = %.6f", sP));
    add_line(popup, vsys::strprintf("\033p20lTEST mean = %.6f", meanT));
    add_line(popup, vsys::strprintf("\033p20lTEST standard deviation = %.6f", sT));
    const char* label = confidence_label(confidence_level);
    // The sentence naming which mean is larger appears only when both sides reach 25 points. half
    // is t*se; for an interval of (0.2, 1.0) it is 0.4, around a difference of 0.6.
    if (nP >= 25 && nT >= 25) {
        const double half = (iv.upper - iv.lower) / 2;
        if (iv.pass)
            add_line(popup, vsys::strprintf("\033p20lThere is less than %s confidence that there is a difference between "
                                            "the means.",
                                            label));
        else if (meanT > meanP)
            add_line(popup, vsys::strprintf("\033p20lThe TEST mean is greater than the POR mean by %.3f +/- %.3f",
                                            meanT - meanP, half));
        else
            add_line(popup, vsys::strprintf("\033p20lThe POR mean is greater than the TEST mean by %.3f +/- %.3f",
                                            meanP - meanT, half));
    }
    // The interval is printed for every compared chart, including those with fewer than 25 points
    // a side.
    add_line(popup, vsys::strprintf("\033p20l%s Confidence Interval = (%.6f, %.6f)", label, iv.lower, iv.upper));
    add_line(popup, "");
    return true;
}

}  // namespace

std::vector<ListedChart> compared_charts() { return reader() ? reader()() : listed_charts(); }

void provide_chart_list_reader(std::function<std::vector<ListedChart>()> r) { reader() = std::move(r); }

// The standard error combines each side's variance over its count, and the degrees of freedom are
// nP+nT-2. For nP=nT=25 and sP=sT=1: se=sqrt(0.04+0.04)≈0.283, df=48. The comparison passes when
// the interval straddles zero (its bounds have a negative product), so a bound exactly at zero
// fails.
Interval compare_means(int nP, double meanP, double sP, int nT, double meanT, double sT, int level)
{
    Interval iv;
    iv.se = std::sqrt(sT * sT / nT + sP * sP / nP);
    iv.df = nP + nT - 2;
    iv.t = t_critical_value(iv.df, level);
    const double difference = meanP - meanT;
    iv.lower = difference - iv.t * iv.se;
    iv.upper = difference + iv.t * iv.se;
    // An interval without width says nothing about a spread: only equal means pass then.
    if (std::fabs(iv.lower - iv.upper) < 1e-9)
        iv.pass = std::fabs(difference) < 1e-9;
    else
        iv.pass = iv.lower * iv.upper < 0;
    return iv;
}

// Removes formatting codes from a popup line. ESC p…l is dropped up to and including the next 'l',
// and ESC f is dropped with the 8 characters after it. Any other ESC is dropped alone. For
// example, "\033p500l\033fg00FF00PASS" becomes "PASS".
std::string strip_codes(const std::string& label)
{
    std::string out;
    out.reserve(label.size());
    std::size_t i = 0;
    while (i < label.size()) {
        const std::size_t esc = label.find(kEscape, i);
        if (esc == std::string::npos) {
            out.append(label, i, std::string::npos);
            break;
        }
        out.append(label, i, esc - i);
        // A trailing ESC yields '\0' here and falls to the last branch, which drops just the ESC.
        const char next = esc + 1 < label.size() ? label[esc + 1] : '\0';
        if (next == 'p') {
            const std::size_t end = label.find('l', esc + 2);
            if (end == std::string::npos) break;  // an unfinished column code ends the line
            i = end + 1;
        } else if (next == 'f') {
            // The clamp keeps a colour code cut short at the line's end from moving past the
            // string.
            i = std::min(label.size(), esc + 9);
        } else {
            i = esc + 1;
        }
    }
    return out;
}

// Returns the popup handle, or -1. If the menu bar fails to load, the panel is discarded so no
// half-built popup remains.
int load_text_popup(int parent)
{
    const int popup = LoadPanel(parent, "pop.uir", POP);
    if (popup < 0) return -1;
    if (LoadMenuBar(popup, "pop.uir", POPMENU) < 0) {
        DiscardPanel(popup);
        return -1;
    }
    return popup;
}

// Writes every list label, stripped of codes, one per line. The file is committed only when every
// write succeeded; otherwise the file's error is shown with the path, and false is returned.
bool write_text_lines(int popup, const std::string& path)
{
    vsys::AtomicFile file(path, vsys::AtomicFile::Where::confined);  // a typed name
    if (!file.is_open()) {
        MessagePopup(path.c_str(), "Unable to open file");
        return false;
    }
    int n = 0;
    GetNumListItems(popup, POP_LINES, &n);
    bool ok = true;
    // The loop stops at the first write that fails.
    for (int i = 0; i < n && ok; ++i) {
        std::string label;
        GetLabelFromIndex(popup, POP_LINES, i, &label);
        ok = file.write(strip_codes(label) + "\n");
    }
    const vsys::Result written = ok ? file.commit() : vsys::Result::failure(file.error());
    if (!written.ok) {
        MessagePopup(path.c_str(), vsys::strprintf("Unable to write file (%s)", written.error.c_str()).c_str());
        return false;
    }
    return true;
}

// Menu callback for the text popup. Print writes to PRINT.TMP in vt_dir and then opens it with the
// system's document handler. Save asks for a *.TXT name and confirms before writing over an
// existing file.
void text_print_save(int, int item, void*, int panel)
{
    std::string path;
    if (item == POPMENU_FILE_PRINT) {
        path = vsys::path_join(vt_dir, "PRINT.TMP");
    } else if (item == POPMENU_FILE_SAVE) {
        const int chosen = FileSelectPopup(vt_dir.c_str(), "*.TXT", "*.TXT", "Please enter a text file name.",
                                           VAL_OK_BUTTON, 0, 0, 1, 1, &path);
        if (chosen == VAL_NO_FILE_SELECTED || path.empty()) return;
        if (chosen == VAL_EXISTING_FILE_SELECTED &&
            !ConfirmPopup("", ("Are you sure you want to write over " + path).c_str()))
            return;
    } else {
        return;
    }
    if (!write_text_lines(panel, path)) return;
    if (item != POPMENU_FILE_PRINT) return;
    int n = 0;
    GetNumListItems(panel, POP_LINES, &n);
    // By this point the file is already written; an empty list only keeps it from being opened.
    if (n == 0) {
        MessagePopup("", "No text to print.");
        return;
    }
    vsys::launch_document(path);
}

// Commit callback for the comparison. It refuses to run when no chart is checked. Otherwise it
// fills a results popup with the batch header and one block per checked chart, under a cancellable
// wait panel.
int perform_comparison(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    const std::vector<ListedChart> items = compared_charts();
    const bool any = std::any_of(items.begin(), items.end(), [](const ListedChart& c) { return c.checked; });
    if (!any) {
        MessagePopup("", "No SPC Charts have been selected.  Please select charts with the SELECT SPC CHARTS/VIEW "
                         "DUAL SPC CHARTS command button.");
        SetActiveCtrl(panel, COMPARE_CHARTS);
        return 1;
    }
    int popup = load_text_popup(0);
    if (popup < 0) return 0;
    SetPanelAttribute(popup, ATTR_TITLE, "Batch Comparison Results");
    for (int c : {POP_HEADING, POP_EXTRA3, POP_EXTRA2, POP_EXTRA1}) SetCtrlAttribute(popup, c, ATTR_VISIBLE, 0);
    // Close stays dimmed while the popup fills and is re-enabled only after the loop ends.
    SetCtrlAttribute(popup, POP_CLOSE, ATTR_DIMMED, 1);
    ClearListCtrl(popup, POP_LINES);
    InstallPopup(popup);
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    // A copy: a batch chosen while the popup fills does not change the comparison under way.
    const ComparedBatches batches = compared_batches();
    write_header(popup, batches);
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    {
        WaitPanel wait("Calculating Confidence Intervals...");
        const int n = static_cast<int>(items.size());
        // Progress counts every listed chart, checked or not. With 4 listed charts, the bar reads
        // 0.5 after the second.
        for (int i = 0; i < n; ++i) {
            if (items[static_cast<std::size_t>(i)].checked &&
                !compare_chart(popup, items[static_cast<std::size_t>(i)].code, batches)) {
                // Told once: the charts after it are not compared, rather than each waiting for a table again.
                if (std::any_of(items.begin() + i + 1, items.end(), [](const ListedChart& c) { return c.checked; }))
                    add_line(popup, "\033p20lThe charts after it were not compared.");
                break;
            }
            // On cancel the bar is set full and the loop stops; charts not yet reached are simply
            // absent from the popup.
            const bool cancel = wait.cancelled();
            wait.progress(cancel ? 1.0 : static_cast<double>(i + 1) / n);
            if (cancel) break;
        }
    }
    // The close callback is installed only once filling is over, together with re-enabling Close.
    InstallCtrlCallback(popup, POP_CLOSE, cancel_uncommitted, nullptr);
    SetCtrlAttribute(popup, POP_CLOSE, ATTR_DIMMED, 0);
    return 0;
}
