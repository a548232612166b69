// kvhost --usb over a USB bus emulated with umockdev (the binary re-executes itself under its
// preload, which tethrix inherits): with no camera on it, a clear message and status 1.
#include <umockdev.h>

#include "kvhost_program.h"

using namespace std::chrono_literals;

namespace {

class UsbRun : public kvhosttest::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        tb = umockdev_testbed_new();
        ASSERT_NE(tb, nullptr);
    }
    void TearDown() override {
        ProgramTest::TearDown();
        if (tb) g_object_unref(tb);
    }
    UMockdevTestbed* tb = nullptr;
};

TEST_F(UsbRun, NoCameraGivesAClearMessageAndStatusOne) {
    startProgram({"--usb"});
    EXPECT_EQ(waitExit(90s), 1);
    EXPECT_NE(readWhole(errFile()).find("kvhost: no camera within 30 s (is one plugged in"), std::string::npos)
        << readWhole(errFile());
}

}  // namespace
