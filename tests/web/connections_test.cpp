// The bounds on waiting HTTP connections: which are shut, strangers before kept-alive clients, oldest first, per address and in all, never one whose request came.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/web/connections.h"

namespace {

// Bounds of 2 per address and 3 in all, and 4 young strangers, recording which connections they shut. Connections
// come `step` ms apart unless told: each past its young life when the next comes.
struct Books {
    std::int64_t now = 0;
    std::int64_t step = 10000;
    std::set<vweb::ConnectionBounds::Id> waiting;  // their request bytes wait to be read
    vweb::ConnectionBounds bounds{2, 3, 4, [this] { return now; }};
    std::set<vweb::ConnectionBounds::Id> shut;
    int accept(vweb::ConnectionBounds::Id id, const std::string& address)
    {
        now += step;
        return arrive(id, address);
    }
    int arrive(vweb::ConnectionBounds::Id id, const std::string& address)
    {
        return static_cast<int>(bounds.accepted(id, address, [this, id] {
            shut.insert(id);
            bounds.closed(id);  // as a connection does when it ends
        }, [this, id] { return waiting.count(id) > 0; }).size());
    }
    // All that came are past their young life, counted as a stranger then comes (and goes at once).
    int settle()
    {
        now += step;
        const int reported = arrive(kSettling, "elsewhere");
        bounds.closed(kSettling);
        return reported;
    }
    static constexpr vweb::ConnectionBounds::Id kSettling = 1000;
    // A request of it arrived whole and was answered: it waits for its next one.
    void serve(vweb::ConnectionBounds::Id id)
    {
        bounds.finished(id);
        bounds.answered(id);
    }
    // A request of it arrived whole and its answer, which closes the connection, went out.
    void drain(vweb::ConnectionBounds::Id id)
    {
        bounds.finished(id);
        bounds.draining(id);
    }
};

// The paces a flood of one address comes at: young ones, or each past its young life when the next comes.
struct Pace {
    const char* label;
    std::int64_t step_ms;  // between connects
};
constexpr Pace kPaces[] = {
    {"young ones beyond their own bound", 1},
    {"strangers past their young life beyond the bounds", 10000},
};

// Connections of the page's address one after another at a pace, recording the order they are shut in.
struct Flood {
    explicit Flood(std::int64_t step_ms) { b.step = step_ms; }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;
    // The next connection; `waiting`: bytes of its request came.
    vweb::ConnectionBounds::Id arrive(bool waiting)
    {
        const auto id = next++;
        if (waiting) b.waiting.insert(id);
        b.now += b.step;
        b.bounds.accepted(id, "P", [this, id] {
            shut_order.push_back(id);
            b.bounds.closed(id);
        }, [this, id] { return b.waiting.count(id) > 0; });
        return id;
    }
    // How many times `id` was shut.
    std::ptrdiff_t times_shut(vweb::ConnectionBounds::Id id) const { return std::count(shut_order.begin(), shut_order.end(), id); }

