// The pane base's unbinding against event threads, without Qt: once setKvtController (to
// another controller or none) or the pane's end has returned, no call of the controller it
// left reaches the pane; a pane may drop its controller from inside its own call.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "caller.h"
#include "kvpanelbase/NSTableBaseCellView.h"

namespace {

// What the pane went through, outside it. A code whose controller it left, arriving after
// the leaving returned, is late.
struct State {
    std::atomic<int> calls{0}, late{0};
    std::atomic<bool> leftA{false}, leftB{false};
};

constexpr uint64_t kFromA = 101, kFromB = 102, kDropFromInside = 999;

class Cell : public NSTableBaseCellView {
public:
    explicit Cell(State& s) : NSTableBaseCellView(kvui::Rect(0, 0, 10, 10)), s_(s) {}
    ~Cell() override { setKvtController(nullptr); }
    void update(int64_t code) override {
        if ((code == int64_t(kFromA) && s_.leftA) || (code == int64_t(kFromB) && s_.leftB)) s_.late++;
        if (code == int64_t(kDropFromInside)) setKvtController(nullptr);
        s_.calls++;
    }

private:
    State& s_;
};

// Threads that keep calling a controller's view until stopped.
struct Firing {
    Firing(KVTBase* c, uint64_t code, int threads = 2) {
        for (int i = 0; i < threads; ++i)
            t.emplace_back([this, c, code] {
                while (!stop) c->NotifyEvent(code, 0);
            });
    }
    ~Firing() {
        stop = true;
        for (auto& x : t) x.join();
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> t;
};

bool waitCalls(State& s, int n) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (s.calls.load() < n)
        if (std::chrono::steady_clock::now() > end) return false;
        else std::this_thread::yield();
    return true;
}

}  // namespace

TEST(PaneBinding, NothingOfALeftControllerReachesThePaneOnceTheLeavingReturned) {
    enum class How { Unbind, Rebind, End };
    for (How how : {How::Unbind, How::Rebind, How::End}) {
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(int(how));
            State s;
            auto* a = new Caller();
            auto* b = new Caller();
            auto* cell = new Cell(s);
            cell->setKvtController(a);
            cell->registerKVTCallBack();
            {
                Firing fa(a, kFromA), fb(b, kFromB);
                ASSERT_TRUE(waitCalls(s, 10));
                switch (how) {
                case How::Unbind:
                    cell->setKvtController(nullptr);
                    s.leftA = true;
                    break;
                case How::Rebind:
                    cell->setKvtController(b);
                    cell->registerKVTCallBack();
                    s.leftA = true;
                    ASSERT_TRUE(waitCalls(s, s.calls.load() + 10)) << "the new controller's calls come";
                    break;
                case How::End:
                    delete cell;
                    cell = nullptr;
                    s.leftA = s.leftB = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            EXPECT_EQ(s.late.load(), 0);
            delete cell;
            EXPECT_EQ(a->GetRefCount(), 1);
            EXPECT_EQ(b->GetRefCount(), 1);
            a->Release();
            b->Release();
        }
    }
}

TEST(PaneBinding, APaneDropsItsControllerFromInsideItsOwnCall) {
    State s;
    auto* a = new Caller();
    Cell cell(s);
    cell.setKvtController(a);
    cell.registerKVTCallBack();
    {
        Firing fa(a, kFromA);
        ASSERT_TRUE(waitCalls(s, 10));
        // From another thread, inside the call: no wait for itself, the controller kept alive
        // through the call.
        std::thread inside([&] { a->NotifyEvent(kDropFromInside, 0); });
        inside.join();
        s.leftA = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(cell.kvtController(), nullptr);
    EXPECT_EQ(s.late.load(), 0);
    EXPECT_EQ(a->GetRefCount(), 1);
    a->Release();
}
