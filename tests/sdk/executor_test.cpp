// Instances and executors: registry, binding, the pre-step, serialisation on the instance lock,
// the close request, and refusal of stale handles.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "frame_fixture.h"
#include "kvplatform/runloop.h"

using namespace NsSDK;

TEST(Registry, CreateAttachFindAndExit) {
    CSDKAPI* first = CSDKAPI::InitInstance();
    EXPECT_FALSE(CSDKAPI::CreateInstance(0));
    EXPECT_TRUE(CSDKAPI::CreateInstance(1));
    EXPECT_EQ(CSDKAPI::GetInstanceSize(), 1);
    EXPECT_TRUE(CSDKAPI::CreateInstance(3));
    ASSERT_EQ(CSDKAPI::GetInstanceSize(), 3);
    EXPECT_EQ(CSDKAPI::GetInstanceOfIndex(0), first);
    EXPECT_EQ(CSDKAPI::GetInstanceOfIndex(3), nullptr);

    char** h = reinterpret_cast<char**>(0x1234);
    CSDKAPI* second = CSDKAPI::GetInstanceOfIndex(1);
    CSDKAPI::AttachHandle(h, first);
    EXPECT_EQ(CSDKAPI::GetInstance(h, true), first);
    EXPECT_EQ(CSDKAPI::GetInstance(nullptr, true), first);
    EXPECT_EQ(CSDKAPI::GetInstance(nullptr, false), second);  // the first free one
    // A handle no row holds runs on the first free instance.
    EXPECT_EQ(CSDKAPI::GetInstance(reinterpret_cast<char**>(0x9999), true), second);
    CSDKAPI::DetachHandle(first);
    EXPECT_EQ(CSDKAPI::GetInstance(nullptr, false), first);

    CSDKAPI own;
    CSDKAPI::InitFromQSDK(h, &own);
    EXPECT_EQ(CSDKAPI::GetInstance(h, true), &own);
    CSDKAPI::ExitFromQSDK(reinterpret_cast<char**>(0x4321), &own);  // no such row: nothing changes
    EXPECT_EQ(CSDKAPI::GetInstanceSize(), 4);
    CSDKAPI::ExitFromQSDK(h, &own);
    EXPECT_EQ(CSDKAPI::GetInstanceSize(), 3);
    CSDKAPI::ExitInstance();
    EXPECT_EQ(CSDKAPI::GetInstanceSize(), 0);
}

// The dispatcher's instances are its own: the SDK end frees only those the bundle made.
TEST(Registry, ExitFreesOnlyTheBundlesOwnInstances) {
    CSDKAPI::InitInstance();
    ASSERT_TRUE(CSDKAPI::CreateInstance(2));
    auto* handedIn = new CSDKAPI;
    char** h = reinterpret_cast<char**>(0x5678);
    CSDKAPI::InitFromQSDK(h, handedIn);
    ASSERT_EQ(CSDKAPI::GetInstanceSize(), 3);
    CSDKAPI::ExitInstance();
    EXPECT_EQ(CSDKAPI::GetInstanceSize(), 0);
    // Still alive and usable by its owner; freeing it twice would show under ASan.
    handedIn->SetCmdTimeout(1000);
    delete handedIn;
}

TEST(Registry, SharedLayoutMatchesTheInstance) {
    CSDKAPI instance;
    instance.PTPCommand().SetTransportSelection(0x11);
    instance.SetHostBundle(reinterpret_cast<void*>(0xABCD));
    auto* image = reinterpret_cast<kvsdk::layout::SDKAPIImage*>(&instance);
    EXPECT_EQ(*kvsdk::layout::transportSelection(*image), 0x11u);
    EXPECT_EQ(image->hostBundle, reinterpret_cast<void*>(0xABCD));
    EXPECT_EQ(image->ptpCommand[kvsdk::layout::kPTPInitializedOffset], 0);
}

