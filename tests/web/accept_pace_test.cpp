// The acceptor's pace while it shuts connections for the bounds: a burst at once, then a rest until paid for.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/web/accept_pace.h"

namespace {

using std::chrono::milliseconds;
using Clock = vweb::AcceptPace::Clock;

TEST(AcceptPaceTest, AcceptsThatShutGoABurstAtOnceThenRestUntilPaidFor)
{
    struct Step {
        int at_ms;    // when the accept was made
        int shut;     // connections it shut for the bounds
        int rest_ms;  // before the next accept
    };
    struct Case {
        const char* label;
        std::vector<Step> steps;  // bursts of 3, 5 ms each
    } cases[] = {
        {"nothing shut: never paced", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"the burst at once, then a rest for all of it, and again",
         {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 20}, {20, 1, 0}, {20, 1, 0}, {20, 1, 0}, {20, 1, 20}}},
        {"an accept that shuts none spends nothing", {{0, 1, 0}, {0, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 20}}},
        {"two shut at once count twice", {{0, 2, 0}, {0, 2, 20}}},
        {"the burst comes back with quiet time", {{0, 3, 0}, {15, 3, 0}, {15, 1, 20}}},
        {"partly back", {{0, 3, 0}, {10, 1, 0}, {10, 1, 0}, {10, 1, 20}}},
    };
    const Clock::time_point start{std::chrono::hours(1)};
    for (const auto& c : cases) {
        vweb::AcceptPace pace(3, milliseconds(5));
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            EXPECT_EQ(pace.accepted(s.shut, start + milliseconds(s.at_ms)), milliseconds(s.rest_ms))
                << c.label << ", step " << i;
        }
    }
}

}  // namespace