    Books b;
    std::vector<vweb::ConnectionBounds::Id> shut_order;
    vweb::ConnectionBounds::Id next = 1;
};

TEST(ConnectionBoundsTest, BeyondTheBoundsTheOldestOfTheCrowdedAddressIsShut)
{
    struct Case {
        const char* label;
        std::vector<const char*> addresses;        // connection i+1 comes from addresses[i], in turn
        std::set<vweb::ConnectionBounds::Id> shut;  // once all have come and are past their young life
    } cases[] = {
        {"within both bounds", {"A", "B", "A"}, {}},
        {"a third of one address, over both bounds: its oldest alone meets both, an older one of another stays",
         {"A", "B", "B", "B"},
         {2}},
        {"too many in all: the address holding the most", {"B", "A", "A", "C"}, {2}},
        {"then the one holding the most again", {"A", "B", "A", "A", "C"}, {1, 3}},
        {"too many in all, of equals: the address whose oldest waited longest", {"A", "B", "B", "A"}, {1}},
        {"too many in all, one each: the oldest", {"A", "B", "C", "D"}, {1}},
    };
    for (const auto& c : cases) {
        Books b;
        int reported = 0;
        for (std::size_t i = 0; i < c.addresses.size(); ++i) reported += b.accept(i + 1, c.addresses[i]);
        reported += b.settle();
        EXPECT_EQ(b.shut, c.shut) << c.label;
        EXPECT_EQ(reported, static_cast<int>(c.shut.size())) << c.label;
        EXPECT_EQ(b.bounds.held(), static_cast<int>(c.addresses.size() - c.shut.size())) << c.label;
    }
}

TEST(ConnectionBoundsTest, AWholeRequestStopsCountingUntilItsAnswerHasGoneOut)
{
    struct Case {
        const char* label;
        void (*after_finished)(vweb::ConnectionBounds&);  // what connection 1 does once its request is whole
        std::set<vweb::ConnectionBounds::Id> shut;         // after two more of its address come
    } cases[] = {
        // Never shut while it serves the request, however long its answer takes.
        {"being worked on or answered", [](vweb::ConnectionBounds&) {}, {2}},
        // Counted again, but a client that spoke HTTP: the strangers go first.
        {"waiting for its next request", [](vweb::ConnectionBounds& b) { b.answered(1); }, {2, 3}},
        {"ended", [](vweb::ConnectionBounds& b) { b.closed(1); }, {2}},
        // Its answer is out: held again, and the first to go.
        {"closing, its answer gone out", [](vweb::ConnectionBounds& b) { b.draining(1); }, {1, 2}},
    };
    for (const auto& c : cases) {
        Books b;
        b.accept(1, "10.0.0.1");
        b.accept(2, "10.0.0.1");
        b.bounds.finished(1);
        c.after_finished(b.bounds);
        b.accept(3, "10.0.0.1");
        b.accept(4, "10.0.0.1");
        b.settle();
        EXPECT_EQ(b.shut, c.shut) << c.label;
    }
}

TEST(ConnectionBoundsTest, StrangersGoBeforeKeptAliveClientsHoweverCrowdedTheirAddress)
{
    struct Case {
        const char* label;
        std::vector<const char*> served;           // connections 1.. from these addresses, each served once
        std::vector<const char*> strangers;        // then connections that send nothing, from these
        std::set<vweb::ConnectionBounds::Id> shut;  // once all have come and are past their young life
    } cases[] = {
        // A page's kept-alive connections make its address the most crowded: strangers of others go first.
        {"in all: the strangers of other addresses, oldest first", {"A", "A"}, {"B", "C"}, {3}},
        {"in all: the address holding the most strangers", {"A"}, {"B", "C", "C"}, {3}},
        {"of one address: its stranger before its older kept-alive one", {"A"}, {"A", "A"}, {2}},
        {"in all: a stranger past its young life before kept-alive ones", {"A", "A", "B"}, {"C"}, {4}},
        {"of one address: a stranger past its young life before its kept-alive ones", {"A", "A"}, {"A"}, {3}},
    };
    for (const auto& c : cases) {
        Books b;
        vweb::ConnectionBounds::Id id = 0;
        for (const char* a : c.served) {
            b.accept(++id, a);
            b.serve(id);
        }
        for (const char* a : c.strangers) b.accept(++id, a);
        b.settle();
        EXPECT_EQ(b.shut, c.shut) << c.label;
    }
}

TEST(ConnectionBoundsTest, ConnectionsClosingAfterTheirAnswerAreHeldAndGoFirst)
{
    struct Case {
        const char* label;
        std::vector<const char*> drained;          // connections 1.. from these addresses, each answered and closing
        std::vector<const char*> others;           // then connections that send nothing, from these
        std::set<vweb::ConnectionBounds::Id> shut;  // once all have come and are past their young life
    } cases[] = {
        {"closing ones count against the bounds", {"A", "A", "A"}, {}, {1}},
        {"of one address: its closing one before its stranger", {"A"}, {"A", "A"}, {1}},
        {"in all: a closing one of another address before the crowded address's strangers", {"A"}, {"B", "B", "C"}, {1}},
        {"in all: the oldest closing ones of any address", {"A", "B"}, {"C", "C", "D"}, {1, 2}},
    };
    for (const auto& c : cases) {
        Books b;
        vweb::ConnectionBounds::Id id = 0;
        for (const char* a : c.drained) {
            b.accept(++id, a);
            b.drain(id);
        }
        for (const char* a : c.others) b.accept(++id, a);
        b.settle();
        EXPECT_EQ(b.shut, c.shut) << c.label;
    }
}

TEST(ConnectionBoundsTest, AWaitingRequestAndAYoungConnectionAreKeptWhileFloodersGo)
{
    struct Step {
        const char* address;
        std::int64_t at_ms;    // when it connects
        bool waiting = false;  // its request's bytes are waiting to be read
        bool gone = false;     // its client closes it at once
        bool served = false;   // (gone) after its request was answered
    };
    struct Case {
        const char* label;
        std::vector<Step> steps;                   // connection i+1 is steps[i]
        std::set<vweb::ConnectionBounds::Id> shut;  // once all have come
    } cases[] = {
        {"a stranger whose request is waiting is never chosen, though the oldest, nor counted",
         {{"A", 0, true}, {"B", 0}, {"C", 0}, {"D", 0}, {"F", 0}, {"E", 5000}}, {2}},
        {"of one address: its stranger whose request is waiting stays, not counted",
         {{"A", 0, true}, {"A", 0}, {"A", 0}, {"A", 0}, {"A", 5000}}, {2}},
        {"every one with its request waiting: none goes, their request's time bounds them",
         {{"A", 0, true}, {"B", 0, true}, {"C", 0, true}, {"D", 0, true}, {"E", 5000}}, {}},
        {"young ones count only against their own bound, however many of one address",
         {{"F", 0}, {"P", 3500}, {"P", 3500}, {"P", 3500}, {"P", 3510}}, {}},
        {"strangers past their young life go, the young ones stay",
         {{"F", 0}, {"G", 0}, {"H", 0}, {"J", 0}, {"P", 3500}, {"P", 3500}, {"K", 3510}}, {1}},
        // A browser opens a socket ahead of its request: flooders that connect more often go first.
        {"young ones beyond their bound: the oldest of the address connecting more often, though the page's came later",
         {{"A", 0}, {"A", 1, false, true}, {"P", 5}, {"P", 6}, {"A", 7}, {"B", 8}}, {1}},
        {"young ones beyond their bound, the oldest's request waiting: the next of that address",
         {{"A", 0, true}, {"A", 1, false, true}, {"P", 5}, {"P", 6}, {"A", 7}, {"B", 8}, {"A", 9}}, {5}},
        {"the address that connected most lately goes, not the one holding most at the moment",
         {{"F", 0, false, true}, {"F", 0, false, true}, {"F", 0, false, true}, {"F", 0}, {"P", 0}, {"P", 0}, {"P", 0},
          {"G", 10}},
         {4}},
        {"connects that brought a request do not count: a page's address is no flood",
         {{"F", 0, false, true}, {"F", 0, false, true}, {"F", 0}, {"P", 0, false, true, true},
          {"P", 0, false, true, true}, {"P", 0, false, true, true}, {"P", 0}, {"P", 0}, {"Q", 0}, {"G", 10}},
         {3}},
        {"connects older than the window no longer count",
         {{"F", 0, false, true}, {"F", 0, false, true}, {"F", 0, false, true}, {"P", 5000}, {"P", 5000}, {"F", 5000},
          {"Q", 5000}, {"G", 5010}},
         {4}},
    };
    for (const auto& c : cases) {
        Books b;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto& s = c.steps[i];
            const vweb::ConnectionBounds::Id id = i + 1;
            b.now = s.at_ms;
            if (s.waiting) b.waiting.insert(id);
            b.arrive(id, s.address);
            if (s.served) b.serve(id);
            if (s.gone) b.bounds.closed(id);
        }
        EXPECT_EQ(b.shut, c.shut) << c.label;
    }
}

