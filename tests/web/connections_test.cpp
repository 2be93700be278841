// The bounds on waiting HTTP connections: which are shut, oldest first, per address and in all.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/web/connections.h"

namespace {

// Bounds of 2 per address and 3 in all, recording which connections they shut.
struct Books {
    vweb::ConnectionBounds bounds{2, 3};
    std::set<vweb::ConnectionBounds::Id> shut;
    int accept(vweb::ConnectionBounds::Id id, const std::string& address)
    {
        return bounds.accepted(id, address, [this, id] {
            shut.insert(id);
            bounds.closed(id);  // as a connection does when it ends
        });
    }
};

TEST(ConnectionBoundsTest, BeyondTheBoundsTheOldestOfTheCrowdedAddressIsShut)
{
    struct Case {
        const char* label;
        std::vector<const char*> addresses;        // connection i+1 comes from addresses[i], in turn
        std::set<vweb::ConnectionBounds::Id> shut;  // once all have come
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
        EXPECT_EQ(b.shut, c.shut) << c.label;
        EXPECT_EQ(reported, static_cast<int>(c.shut.size())) << c.label;
        EXPECT_EQ(b.bounds.held(), static_cast<int>(c.addresses.size() - c.shut.size())) << c.label;
    }
}

TEST(ConnectionBoundsTest, AWholeRequestStopsCountingUntilItsAnswerGoesOutOrItWaitsAgain)
{
    struct Case {
        const char* label;
        void (*after_finished)(vweb::ConnectionBounds&);  // what connection 1 does once its request is whole
        std::set<vweb::ConnectionBounds::Id> shut;         // after two more of its address come
    } cases[] = {
        {"being worked on", [](vweb::ConnectionBounds&) {}, {2}},
        // Counted again, as young as a new connection: the older one goes first, then it.
        {"its answer not taken", [](vweb::ConnectionBounds& b) { b.sending(1, true); }, {2, 1}},
        {"its answer taken", [](vweb::ConnectionBounds& b) { b.sending(1, true), b.sending(1, false); }, {2}},
        {"waiting for its next request", [](vweb::ConnectionBounds& b) { b.answered(1); }, {2, 1}},
        {"ended", [](vweb::ConnectionBounds& b) { b.closed(1); }, {2}},
    };
    for (const auto& c : cases) {
        Books b;
        b.accept(1, "10.0.0.1");
        b.accept(2, "10.0.0.1");
        b.bounds.finished(1);
        c.after_finished(b.bounds);
        b.accept(3, "10.0.0.1");
        b.accept(4, "10.0.0.1");
        EXPECT_EQ(b.shut, c.shut) << c.label;
    }
}

}  // namespace
