// Shared set-up of the UI tests: the demo panel file, its callbacks by name, the driver and the simulated clock.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixtures/ui/demo.h"
#include "platform/sys/files.h"
#include "tests/support/headless.h"
#include "platform/ui/userint.h"
#include "tests/support/temp_dir.h"

namespace uitest {

// What the demo callbacks do in one test; each records its calls.
struct Hooks {
    std::vector<std::string> calls;  // "name:event" per call
    std::function<int(int panel, int ctrl, int event, void* data)> value, list, long_op, graph, tick, ask, ok;
    std::function<int(int panel, int event)> panel;
    std::function<void(int bar, int item, void* data, int panel)> menu;
};

// A function-local static pointer shared by every forwarding lambda; the lambdas capture no test
// state, so each test's fixture points it at its own Hooks before callbacks can fire.
inline Hooks*& hooks()
{
    static Hooks* h = nullptr;
    return h;
}

// The returned callback records "name:event" first, then calls the chosen Hooks member if one is
// set, else returns 0. The member pointer lets one helper serve all seven control hooks; the two
// trailing ints are dropped.
inline CtrlCallbackPtr forward(const char* name, std::function<int(int, int, int, void*)> Hooks::*member)
{
    return [name, member](int panel, int ctrl, int event, void* data, int, int) {
        Hooks* h = hooks();
        h->calls.push_back(std::string(name) + ":" + std::to_string(event));
        return (h->*member) ? (h->*member)(panel, ctrl, event, data) : 0;
    };
}

// Starts from an empty registry, then registers nine names: seven control callbacks, one panel
// callback and one menu callback.
inline void register_demo_callbacks()
{
    vui::clear_callback_registry();
    vui::register_callbacks({
        {"demo_value", forward("demo_value", &Hooks::value)},
        {"demo_list", forward("demo_list", &Hooks::list)},
        {"demo_long", forward("demo_long", &Hooks::long_op)},
        {"demo_graph", forward("demo_graph", &Hooks::graph)},
        {"demo_tick", forward("demo_tick", &Hooks::tick)},
        {"demo_ask", forward("demo_ask", &Hooks::ask)},
        {"demo_ok", forward("demo_ok", &Hooks::ok)},
        {"demo_panel", PanelCallbackPtr([](int panel, int event, void*, int, int) {
             Hooks* h = hooks();
             h->calls.push_back("demo_panel:" + std::to_string(event));
             return h->panel ? h->panel(panel, event) : 0;
         })},
        {"demo_menu", MenuCallbackPtr([](int bar, int item, void* data, int panel) {
             Hooks* h = hooks();
             // A menu pick records the item id where the other entries record an event, e.g.
             // "demo_menu:" followed by the picked item's id.
             h->calls.push_back("demo_menu:" + std::to_string(item));
             if (h->menu) h->menu(bar, item, data, panel);
         })},
    });
}

class DemoTest : public ::testing::Test {
protected:
    DemoTest()
    {
        hooks() = &h;
        register_demo_callbacks();
        vsys::set_project_dir_override(UI_FIXTURE_DIR);
    }
    // Undoes the constructor's steps in reverse: clears the override, empties the registry, then
    // nulls the shared hooks pointer.
    ~DemoTest() override
    {
        vsys::set_project_dir_override("");
        vui::clear_callback_registry();
        hooks() = nullptr;
    }
    // On a failed load the expectation reports the load error, but the panel is still displayed
    // and its handle returned.
    int load_demo()
    {
        int p = LoadPanel(0, "demo.uir", DEMO);
        EXPECT_GT(p, 0) << vui::last_load_error();
        DisplayPanel(p);
        return p;
    }
    // Matches whole strings only, so count("demo_value:1") counts one event of that callback and
    // ignores its other events.
    int count(const std::string& call) const
    {
        int n = 0;
        for (const auto& c : h.calls) n += c == call;
        return n;
    }

    // Members are built in order clock, h, ui and destroyed in reverse, so ui goes first while h
    // still exists.
    vtest::SimulatedClock clock;
    Hooks h;
    vui::Headless ui;
};

}  // namespace uitest