TEST(Registry, NoInstanceFailsWithErrorOneUnmapped) {
    CSDKAPI::ExitInstance();
    ScriptedCommand cmd(0x1021, nullptr, [](CSDKAPI&, CPTPCommand&) -> SDKErr { return 0; });
    CSDKAPI bare;
    EXPECT_EQ(bare.API_CommandExec(cmd), -1);
    long api = 0, code = 0;
    CGetErrorNumber::GetErrorNumber(nullptr, &api, &code);
    EXPECT_EQ(api, 0x1021);
    EXPECT_EQ(code, 1);
    CGetErrorNumber::st_iApiCode = CGetErrorNumber::st_iErrCode = 0;
}

using PreStep = FrameFixture;

TEST_F(PreStep, ClearsTheCameraErrorStatusBeforeTheWork) {
    bool sawWrite = false;
    ScriptedCommand cmd(0x2014, hCamera, [&](CSDKAPI&, CPTPCommand&) -> SDKErr {
        auto writes = g_fake->callsOf("SetDevicePropValue");
        sawWrite = writes.size() == 1 && writes[0].code == 0xD21C &&
                   writes[0].type == KPL_PTP_DATA_TYPE_UINT16 && writes[0].value == 0 && writes[0].session == session;
        return 0;
    });
    EXPECT_EQ(instance->API_CommandExec(cmd), 0);
    EXPECT_TRUE(sawWrite);
}

TEST_F(PreStep, SkippedForCloseAndImageReading) {
    for (int api : {0x1022, 0x3101, 0x3102}) {
        ScriptedCommand cmd(api, hCamera, [](CSDKAPI&, CPTPCommand&) -> SDKErr { return 0; });
        EXPECT_EQ(instance->API_CommandExec(cmd), 0);
        EXPECT_EQ(fake.count("SetDevicePropValue"), 0) << std::hex << api;
    }
    // Parameter objects get the pre-step too.
    long v = 0;
    CParamForGetInt get(0x2014, hCamera, 0xD205, KPL_PTP_DATA_TYPE_INT16);
    get.GetApiParam(&v);
    EXPECT_EQ(instance->API_GetParamFunc(get), 0);
    EXPECT_EQ(fake.count("SetDevicePropValue"), 1);
}

TEST_F(PreStep, OnlyUnreachableCameraErrorsAbortTheCall) {
    const struct {
        int transport;
        bool aborts;
        long code;
    } rows[] = {{3, true, 0x2001}, {4, true, 0x2002}, {0xFF, true, 0x9001}, {0x2019, false, 0}, {0x201C, false, 0}};
    for (const auto& r : rows) {
        fake.fail["SetDevicePropValue"] = r.transport;
        bool ran = false;
        ScriptedCommand cmd(0x2014, hCamera, [&](CSDKAPI&, CPTPCommand&) -> SDKErr {
            ran = true;
            return 0;
        });
        int result = instance->API_CommandExec(cmd);
        EXPECT_EQ(ran, !r.aborts) << r.transport;
        EXPECT_EQ(result, r.aborts ? -1 : 0) << r.transport;
        if (r.aborts) {
            EXPECT_EQ(ErrorPair(hCamera).second, r.code);
        }
        instance->PTPCommand().CloseSession(session, 100);  // clears the session's blocked state
    }
}

using Executor = FrameFixture;

TEST_F(Executor, CommandRunsWithTheInstanceTimeout) {
    ScriptedCommand cmd(0x2014, hCamera, [](CSDKAPI&, CPTPCommand&) -> SDKErr { return 0; });
    cmd.SetCmdTimeout(500);
    EXPECT_EQ(instance->API_CommandExec(cmd), 0);
    EXPECT_EQ(cmd.Timeout(), 15000);
    instance->SetCmdTimeout(3000);
    EXPECT_EQ(instance->API_CommandExec(cmd), 0);
    EXPECT_EQ(cmd.Timeout(), 3000);
}

