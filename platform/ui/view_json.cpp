// JSON forms of panels, controls, graphs, menu bars and popups for the change stream.
#include "platform/ui/view_json.h"

#include <string>
#include <vector>

using nlohmann::json;

namespace vui::view_json {

namespace {

// Int values become JSON numbers from i and Double values from d; every other kind, Text included,
// becomes the string s.
json value_json(const Value& v)
{
    switch (v.kind) {
    case Value::Int: return v.i;
    case Value::Double: return v.d;
    default: return v.s;
    }
}

// Builds a node in nested form by recursing through b.nodes. A menu carries its children's full
// JSON under "items", and an item carries its submenu's full JSON under "submenu". nodes.at throws
// std::out_of_range for an id the bar lacks. A submenu id of 0 adds no key.
json menu_node_json(const MenuBar& b, int id)
{
    const MenuNode& n = b.nodes.at(id);
    json j = {{"id", n.id}, {"name", n.name}, {"dimmed", n.dimmed}};
    if (n.is_menu) {
        json list = json::array();
        for (int c : n.children) list.push_back(menu_node_json(b, c));
        j["items"] = std::move(list);
    } else {
        j["checked"] = n.checked;
        j["shortcut"] = n.shortcut;
        if (n.submenu) j["submenu"] = menu_node_json(b, n.submenu);
    }
    return j;
}

// Returns an empty string when the attribute is absent or is not Text, so callers treat empty() as
// "no name".
std::string text_attr(const std::map<int, Value>& attrs, int attr)
{
    auto it = attrs.find(attr);
    return it != attrs.end() && it->second.kind == Value::Text ? it->second.s : std::string();
}

// The name the build's header gives the panel: the file's "names" where it has one, else the panel's constant.
std::string generated_name(const Panel& p) { return p.names.empty() ? text_attr(p.attrs, ATTR_CONSTANT_NAME) : p.names; }

}  // namespace

// Keys become decimal strings, since JSON object keys are strings. Negative keys are left out,
// such as -1, which plot() sends on its own as "fill".
json attrs(const std::map<int, Value>& attrs)
{
    json a = json::object();
    for (const auto& [k, v] : attrs)
        if (k >= 0) a[std::to_string(k)] = value_json(v);
    return a;
}

// p.kind indexes kinds directly, so Plot's kind values must keep this order and stay within these
// six.
json plot(const Plot& p)
{
    static const char* kinds[] = {"xy", "line", "point", "oval", "rectangle", "text"};
    json j = {{"handle", p.handle}, {"kind", kinds[p.kind]}, {"x", p.x}, {"y", p.y}, {"attributes", attrs(p.attrs)}};
    // The attribute under -1, which attrs() drops, goes out as the integer "fill".
    auto fill = p.attrs.find(-1);
    if (fill != p.attrs.end()) j["fill"] = fill->second.as_int();
    if (p.kind == Plot::Text) j["text"] = p.text;
    return j;
}

// Needs c.graph to be non-null; both callers check it first. The axis settings (mode, min, max) go
// out alongside the limits GetAxisRange reports, so a view gets both what was set and what is
// drawn.
json graph(int panel, const Control& c)
{
    const GraphData& g = *c.graph;
    // The ranges shown: autoscaled axes follow the data.
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    GetAxisRange(panel, c.id, nullptr, &xmin, &xmax, nullptr, &ymin, &ymax);
    json cursors = json::array();
    for (const auto& cur : g.cursors)
        cursors.push_back({{"x", cur.x}, {"y", cur.y}, {"mode", cur.mode}, {"color", cur.color}, {"plot", cur.plot}, {"point", cur.point}});
    json traces = json::array();
    for (const auto& t : g.traces) traces.push_back({{"color", t.color}, {"visible", t.visible}});
    return {{"x_axis", {{"mode", g.xaxis.mode}, {"min", g.xaxis.min}, {"max", g.xaxis.max}}},
            {"y_axis", {{"mode", g.yaxis.mode}, {"min", g.yaxis.min}, {"max", g.yaxis.max}}},
            {"x_shown", {xmin, xmax}},
            {"y_shown", {ymin, ymax}},
            {"cursors", cursors},
            {"active_cursor", g.active_cursor},
            {"traces", traces},
            {"points_per_screen", g.points_per_screen},
            {"scans", g.scans}};
}

// The change stream passes with_data false, so graph points travel only in "plot" and "strip"
// messages. The snapshot passes true to include every plot and each trace's points. The name is
// prefix_constant, for example panel name MAIN with constant START gives MAIN_START. No name is
// added when either part is empty or the panel is not found.
json ctrl(int panel, const Control& c, bool with_data)
{
    json j = {{"id", c.id}, {"style", c.style}, {"data_type", c.data_type}, {"attributes", attrs(c.attrs)},
              {"callback", c.callback_name}};
    // The header's name for the control ("SCHART_START"), so a view (and a browser test) finds it by that name.
    const std::string constant = text_attr(c.attrs, ATTR_CONSTANT_NAME);
    const Panel* p = constant.empty() ? nullptr : find_panel(panel);
    const std::string prefix = p ? generated_name(*p) : std::string();
    if (!prefix.empty()) j["name"] = prefix + "_" + constant;
    // Graphs and timers carry no "value".
    if (!c.graph && c.style != CTRL_TIMER) j["value"] = value_json(c.value);
    if (style_has_items(c.style)) {
        j["index"] = c.index;
        j["count"] = c.items.size();
    }
    if (c.graph) {
        j["graph"] = graph(panel, c);
        if (with_data) {
            json plots = json::array();
            for (const auto& p : c.graph->plots) plots.push_back(plot(p));
            j["plots"] = std::move(plots);
            json traces = json::array();
            for (const auto& t : c.graph->traces) traces.push_back(json(std::vector<double>(t.points.begin(), t.points.end())));
            j["trace_points"] = std::move(traces);
        }
    }
    return j;
}

// Returns rows [from, to) as [label, value, checked], stopping at items.size(). For example, from
// 3 to 10 on a five-row list gives rows 3 and 4. A to at or below from gives an empty array.
json items(const Control& c, std::size_t from, std::size_t to)
{
    json out = json::array();
    // Filling the underlying array_t directly lets the reserve size it once instead of growing per
    // row.
    auto& list = out.get_ref<json::array_t&>();
    list.reserve(to > from ? to - from : 0);
    for (std::size_t k = from; k < to && k < c.items.size(); ++k) {
        const ListItem& i = c.items[k];
        list.push_back(json::array({i.label, value_json(i.value), i.checked}));
    }
    return out;
}

// Holds no controls; the snapshot adds them under "controls", and the change stream sends each
// control in its own "ctrl" message.
json panel(const Panel& p)
{
    return {{"handle", p.handle}, {"parent", p.parent}, {"file", p.file}, {"resource", p.resource},
            {"attributes", attrs(p.attrs)}, {"children", p.children}, {"active_ctrl", p.active_ctrl},
            {"menubar", p.menubar}, {"callback", p.callback_name}, {"name", generated_name(p)}};
}

// Builds the whole bar nested, for a view meeting it for the first time.
json menubar(const MenuBar& b)
{
    json menus = json::array();
    for (int m : b.menus) menus.push_back(menu_node_json(b, m));
    return {{"handle", b.handle}, {"panel", b.panel}, {"dimmed", b.dimmed}, {"menus", menus}};
}

// Children and submenu stay as ids, so a node's JSON changes only when that node itself changes.
// send_menubar compares these to list just the changed nodes, with submenu 0 meaning none.
json menu_node_flat(const MenuNode& n)
{
    json j = {{"id", n.id}, {"name", n.name}, {"dimmed", n.dimmed}, {"is_menu", n.is_menu}};
    if (n.is_menu) {
        j["items"] = n.children;
    } else {
        j["checked"] = n.checked;
        j["shortcut"] = n.shortcut;
        j["submenu"] = n.submenu;
    }
    return j;
}

// Every field goes out whatever the popup's kind.
json popup(const Popup& p)
{
    return {{"id", p.id}, {"kind", p.kind}, {"title", p.title}, {"text", p.text}, {"buttons", p.buttons},
            {"default_path", p.default_path}, {"file_types", p.file_types}, {"max_length", p.max_length},
            {"enter_button", p.enter_button}, {"escape_button", p.escape_button}, {"directory", p.directory},
            {"restrict_dir", p.restrict_dir}, {"restrict_ext", p.restrict_ext}, {"extensions", p.extensions},
            {"allow_make_dir", p.allow_make_dir}};
}

}  // namespace vui::view_json