// A flood opening again at once what is shut, and among it a browser's socket opened ahead that sends its request
// 50 ms later: its socket is never chosen.
TEST(ConnectionBoundsTest, ABrowsersSocketOpenedAheadOutlivesAFloodReopeningWhatIsShut)
{
    struct Case {
        const char* label;
        std::vector<const char*> flood;  // its connections by address, each opened again 1 ms after it is shut
        bool turns_over;                 // some of the flood are shut
    } cases[] = {
        {"from the page's own address, within the young bound", {"P", "P", "P"}, false},
        {"from the page's own address and others, beyond the young bound", {"P", "P", "F", "F", "F", "G", "G", "G"},
         true},
    };
    for (const auto& c : cases) {
        Books b;
        b.now = 0;
        std::map<vweb::ConnectionBounds::Id, std::string> flood;  // by id, the shut ones too
        std::set<vweb::ConnectionBounds::Id> reopened;
        vweb::ConnectionBounds::Id next = 1, browser = 0;
        for (const char* a : c.flood) {
            flood[next] = a;
            b.arrive(next++, a);
        }
        for (b.now = 1; b.now < 60; ++b.now) {
            for (const auto id : std::set<vweb::ConnectionBounds::Id>(b.shut)) {
                if (!flood.count(id) || !reopened.insert(id).second) continue;
                flood[next] = flood[id];
                b.arrive(next++, flood[id]);
            }
            if (b.now == 10) b.arrive(browser = next++, "P");
        }
        b.bounds.finished(browser);  // its request came whole
        EXPECT_EQ(b.shut.count(browser), 0u) << c.label;
        EXPECT_EQ(!b.shut.empty(), c.turns_over) << c.label;
    }
}