TEST_F(Executor, CheckAndWorkErrorsAndThrownValuesBecomeTheResult) {
    ScriptedCommand ok(0x2014, hCamera, [](CSDKAPI&, CPTPCommand&) -> SDKErr { return 0; });
    EXPECT_EQ(instance->API_CommandExec(ok), 0);
    ScriptedCommand returned(0x2014, hCamera, [](CSDKAPI&, CPTPCommand&) -> SDKErr { return 4; });
    EXPECT_EQ(instance->API_CommandExec(returned), -1);
    EXPECT_EQ(ErrorPair(hCamera), std::make_pair(0x2014L, 0x1002L));
    ScriptedCommand unknown(0x2015, hCamera, [](CSDKAPI&, CPTPCommand&) -> SDKErr { throw std::runtime_error("x"); });
    EXPECT_EQ(instance->API_CommandExec(unknown), -1);
    EXPECT_EQ(ErrorPair(hCamera), std::make_pair(0x2015L, 0x9001L));
    // Without a session the handle check refuses the call before the work.
    handleData->m_hSession = nullptr;
    bool ran = false;
    ScriptedCommand noSession(0x2016, hCamera, [&](CSDKAPI&, CPTPCommand&) -> SDKErr {
        ran = true;
        return 0;
    });
    EXPECT_EQ(instance->API_CommandExec(noSession), -1);
    EXPECT_FALSE(ran);
    EXPECT_EQ(ErrorPair(hCamera), std::make_pair(0x2016L, 0x1003L));
}

TEST_F(Executor, InitExitTakesNoLockAndRunsNoPreStep) {
    class Start : public CCommandInitExit {
    public:
        Start(CToolCriticalSection* lock) : CCommandInitExit(0x1001, nullptr), m_lock(lock) {}
        SDKErr CommandExec(CSDKAPI&, CPTPCommand&) override {
            // The instance lock is free: taking it here must not block.
            m_lock->EnterCriticalSection();
            m_lock->LeaveCriticalSection();
            return 2;
        }
        CToolCriticalSection* m_lock;
    } start(instance->GetInstanceLock());
    EXPECT_EQ(instance->API_InitExit(start), -1);
    EXPECT_EQ(fake.count("SetDevicePropValue"), 0);
    EXPECT_EQ(ErrorPair(nullptr), std::make_pair(0x1001L, 2L));  // unbound: stored unmapped
}

namespace {
std::atomic<int> g_closeStarts{0};
char** g_closedHandle = nullptr;
SDKErr CountClose(char** h) {
    ++g_closeStarts;
    g_closedHandle = h;
    return 0;
}
std::atomic<int> g_events7{0};
long OnEvent(char**, long event, unsigned long user) {
    if (event == 7) ++g_events7;
    // The lock is still held: another thread could not get in.
    EXPECT_EQ(user, 77u);
    return 0;
}
}  // namespace

TEST_F(Executor, CloseRequestFiresEventSevenAndStartsTheClose) {
    CCameraPropertyList::SetSDKCloseStarter(&CountClose);
    handleData->SetUserCallback(&OnEvent, 77);
    g_closeStarts = 0;
    g_events7 = 0;
    fake.fail["GetDevicePropValue"] = 0x12;
    long v = 0;
    CParamForGetInt get(0x2014, hCamera, 0xD205, KPL_PTP_DATA_TYPE_INT16);
    get.GetApiParam(&v);
    EXPECT_EQ(instance->API_GetParamFunc(get), -1);
    EXPECT_EQ(ErrorPair(hCamera), std::make_pair(0x2014L, 0x9001L));
    EXPECT_EQ(g_events7.load(), 1);
    // The close runs on its own thread: join it.
    CCameraPropertyList::EndSDKCloseThread();
    EXPECT_EQ(g_closeStarts.load(), 1);
    EXPECT_EQ(g_closedHandle, hCamera);
    CCameraPropertyList::SetSDKCloseStarter(nullptr);
}

namespace {
std::mutex g_closeGate;
std::condition_variable g_closeCv;
bool g_closeOpen = false;
std::atomic<int> g_blockedCloses{0};
SDKErr BlockingClose(char**) {
    ++g_blockedCloses;
    std::unique_lock<std::mutex> l(g_closeGate);
    g_closeCv.wait(l, [] { return g_closeOpen; });
    return 0;
}
}  // namespace

