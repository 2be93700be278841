// Placing a window's controls for a client of any size from each control's own geometry, so that scaling down
// and back up loses nothing and a tiled window shows every control without scrolling.
#include "core/control_layout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/text_width.h"
#include "platform/ui/userint.h"

namespace vcore {

namespace {

constexpr int kBothScrollBars = 3;
// A window that scrolls draws its scroll bars inside its client area (14 pixels, style.css): the other axis gives
// them room, or they cover its last column or row.
constexpr int kScrollBar = 14;
// The front end writes a label above its control in 11-pixel text on a 13-pixel line.
constexpr int kLabelHeight = 13;
// Empty room between controls gives way first, but not all of it: controls never touch.
constexpr double kGapLeast = 0.2;
// Anything with text keeps room for one line of 11-pixel text (with its border). Buttons, text messages and indicators
// keep the width their text takes at 11 px, so that the front end never cuts them; fields the user types in keep most
// of theirs, past which they scroll their text.
constexpr int kButtonHeight = 16;
constexpr int kFieldHeight = 18;
constexpr int kTextHeight = 14;
constexpr double kTextWidthLeast = 0.45;
// Plots and lists give way most: a plot keeps a readable area, a list a few rows.
constexpr int kPlotHeight = 80;
constexpr int kPlotWidth = 120;
constexpr int kListHeight = 68;
constexpr int kTextBoxHeight = 22;
constexpr double kAreaWidthLeast = 0.3;
// What the front end draws around a button's text, a field's and a read-out's (border and padding), and a pixel either
// side for rounding.
constexpr int kButtonChrome = 12;
constexpr int kFieldChrome = 10;
constexpr int kReadOutChrome = 2;
constexpr int kButtonBorders = 4;

struct Box {
    int top = 0, left = 0, width = 0, height = 0;
};

// A piecewise linear map of one axis: the own coordinates of its breakpoints and where each is placed now.
struct AxisMap {
    std::vector<double> own{0.0};
    std::vector<double> placed{0.0};
    double last_factor = 1.0;  // beyond the last breakpoint

