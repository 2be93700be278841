// The pace of an address whose connections are shut for the bounds: a burst at once, then its connections wait
// until paid for; other addresses never wait.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/web/accept_pace.h"

namespace {

using std::chrono::milliseconds;
using Clock = vweb::AcceptPace::Clock;

TEST(AcceptPaceTest, AnAddressWhoseConnectionsAreShutWaitsBeyondTheBurstAndNoOtherDoes)
{
    struct Step {
        const char* address;
        int at_ms;
        int shut;     // connections of the address shut then
        int wait_ms;  // for a connection of the address accepted then, after those shuts
    };
    struct Case {
        const char* label;
        std::vector<Step> steps;  // bursts of 3, 5 ms each, at most 50 ms
    } cases[] = {
        {"nothing shut: never paced", {{"A", 0, 0, 0}, {"A", 0, 0, 0}}},
        {"the burst at once, then a wait for all of it", {{"A", 0, 3, 0}, {"A", 0, 1, 20}, {"A", 4, 0, 16}, {"A", 5, 0, 0}}},
        {"another address waits for none of it", {{"A", 0, 10, 50}, {"B", 0, 0, 0}, {"B", 0, 1, 0}}},
        {"paid for with quiet time", {{"A", 0, 4, 20}, {"A", 20, 0, 0}, {"A", 20, 3, 0}}},
        {"partly paid: the burst comes back first", {{"A", 0, 4, 20}, {"A", 10, 1, 0}, {"A", 10, 1, 20}}},
        {"never longer than the bound", {{"A", 0, 100, 50}, {"A", 10, 0, 50}}},
    };
    const Clock::time_point start{std::chrono::hours(1)};
    for (const auto& c : cases) {
        vweb::AcceptPace pace(3, milliseconds(5), milliseconds(50));
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            const auto at = start + milliseconds(s.at_ms);
            for (int k = 0; k < s.shut; ++k) pace.shut(s.address, at);
            EXPECT_EQ(pace.wait(s.address, at), milliseconds(s.wait_ms)) << c.label << ", step " << i;
        }
    }
}

}  // namespace
