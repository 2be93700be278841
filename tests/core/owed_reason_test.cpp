// Why rows wait for a table, as the status line and the end of the program say it.
#include <gtest/gtest.h>

#include "core/owed_rows.h"
#include "core/schema.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/format.h"
#include "tests/core/core_fixture.h"
#include "tests/support/other_holder.h"

namespace {

class OwedReasonTest : public coretest::CoreTest {
protected:
    void TearDown() override
    {
        set_owed_rows_batch_most(0);
        CoreTest::TearDown();
    }
};

}  // namespace

// Rows kept while another program held the table, which takes them again a batch at a time: what still waits is not
// said to wait for the other program any more.
TEST_F(OwedReasonTest, ATableThatTakesRowsAgainIsNoLongerSaidToBeHeld)
{
    int h = hdbc;
    ASSERT_EQ(check_tables(&h), 0);
    vtest::OtherHolder other(dir.file("OOC_ALRM.DBF"));
    ASSERT_TRUE(other.hold());
    {
        vsql::LockWaitCap no_wait(0.0);
        for (int wafer = 1; wafer <= 3; ++wafer)
            (void)store_row({"OOC_ALRM", 1, wafer, vsys::strprintf("RUN = 1 AND WAFER = %d", wafer),
                             vsys::strprintf("INSERT INTO OOC_ALRM (RUN, WAFER) VALUES (1, %d)", wafer)});
        EXPECT_FALSE(write_owed_rows());
    }
    ASSERT_TRUE(rows_owed("OOC_ALRM"));
    EXPECT_EQ(rows_owed_because("OOC_ALRM"), "OOC_ALRM.DBF is used by another program");
    other.release();
    set_owed_rows_batch_most(1);
    EXPECT_FALSE(write_owed_rows());
    ASSERT_TRUE(rows_owed("OOC_ALRM"));
    EXPECT_EQ(rows_owed_because("OOC_ALRM"), "rows kept for OOC_ALRM.DBF wait to be written to it");
    for (int batch = 0; batch < 3 && !write_owed_rows(); ++batch) {
    }
    EXPECT_FALSE(any_rows_owed());
    EXPECT_EQ(rows("SELECT RUN, WAFER FROM OOC_ALRM ORDER BY WAFER"), "1|1;1|2;1|3");
}