// The connects counted are bounded in number: a flood connecting fast elsewhere pushes out those of an address
// that holds its young ones, which still count as its connects.
TEST(ConnectionBoundsTest, YoungOnesHeldCountAsConnectsThoughAFloodElsewherePushedThemOutOfTheCount)
{
    std::set<vweb::ConnectionBounds::Id> shut;
    vweb::ConnectionBounds bounds{16, 24, 12, [] { return std::int64_t{0}; }};
    vweb::ConnectionBounds::Id next = 1;
    const auto arrive = [&](const char* address) {
        const auto id = next++;
        bounds.accepted(id, address, [&, id] {
            shut.insert(id);
            bounds.closed(id);
        });
        return id;
    };
    for (int i = 0; i < 10; ++i) arrive("F");
    // Another address connecting and closing at once, many times.
    for (int i = 0; i < 5000; ++i) bounds.closed(arrive("G"));
    // A page opens three sockets ahead: one too many young ones.
    for (int i = 0; i < 3; ++i) arrive("P");
    // The holding address loses its oldest.
    EXPECT_EQ(shut, std::set<vweb::ConnectionBounds::Id>{1});
}

// A flood from the page's own address, reopening at once what is shut, and among it the page's connections: one
// that sent its request, wholly or in part, is never shut; the flood's go oldest first, whichever bound they meet.
TEST(ConnectionBoundsTest, AFloodOfThePagesOwnAddressLosesItsOldestAndNeverAConnectionWhoseRequestCame)
{
    for (const Pace& c : kPaces) {
        Flood f(c.step_ms);
        for (int i = 0; i < 4; ++i) f.arrive(false);
        const auto whole = f.arrive(true);    // its request came at once
        const auto partial = f.arrive(true);  // half its request came
        for (int i = 0; i < 40; ++i) f.arrive(false);
        EXPECT_EQ(f.times_shut(whole), 0) << c.label;
        EXPECT_EQ(f.times_shut(partial), 0) << c.label;
        ASSERT_FALSE(f.shut_order.empty()) << c.label;
        EXPECT_EQ(f.shut_order.front(), 1u) << c.label;
        EXPECT_TRUE(std::is_sorted(f.shut_order.begin(), f.shut_order.end())) << c.label << ": oldest first";
        // The rest of the flood's still there is its newest.
        for (auto id = f.shut_order.back() + 1; id < f.next; ++id) {
            if (id == whole || id == partial) continue;
            EXPECT_EQ(f.times_shut(id), 0) << c.label << " " << id;
        }
    }
}

