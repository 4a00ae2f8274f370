/*
 * Checks that boxes shown while a capture is alive are recorded in call order, whichever thread
 * shows them.
 */
#include "platform/os/MessageBox.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

TEST(MessageBox, RecordedNeverBlocking)
{
    zvtest::MessageBoxCapture capture;
    plat::os::ShowMessageBox("Status", "line 1: oops", plat::os::MB_ICON_INFO);
    std::thread t([] { plat::os::ShowMessageBox("ERROR", "from a thread", plat::os::MB_ICON_ERROR); });
    // The join before Take guarantees that the second box is recorded, and recorded after the
    // first.
    t.join();
    const auto boxes = capture.Take();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].Caption, "Status");
    EXPECT_EQ(boxes[0].Text, "line 1: oops");
    EXPECT_EQ(boxes[1].Caption, "ERROR");
    EXPECT_EQ(boxes[1].Flags, uint32_t(plat::os::MB_ICON_ERROR));
}