// A new close never waits for one still running (that one may be waiting for the polling
// thread that asks for the new one); the SDK end joins them all.
TEST_F(Executor, ANewCloseDoesNotWaitForARunningOne) {
    CCameraPropertyList::SetSDKCloseStarter(&BlockingClose);
    g_closeOpen = false;
    g_blockedCloses = 0;
    ASSERT_EQ(handleData->StartSDKCloseThread(), 0);
    ASSERT_EQ(handleData->StartSDKCloseThread(), 0);  // returns while the first still runs
    while (g_blockedCloses.load() < 2) std::this_thread::yield();
    {
        std::lock_guard<std::mutex> l(g_closeGate);
        g_closeOpen = true;
    }
    g_closeCv.notify_all();
    CCameraPropertyList::EndSDKCloseThread();
    EXPECT_EQ(g_blockedCloses.load(), 2);
    CCameraPropertyList::SetSDKCloseStarter(nullptr);
}

// Calls from two worker threads and the main thread never overlap inside the work, and the
// main thread's wait keeps its run loop turning.
TEST_F(Executor, CallsAreSerialisedAcrossThreadsIncludingTheMainThread) {
    ASSERT_TRUE(kvp::isMainThread());
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::atomic<int> done{0};
    auto work = [&](CSDKAPI&, CPTPCommand&) -> SDKErr {
        if (inside.fetch_add(1) != 0) overlap = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        inside.fetch_sub(1);
        return 0;
    };
    auto caller = [&] {
        for (int i = 0; i < 20; ++i) {
            ScriptedCommand cmd(0x2014, hCamera, work);
            EXPECT_EQ(instance->API_CommandExec(cmd), 0);
        }
        ++done;
    };
    std::thread a(caller), b(caller);
    for (int i = 0; i < 20; ++i) {
        ScriptedCommand cmd(0x2014, hCamera, work);
        EXPECT_EQ(instance->API_CommandExec(cmd), 0);
    }
    a.join();
    b.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(done.load(), 2);

    // A worker holds the lock until a task posted to the main run loop has run; the main
    // thread, waiting for the same lock, must run it.
    std::atomic<bool> holding{false}, taskRan{false};
    std::thread holder([&] {
        ScriptedCommand cmd(0x2014, hCamera, [&](CSDKAPI&, CPTPCommand&) -> SDKErr {
            holding = true;
            kvp::RunLoop::main().post([&] { taskRan = true; });
            while (!taskRan) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 0;
        });
        EXPECT_EQ(instance->API_CommandExec(cmd), 0);
    });
    while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ScriptedCommand mainCmd(0x2014, hCamera, [](CSDKAPI&, CPTPCommand&) -> SDKErr { return 0; });
    EXPECT_EQ(instance->API_CommandExec(mainCmd), 0);
    EXPECT_TRUE(taskRan.load());
    holder.join();
}

using Handles = FrameFixture;

TEST_F(Handles, StaleAndForgedHandlesAreRefusedNotDereferenced) {
    char** stale = hCamera;
    delete handleData;  // the camera closed and its instance is free again; the caller keeps the old handle
    handleData = nullptr;
    CSDKAPI::DetachHandle(instance);
    EXPECT_EQ(CCameraHandleData::GetCameraHandleData(stale), nullptr);
    alignas(8) char forgedBytes[8] = {};
    char** forged = reinterpret_cast<char**>(forgedBytes);
    for (char** h : {stale, forged, reinterpret_cast<char**>(0x10)}) {
        bool ran = false;
        ScriptedCommand cmd(0x2014, h, [&](CSDKAPI&, CPTPCommand&) -> SDKErr {
            ran = true;
            return 0;
        });
        EXPECT_EQ(instance->API_CommandExec(cmd), -1);
        EXPECT_FALSE(ran);
        long v = 0;
        CParamForGetInt get(0x2014, h, 0xD205, KPL_PTP_DATA_TYPE_INT16);
        get.GetApiParam(&v);
        EXPECT_EQ(instance->API_GetParamFunc(get), -1);
        // The pair of a handle that names no camera goes to the statics.
        EXPECT_EQ(ErrorPair(h), std::make_pair(0x2014L, 0x1003L));
    }
    EXPECT_EQ(fake.count("SetDevicePropValue"), 0);
}