// A flood of the page's own address, each of its connections sending nothing and ended by the request's time, and
// among it a browser's socket that sends its request 1.5 s after it opened: within the server's share, it is
// answered, however the flood outnumbers the bounds of waiting connections.
TEST(ConnectionBoundsTest, ABrowsersSocketSendingWithinTheRequestsTimeIsAnsweredBesideAFloodOfItsOwnAddress)
{
    Books b;
    b.now = 0;
    vweb::ConnectionBounds bounds{2, 3, 64, [&b] { return b.now; }};
    std::set<vweb::ConnectionBounds::Id> shut;
    std::map<vweb::ConnectionBounds::Id, std::int64_t> flood;  // held ones, by when they connected
    vweb::ConnectionBounds::Id next = 1;
    const auto arrive = [&] {
        const auto id = next++;
        bounds.accepted(id, "127.0.0.1", [&, id] {
            shut.insert(id);
            flood.erase(id);
            bounds.closed(id);
        });
        return id;
    };
    const auto browser = arrive();
    for (b.now = 0; b.now <= 2000; b.now += 10) {
        // Those that sent nothing within the request's time end.
        for (auto it = flood.begin(); it != flood.end();)
            if (b.now - it->second >= vweb::kRequestTimeout.count()) {
                bounds.closed(it->first);
                it = flood.erase(it);
            } else {
                ++it;
            }
        if (b.now % 100 == 0) flood[arrive()] = b.now;
        if (b.now == 1500) {
            ASSERT_EQ(shut.count(browser), 0u) << "cut before its request came";
            bounds.finished(browser);
        }
    }
    EXPECT_EQ(shut.count(browser), 0u);
    EXPECT_GT(static_cast<int>(flood.size()), 3) << "the flood outnumbers the bounds of waiting connections";
}

// One address sending a byte of a request on each of its connections and no more: only as many as its bound are
// spared beyond the bounds, the oldest; the rest go oldest first, and what it holds stays within the bounds. A
// request that came whole is never shut.
TEST(ConnectionBoundsTest, HalfSentRequestsOfOneAddressAreSparedOnlyWithinItsBound)
{
    for (const Pace& c : kPaces) {
        Flood f(c.step_ms);
        const auto whole = f.arrive(true);
        f.b.bounds.finished(whole);
        for (int i = 0; i < 200; ++i) f.arrive(true);
        EXPECT_EQ(f.times_shut(whole), 0) << c.label;
        // Bounds of 2 per address and 3 in all, 4 young ones: 2 spared besides.
        EXPECT_LE(f.b.bounds.held(), 4 + 2) << c.label;
        ASSERT_FALSE(f.shut_order.empty()) << c.label;
        EXPECT_TRUE(std::is_sorted(f.shut_order.begin(), f.shut_order.end())) << c.label << ": oldest first";
        EXPECT_EQ(f.times_shut(whole + 1), 0) << c.label << ": the oldest spared";
        EXPECT_EQ(f.times_shut(whole + 2), 0) << c.label << ": the oldest spared";
    }
}

TEST(ConnectionBoundsTest, AnswersSayTheConnectionClosesWhenHeldOnesCrowdTheBounds)
{
    vweb::ConnectionBounds bounds{4, 6, 8};
    auto accept = [&](vweb::ConnectionBounds::Id id, const char* address) { bounds.accepted(id, address, {}); };
    accept(1, "A");
    EXPECT_FALSE(bounds.pressed("A"));
    accept(2, "A");
    EXPECT_TRUE(bounds.pressed("A"));   // half of its address's bound
    EXPECT_FALSE(bounds.pressed("B"));
    accept(3, "B");
    EXPECT_TRUE(bounds.pressed("C"));   // half of all
    bounds.finished(2);
    bounds.finished(3);
    EXPECT_FALSE(bounds.pressed("A"));  // a connection serving its request is not waiting
}

}  // namespace
