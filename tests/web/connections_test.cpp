// The bounds on waiting HTTP connections: which are shut, oldest first, per address and in all.
#include <gtest/gtest.h>

#include <set>
#include <string>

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

TEST(ConnectionBoundsTest, BeyondTheBoundsTheOldestWaitingConnectionsAreShutCrowdedAddressFirst)
{
    Books b;
    EXPECT_EQ(b.accept(1, "10.0.0.1"), 0);
    EXPECT_EQ(b.accept(2, "10.0.0.2"), 0);
    EXPECT_EQ(b.accept(3, "10.0.0.1"), 0);
    // A third of 10.0.0.1: its oldest goes, not the older one of 10.0.0.2.
    EXPECT_EQ(b.accept(4, "10.0.0.1"), 1);
    EXPECT_EQ(b.shut, (std::set<vweb::ConnectionBounds::Id>{1}));
    // A fourth in all: the oldest of all goes.
    EXPECT_EQ(b.accept(5, "10.0.0.3"), 1);
    EXPECT_EQ(b.shut, (std::set<vweb::ConnectionBounds::Id>{1, 2}));
    EXPECT_EQ(b.bounds.held(), 3);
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