TEST_F(Handles, ImageQueueTakesNewObjectsOnce) {
    fake.objects = {0x11, 0x12, 0x11, 0x80000001u, 0x13};
    fake.objectSizes[0x13] = 0;  // a coding error: deleted and never queued
    int count = -1;
    std::vector<int> kinds;
    ASSERT_EQ(handleData->AddImageObj(hCamera, &count, kinds), 0);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(handleData->GetImageObjQueSize(), 3u);
    EXPECT_EQ(handleData->QueryImageObj(0), 0x11u);
    EXPECT_EQ(handleData->QueryImageObj(1), 0x12u);
    EXPECT_EQ(handleData->QueryImageObj(2), 0x80000001u);
    EXPECT_EQ(handleData->QueryImageObj(3), 0u);
    EXPECT_EQ(kinds.back(), CCameraHandleData::KIND_LIVEVIEW);
    auto deletes = fake.callsOf("DeleteObject");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].code, 0x13u);
    EXPECT_EQ(handleData->m_iSDKErr, 22);
    // The live-view frame skipped the media-record read: only the two stills read 0xD20C.
    int mediaReads = 0;
    for (auto& c : fake.callsOf("GetDevicePropValue")) mediaReads += c.code == 0xD20C;
    EXPECT_EQ(mediaReads, 2);
    // A second pass queues nothing new.
    ASSERT_EQ(handleData->AddImageObj(hCamera, &count, kinds), 0);
    EXPECT_EQ(count, 0);

    handleData->ImageObjPopFront();  // the thumbnail queue is empty: only the image entry goes
    EXPECT_EQ(handleData->GetTopImageObj(), 0x12u);
    handleData->ClearImageObj();
    EXPECT_EQ(handleData->GetTopImageObj(), 0u);
    EXPECT_EQ(handleData->GetTopThumbnailObj(), 0u);
}

TEST_F(Handles, ImageQueueBoundsTheCameraCountAndChecksArguments) {
    fake.objects = {0x21};
    fake.reportedObjectCount = 100000;  // more than the handle array holds
    int count = -1;
    std::vector<int> kinds;
    EXPECT_EQ(handleData->AddImageObj(hCamera, &count, kinds), 0);
    EXPECT_EQ(handleData->GetImageObjQueSize(), 1u);  // the rest of the array was empty (handle 0)
    EXPECT_EQ(handleData->AddImageObj(nullptr, &count, kinds), SDKErr_INVALIDHANDLE);
    EXPECT_EQ(handleData->AddImageObj(hCamera, nullptr, kinds), SDKErr_INVALIDHANDLE);
    fake.fail["GetObjectHandles"] = 3;
    EXPECT_EQ(handleData->AddImageObj(hCamera, &count, kinds), SDKErr_COMMUNICATION);
    EXPECT_EQ(count, 0);
}

TEST_F(Handles, MediaRecordCheckMarksButQueues) {
    fake.objects = {0x31};
    fake.objectNames[0x31] = "DSCFE001.JPG";
    fake.props[0xD20C] = 1;
    int count = 0;
    std::vector<int> kinds;
    ASSERT_EQ(handleData->AddImageObj(hCamera, &count, kinds), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(handleData->m_iSDKErr, 12);
}

TEST_F(Handles, InitializeOnceAndQueueKinds) {
    EXPECT_FALSE(handleData->Initialize());
    handleData->ImageObjPushBack(1, 7);
    handleData->ImageObjPushBack(2, 4);
    handleData->ImageObjPushBack(3, 1);
    EXPECT_EQ(handleData->GetImageObjQueSize(), 2u);
    EXPECT_EQ(handleData->GetThumbnailObjQueSize(), 1u);
    EXPECT_EQ(handleData->QueryThumbnailObj(0), 3u);
    EXPECT_EQ(handleData->QueryThumbnailObj(1), 0u);
    CCameraHandleData noLock;
    EXPECT_EQ(noLock.ImageObjEnterCriticalSection(), SDKErr_INTERNAL);
}
