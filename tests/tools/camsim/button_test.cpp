// The camera's own shutter button and the slowed transfer.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "button.h"
#include "camsim/control.h"
#include "camsim/description.h"
#include "net.h"

using namespace camsim;
using nlohmann::json;

namespace {

// The button makes what a release makes in the quality set: a JPEG, a RAW alone, or a pair
// under one base name; the observer is handed every image's bytes as stored.
TEST(CamsimButton, ShootsInTheQualitySetAndShowsEveryImage) {
    Device dev;
    std::string err;
    ASSERT_TRUE(loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) << err;
    Control control(dev, nullptr);
    std::vector<std::vector<uint8_t>> seen;
    dev.setImageObserver([&](const Object&, const std::vector<uint8_t>& b) { seen.push_back(b); });
    struct Case {
        int64_t quality;
        std::vector<std::string> extensions;
    };
    const Case cases[] = {{2, {".JPG"}}, {1, {".RKV"}}, {4, {".RKV", ".JPG"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        ASSERT_TRUE(dev.setPropertyInt(ptp::ImageQuality, c.quality));
        const size_t before = dev.objects().size();
        seen.clear();
        EXPECT_EQ(json::parse(control.handle(R"({"op": "button"})"))["ok"], true);
        std::vector<Object> all = dev.objects();
        ASSERT_EQ(all.size() - before, c.extensions.size());
        for (size_t k = 0; k < c.extensions.size(); ++k) {
            const Object& o = all[before + k];
            EXPECT_EQ(o.name.substr(o.name.size() - 4), c.extensions[k]);
            EXPECT_EQ(o.name.substr(0, o.name.size() - 4), all[before].name.substr(0, all[before].name.size() - 4));
            ASSERT_LT(k, seen.size());
            EXPECT_EQ(seen[k], o.data);
        }
    }
    // The computer learns of the shot as of any new image.
    EXPECT_FALSE(dev.pendingChanges().empty());
    dev.setImageObserver({});
}

TEST(CamsimButton, SlowTransferTakesOnlyAWholeNumberOfMilliseconds) {
    Device dev;
    Control control(dev, nullptr);
    for (const char* bad : {R"({"op": "slowTransfer"})", R"({"op": "slowTransfer", "ms": -1})",
                            R"({"op": "slowTransfer", "ms": 1.5})", R"({"op": "slowTransfer", "ms": 60001})"}) {
        SCOPED_TRACE(bad);
        json r = json::parse(control.handle(bad));
        EXPECT_EQ(r["ok"], false);
        EXPECT_TRUE(r.contains("error"));
    }
    EXPECT_EQ(dev.transferPace(), 0u);
    EXPECT_EQ(json::parse(control.handle(R"({"op": "slowTransfer", "ms": 1500})"))["ok"], true);
    EXPECT_EQ(dev.transferPace(), 1500u);
}

// A paced send delivers the header and the payload unchanged; a wake-up ends a long one early
// with only a prefix sent.
TEST(CamsimButton, PacedSendDeliversWholeOrEndsAtAWakeUp) {
    std::vector<uint8_t> payload(100000);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 7);
    const uint8_t head[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (uint32_t ms : {40u, 60000u}) {
        SCOPED_TRACE(ms);
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        int wake = net::makeWake();
        bool sent = true;
        std::thread writer([&] { sent = writePaced(sv[0], wake, head, sizeof head, payload, ms, 5000); });
        std::vector<uint8_t> got;
        const size_t whole = sizeof head + payload.size();
        uint8_t buf[4096];
        while (got.size() < whole) {
            const ssize_t n = ::read(sv[1], buf, sizeof buf);
            if (n <= 0) break;
            got.insert(got.end(), buf, buf + n);
            // The long send is cut once its first piece has arrived.
            if (ms > 1000 && got.size() > sizeof head) {
                net::wake(wake);
                break;
            }
        }
        writer.join();
        ::close(sv[0]);
        std::vector<uint8_t> expected(head, head + sizeof head);
        expected.insert(expected.end(), payload.begin(), payload.end());
        EXPECT_EQ(sent, ms < 1000);
        ASSERT_LE(got.size(), expected.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
        if (ms < 1000) EXPECT_EQ(got.size(), expected.size());
        ::close(sv[1]);
        net::closeFd(wake);
    }
}

}  // namespace
