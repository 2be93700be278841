// The one driver of a fault sweep: a step run again for each call of a file operation it makes, that call failing.
#pragma once

#include <gtest/gtest.h>

#include "platform/sys/fault_plan.h"
#include "platform/sys/format.h"
#include "tests/support/file_op_name.h"

namespace vtest {

// Runs `attempt(nth, struck)` for nth = 1, 2, ...: the attempt makes the nth call of `op` fail (it sets the
// plan where its step needs it), checks the outcome and sets `struck` when the plan made a call fail. The
// sweep ends at the first attempt the plan did not strike (the step ran whole), at the first test failure,
// or, as a failure, after `limit` attempts. Returns how many attempts the plan struck: a writer that never
// made the call was not swept at all, which the caller checks.
template <class Attempt>
int sweep_file_op(vsys::FileOp op, Attempt&& attempt, int limit = 2000)
{
    int struck_runs = 0;
    for (int nth = 1;; ++nth) {
        if (nth > limit) {
            ADD_FAILURE() << file_op_name(op) << " still fails after " << limit << " calls";
            break;
        }
        SCOPED_TRACE(vsys::strprintf("%s, call %d", file_op_name(op), nth));
        bool struck = false;
        attempt(nth, struck);
        if (!struck || ::testing::Test::HasFailure()) break;
        ++struck_runs;
    }
    return struck_runs;
}

}  // namespace vtest