    static double through(const std::vector<double>& from, const std::vector<double>& to, double beyond, double v)
    {
        if (from.size() < 2) return v * beyond;
        if (v <= from.front()) {
            const double k = from[1] > from[0] ? (to[1] - to[0]) / (from[1] - from[0]) : 1.0;
            return to.front() + (v - from.front()) * k;
        }
        if (v >= from.back()) return to.back() + (v - from.back()) * beyond;
        const auto it = std::upper_bound(from.begin(), from.end(), v);
        const std::size_t i = static_cast<std::size_t>(it - from.begin());
        const double span = from[i] - from[i - 1];
        return to[i - 1] + (span > 0 ? (v - from[i - 1]) / span * (to[i] - to[i - 1]) : 0.0);
    }
    double place(double v) const { return through(own, placed, last_factor, v); }
    double back(double v) const { return through(placed, own, last_factor > 0 ? 1.0 / last_factor : 1.0, v); }
};

struct Kept {
    int id = 0;
    Box own;     // at the panel's own size
    Box placed;  // as last placed here
};

struct Layout {
    int width = 0, height = 0;  // the client at the panel's own size
    AxisMap x, y;
    std::vector<Kept> controls;
};

// How far a stretch of one axis may shrink: from..to in own coordinates, placed at no less than least times its
// length.
struct Reach {
    double from, to, least;
};

std::map<int, Layout>& layouts()
{
    static std::map<int, Layout> all;
    return all;
}

Box box_of(int panel, int ctrl)
{
    Box b;
    GetCtrlAttribute(panel, ctrl, ATTR_TOP, &b.top);
    GetCtrlAttribute(panel, ctrl, ATTR_LEFT, &b.left);
    GetCtrlAttribute(panel, ctrl, ATTR_WIDTH, &b.width);
    GetCtrlAttribute(panel, ctrl, ATTR_HEIGHT, &b.height);
    return b;
}

std::vector<int> controls_of(int panel)
{
    std::vector<int> ids;
    int ctrl = 0;
    GetPanelAttribute(panel, ATTR_PANEL_FIRST_CTRL, &ctrl);
    while (ctrl > 0) {
        ids.push_back(ctrl);
        int next = 0;
        if (GetCtrlAttribute(panel, ctrl, ATTR_NEXT_CTRL, &next) < 0) break;
        ctrl = next;
    }
    return ids;
}

bool same(const Box& a, const Box& b)
{
    return a.top == b.top && a.left == b.left && a.width == b.width && a.height == b.height;
}

bool one_line(int style) { return style == CTRL_STRING || style == CTRL_RING; }

// Kinds the front end labels above the control.
bool labelled_above(int style)
{
    switch (style) {
    case CTRL_NUMERIC: case CTRL_SLIDE: case CTRL_STRING: case CTRL_RING: case CTRL_TEXT_BOX:
    case CTRL_BINARY_SWITCH: case CTRL_LED: case CTRL_LIST_BOX:
        return true;
    default:
        return false;
    }
}

double share(int least, int size) { return size > 0 ? std::min(1.0, static_cast<double>(least) / size) : 1.0; }

// The least factors of a control's height and width.
void least_of(int style, const Box& own, double& y, double& x)
{
    switch (style) {
    case CTRL_COMMAND_BUTTON: case CTRL_TOGGLE_BUTTON:
        y = share(kButtonHeight, own.height), x = kTextWidthLeast;
        return;
    case CTRL_NUMERIC: case CTRL_SLIDE:
        y = share(kFieldHeight, own.height), x = kTextWidthLeast;
        return;
    case CTRL_STRING: case CTRL_RING: case CTRL_PICTURE_BUTTON: case CTRL_CHECK_BOX: case CTRL_BINARY_SWITCH:
    case CTRL_LED:
        y = 1.0, x = style == CTRL_PICTURE_BUTTON ? 1.0 : kTextWidthLeast;
        return;
    case CTRL_TEXT_MSG:
        y = share(kTextHeight, own.height), x = kTextWidthLeast;
        return;
    case CTRL_TEXT_BOX:
        y = share(kTextBoxHeight, own.height), x = kAreaWidthLeast;
        return;
    case CTRL_LIST_BOX:
        y = share(kListHeight, own.height), x = kAreaWidthLeast;
        return;
    case CTRL_GRAPH: case CTRL_STRIP_CHART:
        y = share(kPlotHeight, own.height), x = std::max(kAreaWidthLeast, share(kPlotWidth, own.width));
        return;
    default:
        y = x = kGapLeast;
        return;
    }
}

// A number as the front end writes it: integers whole, others in their shortest exact form.
std::string number_text(const vui::Value& v)
{
    if (v.kind == vui::Value::Int) return std::to_string(v.i);
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, v.d).ptr;
    return std::string(buf, end);
}

std::string text_attr(int panel, int ctrl, int attribute)
{
    std::string text;
    GetCtrlAttribute(panel, ctrl, attribute, &text);
    return text;
}

// The pixels a button's or read-out's text needs at 11 px, with what is drawn around it, in a control `height` high;
// 0 for a field the user types in (it scrolls its text) or a control without text.
double text_need(int panel, int ctrl, int style, int height)
{
    switch (style) {
    case CTRL_COMMAND_BUTTON: case CTRL_TOGGLE_BUTTON: {
        const std::string label = text_attr(panel, ctrl, ATTR_LABEL_TEXT);
        std::vector<std::string> faces{label};
        // A toggle shows the text of its state: either may be the one shown.
        if (style == CTRL_TOGGLE_BUTTON)
            for (int a : {ATTR_ON_TEXT, ATTR_OFF_TEXT}) {
                const std::string face = text_attr(panel, ctrl, a);
                if (!face.empty()) faces.push_back(face);
            }
        const int lines = std::max(1, static_cast<int>((height - kButtonBorders) / kButtonLineHeight));
        double need = 0;
        for (const std::string& face : faces) need = std::max(need, wrapped_width(face, lines));
        return need > 0 ? need + kButtonChrome : 0.0;
    }
    case CTRL_TEXT_MSG: {
        // The front end shows the text the program wrote, or the label until it writes one.
        std::string text;
        if (GetCtrlVal(panel, ctrl, &text) < 0 || text.empty()) text = text_attr(panel, ctrl, ATTR_LABEL_TEXT);
        return text.empty() ? 0.0 : text_width(text) + kReadOutChrome;
    }
    case CTRL_NUMERIC: case CTRL_STRING: {
        int mode = 0;
        GetCtrlAttribute(panel, ctrl, ATTR_CTRL_MODE, &mode);
        if (mode != VAL_INDICATOR) return 0.0;
        vui::Value v;
        if (vui::detail::get_ctrl_val(panel, ctrl, v) < 0) return 0.0;
        const std::string text = v.kind == vui::Value::Text ? v.s : number_text(v);
        return text.empty() ? 0.0 : text_width(text) + kFieldChrome;
    }
    default:
        return 0.0;
    }
}

// How one axis holds its least: each stretch between breakpoints at no less than the least of every reach over it, or
// each reach as a whole (a text's width is the sum of the stretches its control spans, so a stretch another control
// already widened lends the text its room).
enum class Hold { EachStretch, WholeReach };

// Places one axis of `extent` own pixels into `target` pixels: every stretch shrinks by one common factor, but none
// below its least, nor a reach held whole below its (either may be more than its own length); growing is uniform.
AxisMap fit_axis(const std::vector<Reach>& reaches, double extent, double target, Hold hold = Hold::EachStretch)
{
    std::vector<double> points{0.0, extent};
    for (const Reach& r : reaches) {
        points.push_back(std::max(0.0, r.from));
        points.push_back(std::max(0.0, r.to));
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    const double reach = points.back();
    AxisMap map;
    if (reach <= 0 || target <= 0) return map;
    const std::size_t stretches = points.size() - 1;
    std::vector<double> least(stretches, kGapLeast);
    // Each reach by the stretches it spans, narrowest first: a wide one then only makes up what its parts lack.
    struct Span {
        std::size_t first, end;  // its stretches, first to one past its last
        double need;
    };
    std::vector<Span> spans;
    const auto at = [&](double v) {
        const auto it = std::lower_bound(points.begin(), points.end(), std::max(0.0, v));
        return static_cast<std::size_t>(it - points.begin());
    };
    for (const Reach& r : reaches) {
        const std::size_t first = at(r.from), end = at(r.to);
        if (end <= first) continue;
        if (hold == Hold::EachStretch)
            for (std::size_t i = first; i < end; ++i) least[i] = std::max(least[i], r.least);
        else
            spans.push_back({first, end, (points[end] - points[first]) * r.least});
    }
    std::sort(spans.begin(), spans.end(), [&](const Span& x, const Span& y) {
        return points[x.end] - points[x.first] < points[y.end] - points[y.first];
    });
    const double whole = extent > 0 ? extent : reach;
    auto lengths = [&](double t) {
        std::vector<double> placed(stretches);
        for (std::size_t i = 0; i < stretches; ++i) placed[i] = (points[i + 1] - points[i]) * std::max(least[i], t);
        // Growing a stretch never undoes a reach already made whole: a few rounds settle every one.
        for (int round = 0; round < 16; ++round) {
            bool grown = false;
            for (const Span& sp : spans) {
                double have = 0;
                for (std::size_t i = sp.first; i < sp.end; ++i) have += placed[i];
                if (have >= sp.need - 1e-6) continue;
                const double own = points[sp.end] - points[sp.first];
                for (std::size_t i = sp.first; i < sp.end; ++i)
                    placed[i] += (sp.need - have) * (points[i + 1] - points[i]) / own;
                grown = true;
            }
            if (!grown) break;
        }
        return placed;
    };
    auto placed_length = [&](double t) {
        const std::vector<double> placed = lengths(t);
        double sum = 0;
        for (std::size_t i = 0; i < stretches; ++i)
            if (points[i] < whole)
                sum += placed[i] * (std::min(points[i + 1], whole) - points[i]) / (points[i + 1] - points[i]);
        return sum;
    };
    // A stretch whose text needs more than its own length may make even the own size too small for the rest.
    double t = target / whole;
    if (placed_length(t) > target + 0.5) {
        if (placed_length(0.0) >= target) {
            t = 0.0;
        } else {
            double lo = 0.0, hi = t;
            for (int k = 0; k < 50; ++k) {
                const double mid = (lo + hi) / 2;
                (placed_length(mid) > target ? hi : lo) = mid;
            }
            t = lo;
        }
    }
    const std::vector<double> placed = lengths(t);
    map.own = points;
    map.placed.assign(points.size(), 0.0);
    for (std::size_t i = 0; i < stretches; ++i) map.placed[i + 1] = map.placed[i] + placed[i];
    map.last_factor = std::max(t, kGapLeast);
    return map;
}

int whole(double v) { return static_cast<int>(v + (v >= 0 ? 1e-6 : -1e-6)); }

}  // namespace

void scale_controls(int panel, int width, int height, int keep_right, int placed_elsewhere)
{
    int old_width = 0, old_height = 0, f = 0;
    GetPanelAttribute(panel, ATTR_WIDTH, &old_width);
    GetPanelAttribute(panel, ATTR_HEIGHT, &old_height);
    GetPanelAttribute(panel, ATTR_FRAME_THICKNESS, &f);
    const int cw = old_width - 2 * f, ch = old_height - 2 * f;
    auto found = layouts().find(panel);
    if (found == layouts().end()) {
        // A panel with no room inside its frame has nothing to scale from.
        if (cw <= 0 || ch <= 0) return;
        found = layouts().emplace(panel, Layout{cw, ch, {}, {}, {}}).first;
    }
    Layout& layout = found->second;
    // Not one control where it was last placed: the handle belongs to another panel now.
    const std::vector<int> ids = controls_of(panel);
    bool any_in_place = false;
    for (const Kept& k : layout.controls)
        for (int id : ids)
            if (id == k.id && same(box_of(panel, id), k.placed)) any_in_place = true;
    if (!layout.controls.empty() && !any_in_place) {
        if (cw <= 0 || ch <= 0) return;
        layout = Layout{cw, ch, {}, {}, {}};
    }
    // Each control's own geometry: kept, or taken back through the last placement where the program has set a side
    // since (or the control is new here).
    struct Now {
        Kept kept;
        Box current;
        int style = 0;
        bool shown = false;
        bool corner = false;
    };
    std::vector<Now> all;
    for (int id : ids) {
        Now n;
        n.current = box_of(panel, id);
        n.kept = Kept{id, n.current, n.current};
        bool known = false;
        for (const Kept& old : layout.controls)
            if (old.id == id) {
                n.kept = old;
                known = true;
                break;
            }
        const Box& c = n.current;
        Box& own = n.kept.own;
        const auto back_y = [&](int top, int size) { return whole(layout.y.back(top + size) - layout.y.back(top)); };
        const auto back_x = [&](int left, int size) { return whole(layout.x.back(left + size) - layout.x.back(left)); };
        if (!known || c.top != n.kept.placed.top || c.height != n.kept.placed.height) {
            own.top = whole(layout.y.back(c.top));
            own.height = back_y(c.top, c.height);
        }
        if (!known || c.left != n.kept.placed.left || c.width != n.kept.placed.width) {
            own.left = whole(layout.x.back(c.left));
            own.width = back_x(c.left, c.width);
        }
        GetCtrlAttribute(panel, id, ATTR_CTRL_STYLE, &n.style);
        int visible = 0;
        GetCtrlAttribute(panel, id, ATTR_VISIBLE, &visible);
        n.shown = visible != 0 && n.style != CTRL_TIMER;
        // The corner button keeps its row whether it is shown or not (it comes and goes with the number of windows,
        // and a layout that followed it would not come back the same), and takes no column: it is placed over the
        // top-right corner.
        n.corner = id == placed_elsewhere;
        // A one-line control keeps its height, whatever the window's size.
        if (one_line(n.style)) own.height = c.height;
        all.push_back(n);
    }
    // What each shown control needs: its box, and the line of its label above it. The rows are placed first: how
    // many lines a button's text may wrap onto sets the width it needs.
    const int target_w = width - 2 * f, target_h = height - 2 * f;
    std::vector<Reach> rows, columns;
    for (const Now& n : all) {
        if (!n.shown && !n.corner) continue;
        const Box& own = n.kept.own;
        double least_y = 1.0, least_x = 1.0;
        least_of(n.style, own, least_y, least_x);
        rows.push_back({static_cast<double>(own.top), static_cast<double>(own.top + own.height), least_y});
        std::string label;
        if (labelled_above(n.style) && GetCtrlAttribute(panel, n.kept.id, ATTR_LABEL_TEXT, &label) >= 0 && !label.empty())
            rows.push_back({static_cast<double>(own.top - kLabelHeight), static_cast<double>(own.top), 1.0});
    }
    layout.y = fit_axis(rows, layout.height, target_h);
    for (const Now& n : all) {
        if (!n.shown || n.corner) continue;
        const Box& own = n.kept.own;
        double least_y = 1.0, least_x = 1.0;
        least_of(n.style, own, least_y, least_x);
        const int height = one_line(n.style) ? n.current.height
                                             : whole(layout.y.place(own.top + own.height) - layout.y.place(own.top));
        // Controls are placed at whole pixels: a pixel more than the text keeps it whole wherever the edges round to.
        const double text = text_need(panel, n.kept.id, n.style, height);
        const double need = text > 0 ? std::ceil(text) + 1 : 0.0;
        // A read-only field shows only what the program wrote: its text is all it needs, however wide it was drawn.
        const bool read_out = n.style == CTRL_NUMERIC || n.style == CTRL_STRING;
        if (need > 0 && own.width > 0) least_x = read_out ? need / own.width : std::max(least_x, need / own.width);
        // A label above its control starts at its left edge: the control keeps the label's width, so that the label
        // never runs into the next one in its row.
        const std::string label = labelled_above(n.style) ? text_attr(panel, n.kept.id, ATTR_LABEL_TEXT) : std::string();
        if (!label.empty() && own.width > 0) least_x = std::max(least_x, (text_width(label) + 1) / own.width);
        columns.push_back({static_cast<double>(own.left), static_cast<double>(own.left + own.width), least_x});
    }
    // A child window along the right edge keeps its width: the controls make room for it instead of running under it.
    if (keep_right > 0 && keep_right < layout.width)
        columns.push_back({static_cast<double>(layout.width - keep_right), static_cast<double>(layout.width), 1.0});
    layout.x = fit_axis(columns, layout.width, target_w, Hold::WholeReach);
    // Only a window too small for even the least of its controls scrolls; a scroll bar along one axis takes room
    // from the other.
    const auto over_x = [&](int room) { return layout.x.place(layout.width) > room + 0.5; };
    const auto over_y = [&](int room) { return layout.y.place(layout.height) > room + 0.5; };
    const bool rows_over = over_y(target_h);
    if (rows_over) layout.x = fit_axis(columns, layout.width, target_w - kScrollBar, Hold::WholeReach);
    if (over_x(rows_over ? target_w - kScrollBar : target_w)) {
        layout.y = fit_axis(rows, layout.height, target_h - kScrollBar);
        if (!rows_over && over_y(target_h - kScrollBar))
            layout.x = fit_axis(columns, layout.width, target_w - kScrollBar, Hold::WholeReach);
    }
    const bool over = over_x(target_w) || over_y(target_h);
    SetPanelAttribute(panel, ATTR_PANEL_SCROLL_BARS, over ? kBothScrollBars : 0);
    std::vector<Kept> now;
    for (Now& n : all) {
        const Box& own = n.kept.own;
        const double top = layout.y.place(own.top), left = layout.x.place(own.left);
        Box b{whole(top), whole(left), whole(layout.x.place(own.left + own.width) - left),
              one_line(n.style) ? n.current.height : whole(layout.y.place(own.top + own.height) - top)};
        SetCtrlAttribute(panel, n.kept.id, ATTR_TOP, b.top);
        SetCtrlAttribute(panel, n.kept.id, ATTR_LEFT, b.left);
        SetCtrlAttribute(panel, n.kept.id, ATTR_WIDTH, b.width);
        if (!one_line(n.style)) SetCtrlAttribute(panel, n.kept.id, ATTR_HEIGHT, b.height);
        n.kept.placed = box_of(panel, n.kept.id);
        now.push_back(n.kept);
    }
    layout.controls = std::move(now);
}

bool texts_fit(int panel)
{
    for (int id : controls_of(panel)) {
        int style = 0, visible = 0;
        GetCtrlAttribute(panel, id, ATTR_CTRL_STYLE, &style);
        GetCtrlAttribute(panel, id, ATTR_VISIBLE, &visible);
        if (!visible || style == CTRL_TIMER || style == CTRL_PICTURE_BUTTON) continue;
        const Box b = box_of(panel, id);
        double need = text_need(panel, id, style, b.height);
        if (labelled_above(style)) need = std::max(need, text_width(text_attr(panel, id, ATTR_LABEL_TEXT)) + 1);
        if (std::ceil(need) > b.width) return false;
    }
    return true;
}

void forget_controls(int panel) { layouts().erase(panel); }

}  // namespace vcore
