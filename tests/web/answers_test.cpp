// The bounds on answers going out and on the server's descriptors: which answer is cut, and the reserve kept from clients.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/web/answers.h"
#include "platform/web/descriptor_budget.h"
#include "platform/web/server_state.h"

namespace {

TEST(AnswerBoundsTest, BeyondTheBoundsTheAnswerThatWaitedLongestOnItsClientIsCut)
{
    struct Case {
        const char* label;
        std::vector<const char*> answers;            // answer i+1 begins for answers[i], in turn
        std::vector<vweb::AnswerBounds::Id> taken;     // then the clients of these take what was written, in turn
        std::vector<vweb::AnswerBounds::Id> ended;     // then these end (their answer went out)
        std::vector<const char*> later;              // then more begin (ids on from the first ones)
        std::set<vweb::AnswerBounds::Id> cut;
    } cases[] = {
        {"within both bounds", {"A", "A", "B", "C"}, {}, {}, {}, {}},
        {"an address over its bound: its own that waited longest", {"A", "B", "A", "A"}, {}, {}, {}, {1}},
        {"an address over its bound: its client that keeps taking stays", {"A", "B", "A"}, {1}, {}, {"A"}, {3}},
        {"in all: the one that waited longest, whatever its address", {"B", "A", "A", "C", "D"}, {}, {}, {}, {1}},
        {"in all: slow readers of many addresses go before a page's answer that began first",
         {"P", "S1", "S2", "S3"}, {1}, {}, {"S4"}, {2}},
        {"never the newcomer", {"A", "B", "C", "D"}, {1, 2, 3, 4}, {}, {"E"}, {1}},
        {"answers gone out no longer count", {"A", "A", "B", "C"}, {}, {1, 2}, {"A", "A"}, {}},
    };
    for (const auto& c : cases) {
        vweb::AnswerBounds bounds(2, 4);
        std::set<vweb::AnswerBounds::Id> cut;
        int reported = 0;
        vweb::AnswerBounds::Id next = 1;
        const auto begin = [&](const char* address) {
            const auto id = next++;
            reported += static_cast<int>(bounds.begun(id, address, [&cut, id] { cut.insert(id); }).size());
        };
        for (const char* a : c.answers) begin(a);
        for (const auto id : c.taken) bounds.progressed(id);
        for (const auto id : c.ended) bounds.ended(id);
        for (const char* a : c.later) begin(a);
        EXPECT_EQ(cut, c.cut) << c.label;
        EXPECT_EQ(reported, static_cast<int>(c.cut.size())) << c.label;
        EXPECT_LE(bounds.in_progress(), 4) << c.label;
    }
}

// A cut answer's connection reports itself ended while it goes: the books stay straight.
TEST(AnswerBoundsTest, AnAnswerCutEndsOnceAndItsPlaceIsTaken)
{
    vweb::AnswerBounds bounds(1, 8);
    std::vector<vweb::AnswerBounds::Id> cut;
    for (vweb::AnswerBounds::Id id = 1; id <= 50; ++id)
        bounds.begun(id, "S", [&, id] {
            cut.push_back(id);
            bounds.ended(id);
        });
    EXPECT_EQ(bounds.in_progress(), 1);
    EXPECT_EQ(bounds.of_address("S"), 1);
    EXPECT_EQ(cut.size(), 49u);
    bounds.ended(50);
    EXPECT_EQ(bounds.in_progress(), 0);
    EXPECT_EQ(bounds.of_address("S"), 0);
}

// However low the limit, everything the server may hold stays within its share, and a reserve is never its.
TEST(DescriptorBudgetTest, TheServersBoundsFitInItsShareAndLeaveTheReserve)
{
    for (const long limit : {256L, 512L, 1024L, 4096L, 65536L}) {
        const vweb::ServerSizes s = vweb::server_sizes(limit);
        const long reserve = vweb::descriptor_reserve(limit);
        EXPECT_GE(reserve, 256) << limit;
        EXPECT_GE(reserve, limit / 4) << limit;
        // Held connections, answers with their files, pages: all within the share, beside the reserve.
        const long most = s.young + s.unfinished + 2L * s.answers + 2L * vweb::kMaxPages;
        EXPECT_LE(most, s.connections + 2L * vweb::kMaxPages) << limit;
        if (limit >= 1024) {
            EXPECT_LE(s.connections + 2L * vweb::kMaxPages + reserve, limit) << limit;
        }
        EXPECT_GE(s.answers_per_address, 2) << limit;
        EXPECT_LE(s.answers_per_address, s.answers) << limit;
        EXPECT_LE(s.unfinished_per_address, s.unfinished) << limit;
    }
    // At the limit the programs raise theirs to, the bounds are the full ones.
    const vweb::ServerSizes usual = vweb::server_sizes(4096);
    EXPECT_GE(usual.young, 2048);
    EXPECT_EQ(usual.unfinished, vweb::kMaxUnfinished);
    EXPECT_EQ(usual.answers, 128);
}

}  // namespace
