// The pairing exchange on loopback, against the camera simulator's pairing peer and against
// a scripted raw-socket camera for the answers the simulator does not give. The computer side
// listens on its fixed ports on every local address, so these tests hold the port lock.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <kvcommon/ptpip_ids.h>

#include "camsim/pairing.h"
#include "kpl/kpl.h"
#include "library.h"
#include "pairingtext.h"
#include "scripted_layer.h"
#include "socketwrapper.h"

using kpl::CSocketWrapper;

namespace {

// These tests run the whole pairing exchange over loopback with the library as the computer. The
// camera announces itself by datagram, the computer connects to it with a notify, the camera
// answers and then connects back to register its model name, and the computer confirms. The
// library call blocks on the test's thread, so an Announcer and a camera play their parts on other
// threads. What those threads record may be read only after they are stopped. Results are checked
// through the return value, the output buffers and the socket manager's status code.
const char* const kComputer = "127.0.0.1";
const char* const kCamera = "127.0.81.2";
const char* const kOther = "127.0.81.9";
constexpr unsigned kBudget = 20;  // seconds; the exchanges here end long before

// Takes the port in host order. Port 0 leaves the choice to the system when the address is used
// for binding.
sockaddr_in at(const char* addr, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, addr, &sa.sin_addr);
    return sa;
}

// The address goes in unchecked, so tests can also build announcements with malformed or foreign
// addresses.
std::string announcement(const std::string& address) {
    return "data: DISCOVER * HTTP/1.1\r\nHOST:127.0.0.1\r\nMX:5\r\nDSCADDR:" + address + "\r\n";
}

// Sends a datagram to the computer's announcement port from `from`, every 50 ms until
// stopped: the computer opens the port only when its exchange begins.
class Announcer {
public:
    // Keeps only the pointer to the sender's address, so that string must outlive the object; the
    // text is owned. The thread starts in the body, when all members it uses are already
    // constructed.
    Announcer(const char* from, std::string text) : from_(from), text_(std::move(text)) {
        thread_ = std::thread([this] { run(); });
    }
    // The callback runs on the announcer's thread, so whatever it refers to must live until the
    // destructor has joined.
    Announcer(std::function<void()> send) : send_(std::move(send)) { thread_ = std::thread([this] { run(); }); }
    // Setting the flag first lets the loop end by itself. The join then takes about one 50 ms
    // pause at most on top of a send in progress.
    ~Announcer() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        while (!stop_) {
            if (send_) {
                send_();
            } else {
                int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                // Binding sets the datagram's source address, which the computer compares with the
                // address in the text. If the bind fails nothing is sent and the next round tries
                // again.
                sockaddr_in local = at(from_, 0), to = at(kComputer, kvcommon::kPairingPortB);
                if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0)
                    ::sendto(fd, text_.data(), text_.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    const char* from_ = nullptr;
    std::string text_;
    std::function<void()> send_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A camera played with raw sockets: it takes the notify on its port and runs `script` with the
// connection, on its own thread.
class RawCamera {
public:
    // The socket is bound and listening before the constructor returns, so ok() is settled and a
    // notify cannot arrive too early, even if the thread has not yet run.
    explicit RawCamera(std::function<void(int notifyFd)> script) : script_(std::move(script)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa = at(kCamera, kvcommon::kPairingPortA);
        ok_ = ::bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(listen_, 4) == 0 &&
              ::pipe2(wake_, O_CLOEXEC) == 0;
        thread_ = std::thread([this] { run(); });
    }
    ~RawCamera() {
        // The thread has to be gone before its descriptors are closed, because it may still be
        // polling them.
        stop();
        ::close(listen_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    // A byte in the pipe wakes the thread if no connection ever came; if the script is already
    // running, the join waits for it to finish. A second call does nothing, so a test may stop the
    // camera early and leave the rest to the destructor.
    void stop() {
        if (!thread_.joinable()) return;
        char c = 1;
        (void)!::write(wake_[1], &c, 1);
        thread_.join();
    }
    bool ok() const { return ok_; }
    // The camera's thread writes this text without a lock, so read it only after stop().
    std::string notify() const { return notify_; }

private:
    void run() {
        // Waits up to 30 s for a notify or for stop(). If only the pipe is readable, the function
        // returns without running the script and the notify text stays empty.
        pollfd p[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (!ok_ || ::poll(p, 2, 30000) < 1 || !(p[0].revents & POLLIN)) return;
        int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        notify_ = readUntil(fd, "IMPORTER:");
        // The connection is closed here afterwards, so the script must not close it.
        script_(fd);
        ::close(fd);
    }
    std::function<void(int)> script_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    bool ok_ = false;
    std::string notify_;
    std::thread thread_;

public:
    // Reads until the text holds `marker` followed by a line end, the peer closes or 20 s pass.
    static std::string readUntil(int fd, const char* marker) {
        std::string s;
        char c;
        pollfd p{fd, POLLIN, 0};
        // Reading a single byte at a time leaves whatever follows the wanted line in the socket
        // for the script. The time limit starts again with each byte.
        while (s.size() < 2048 && ::poll(&p, 1, 20000) == 1 && ::recv(fd, &c, 1, 0) == 1) {
            s.push_back(c);
            size_t m = s.find(marker);
            if (m != std::string::npos && s.find("\r\n", m) != std::string::npos) break;
        }
        return s;
    }
};

// MSG_NOSIGNAL turns a send to a closed connection into an error; otherwise SIGPIPE could end the
// whole test program.
void sendText(int fd, const std::string& s) { ::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

// Connects from `from` to the computer's registration port, retrying while it is not open yet.
int registerFrom(const char* from) {
    // 400 tries with pauses of 25 ms give the computer about 10 s to open its port. Each try uses
    // a new socket, since one whose connect failed cannot be relied on for another. The caller
    // owns the returned descriptor.
    for (int i = 0; i < 400; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local = at(from, 0), to = at(kComputer, kvcommon::kPairingPortB);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
            ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
            return fd;
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return -1;
}

// Everything the other end sends until it closes (or 20 s pass).
std::string readToEnd(int fd) {
    std::string s;
    char buf[256];
    pollfd p{fd, POLLIN, 0};
    ssize_t n;
    // A reset ends the reading just as an orderly close does, so the result is simply what arrived
    // before the end.
    while (s.size() < 4096 && ::poll(&p, 1, 20000) == 1 && (n = ::recv(fd, buf, sizeof buf, 0)) > 0)
        s.append(buf, size_t(n));
    return s;
}

class Pairing : public ::testing::Test {
protected:
    void SetUp() override {
        kpltest::ScriptedDeviceLayer::s_kind = kpl::TransportKind::Ip;
        ASSERT_EQ(KPL_Init(nullptr), 0);
        // The caller must hand over zeroed buffers, which the library counts on.
        std::memset(name, 0, sizeof name);
        std::memset(address, 0, sizeof address);
    }
    void TearDown() override { KPL_Exit(); }

    int pair(unsigned budget = kBudget) { return KPL_EnumDeviceLogo(name, address, &count, budget); }
    // The status tells which step ended the exchange: 10 stands for success in these tests, and
    // the other values separate the failures.
    long status() { return kpl::g_pSockeMng->GetSocketStatus(); }

    // A simulated camera at `addr` with the given model name, announcing itself.
    struct SimCamera {
        // The peer is built on the device, so the device must stay declared before it. The model
        // is set before the peer starts, and so before it can register.
        SimCamera(const char* addr, const std::string& model) : peer(device, addr) {
            camsim::Identity id = device.identity();
            id.model = model;
            device.setIdentity(id);
            std::string err;
            started = peer.start(&err);
            EXPECT_TRUE(started) << err;
        }
        camsim::Device device;
        camsim::PairingPeer peer;
        bool started = false;
    };
    static std::unique_ptr<Announcer> announce(SimCamera& cam) {
        // The camera is captured by reference and used from the announcer's thread, so the
        // Announcer must be destroyed first. The tests do this by declaring it after the camera or
        // in an inner scope.
        return std::make_unique<Announcer>([&cam] { cam.peer.announce(kComputer, nullptr); });
    }

    char name[256];
    // Holds the longest dotted IPv4 address, 15 characters, and the terminator.
    char address[16];
    int count = 0;
};

}  // namespace

TEST_F(Pairing, PairsWithTheSimulatedCamera) {
    SimCamera cam(kCamera, "ZRM9A");
    ASSERT_TRUE(cam.started);
    // The name the computer gives itself depends on the time. Taking the time on both sides of the
    // exchange and accepting either name keeps the test steady if the clock moves on in between.
    std::tm before{}, after{};
    std::time_t t0 = std::time(nullptr);
    ::localtime_r(&t0, &before);
    {
        auto a = announce(cam);
        ASSERT_EQ(pair(), 0);
    }
    std::time_t t1 = std::time(nullptr);
    ::localtime_r(&t1, &after);
    EXPECT_STREQ(name, "ZRM9A");
    EXPECT_STREQ(address, kCamera);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(status(), 10);

    // Stopping the peer first makes sure its result is complete before it is read.
    cam.peer.stop();
    camsim::PairingPeer::Result r = cam.peer.result();
    EXPECT_TRUE(r.registered) << r.registration;
    EXPECT_EQ(r.registration, "HTTP/1.1 200 OK\r\nFOLDER: guest\r\n");
    EXPECT_EQ(r.folder, "guest");
    // One byte less than the array is offered, so the zeroed last byte ends the name even if it
    // had to be cut.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string a = kpl::pairing::computerName(host, before), b = kpl::pairing::computerName(host, after);
    EXPECT_TRUE(r.importer == a || r.importer == b) << r.importer;
}

TEST_F(Pairing, ASecondPairingLeavesNothingOfTheFirst) {
    {
        SimCamera cam("127.0.81.22", "ZRM9A-LONGER-NAME");
        auto a = announce(cam);
        ASSERT_EQ(pair(), 0);
        EXPECT_STREQ(name, "ZRM9A-LONGER-NAME");
    }
    // The caller zero-fills its buffers once more, as it must; the shorter name and address
    // come back without the tail of the longer ones.
    std::memset(name, 0, sizeof name);
    std::memset(address, 0, sizeof address);
    {
        SimCamera cam("127.0.81.3", "Z1");
        auto a = announce(cam);
        ASSERT_EQ(pair(), 0);
    }
    char expectName[256] = "Z1";
    char expectAddress[16] = "127.0.81.3";
    // Comparing the whole buffers and not just the strings also finds leftovers behind the
    // terminator.
    EXPECT_EQ(std::memcmp(name, expectName, sizeof name), 0) << name;
    EXPECT_EQ(std::memcmp(address, expectAddress, sizeof address), 0) << address;

    // A failed pairing reports no earlier camera either.
    EXPECT_EQ(pair(0), -1);
    char n[256], ad[16];
    std::memset(n, 'x', sizeof n);
    std::memset(ad, 'x', sizeof ad);
    // Unlike the export, which leaves the caller's buffers alone on failure, this call empties
    // both when there is no camera to report.
    EXPECT_FALSE(kpl::g_pSockeMng->GetParameter(n, ad));
    EXPECT_EQ(n[0], '\0');
    EXPECT_EQ(ad[0], '\0');
}

TEST_F(Pairing, NoTimeLeftEndsEveryStep) {
    std::memset(name, 'n', sizeof name);
    EXPECT_EQ(pair(0), -1);
    EXPECT_EQ(status(), 30);
    EXPECT_EQ(name[0], 'n');  // nothing written on failure
    EXPECT_EQ(count, 0);

    // Each step on its own reports the spent budget in its own code, and touches no socket.
    CSocketWrapper w;
    w.InitSocketWrapper();
    w.SetParameter(0);
    // False means that no time is left. The steps below still return true, so their outcome has to
    // be taken from the status.
    EXPECT_FALSE(w.TimeOut());
    EXPECT_TRUE(w.SetSocketWrapperUdpRecvCall());
    EXPECT_EQ(w.GetSocketStatus(), 30);
    EXPECT_TRUE(w.SetSocketWrapperTCPSend());
    EXPECT_EQ(w.GetSocketStatus(), 31);
    EXPECT_TRUE(w.SetSocketWrapperTCPRecv());
    EXPECT_EQ(w.GetSocketStatus(), 33);
    EXPECT_FALSE(w.GetParameter(name, address));
}

// Nobody announces, so the first wait uses up the whole second and ends with the same status as a
// budget of 0.
TEST_F(Pairing, TheBudgetEndsAWaitForTheAnnouncement) {
    EXPECT_EQ(pair(1), -1);
    EXPECT_EQ(status(), 30);
}

TEST_F(Pairing, AnAnnouncementWithoutAnAddressOfItsSenderFails) {
    struct Case {
        const char* from;
        std::string text;
    } cases[] = {
        {kCamera, "data: DISCOVER * HTTP/1.1\r\nHOST:127.0.0.1\r\nMX:5\r\n"},  // no address line
        {kOther, announcement(kCamera)},                                       // names another machine
        {kCamera, announcement("127.0.81.2x")},
        {kCamera, announcement("127.0.081.2")},
        {kCamera, announcement("127.0.81.2 ")},
        {kCamera, announcement("127.0.81.2.7")},
        {kCamera, announcement("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The script has nothing to do, but the camera must listen so that a notify sent by
        // mistake would be recorded.
        RawCamera cam([](int) {});
        ASSERT_TRUE(cam.ok());
        {
            Announcer a(c.from, c.text);
            EXPECT_EQ(pair(), -1);
        }
        EXPECT_EQ(status(), 2);
        EXPECT_STREQ(address, "");
        EXPECT_FALSE(kpl::g_pSockeMng->GetParameter(name, address));
        EXPECT_STREQ(address, "");
        // The camera is still waiting for a connection, so it has to be stopped before its text
        // can be read.
        cam.stop();
        EXPECT_EQ(cam.notify(), "");  // the camera never heard from us
    }
}

TEST_F(Pairing, ARefusedNotifyFails) {
    SimCamera cam(kCamera, "ZRM9A");
    cam.peer.setRefuseNotify(true);
    {
        auto a = announce(cam);
        EXPECT_EQ(pair(), -1);
    }
    EXPECT_EQ(status(), 23);
    EXPECT_STREQ(name, "");
}

// A name of 254 bytes is the longest accepted. Longer ones fail the registration and are not
// shortened, and the camera then does not count as registered.
TEST_F(Pairing, ModelNamesUpTo254BytesAreKept) {
    struct Case {
        size_t length;
        int result;
        long status;
    } cases[] = {{254, 0, 10}, {255, -1, 22}, {300, -1, 22}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::memset(name, 0, sizeof name);
        const std::string model(c.length, 'M');
        SimCamera cam(kCamera, model);
        {
            auto a = announce(cam);
            EXPECT_EQ(pair(), c.result);
        }
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(std::string(name), c.result == 0 ? model : "");
        cam.peer.stop();
        EXPECT_EQ(cam.peer.result().registered, c.result == 0);
    }
}

TEST_F(Pairing, OnlyTheNotifiedCameraMayRegister) {
    // The starting text separates a stranger who connected and received nothing, which gives an
    // empty string, from one who never connected. Both strings are declared before the camera so
    // that they outlive its thread.
    std::string strayGot = "unset";
    std::string answer;
    RawCamera cam([&](int fd) {
        sendText(fd, "HTTP/1.1 200 OK\r\n");
        // Someone else connects first: it is closed without a word.
        int stray = registerFrom(kOther);
        if (stray >= 0) {
            sendText(stray, "HOST:127.0.0.1\r\nDSCMODEL:INTRUDER\r\n");
            strayGot = readToEnd(stray);
            ::close(stray);
        }
        // The registration port must still be open after the stranger was turned away, and the
        // exchange must go on with the right camera.
        int reg = registerFrom(kCamera);
        if (reg < 0) return;
        sendText(reg, "HOST:127.0.0.1\r\nDSCMODEL:RAW-1\r\n");
        answer = readToEnd(reg);
        ::close(reg);
    });
    ASSERT_TRUE(cam.ok());
    {
        Announcer a(kCamera, announcement(kCamera));
        ASSERT_EQ(pair(), 0);
    }
    cam.stop();  // its thread has written what it heard
    EXPECT_STREQ(name, "RAW-1");
    EXPECT_STREQ(address, kCamera);
    EXPECT_EQ(strayGot, "");
    EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\nFOLDER: guest\r\n");
    const std::string notify = cam.notify();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The name after IMPORTER: varies with host and time and is left out.
    EXPECT_EQ(notify.rfind("NOTIFY * HTTP/1.1\r\nHOST:127.0.81.2:51550\r\nIMPORTER:", 0), 0u) << notify;
}

// The cuts fall inside the status code and inside the word DSCMODEL, so a reader that judged each
// received piece by itself would fail. The pauses give the first piece time to arrive alone.
TEST_F(Pairing, AnswersArrivingInPiecesAreRead) {
    std::string answer;
    RawCamera cam([&](int fd) {
        sendText(fd, "HTTP/1.1 2");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        sendText(fd, "00 OK\r\n");
        int reg = registerFrom(kCamera);
        if (reg < 0) return;
        sendText(reg, "HOST:127.0.0.1\r\nDSCMO");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        sendText(reg, "DEL:SPLIT\r\n");
        answer = readToEnd(reg);
        ::close(reg);
    });
    ASSERT_TRUE(cam.ok());
    {
        Announcer a(kCamera, announcement(kCamera));
        ASSERT_EQ(pair(), 0);
    }
    cam.stop();
    EXPECT_STREQ(name, "SPLIT");
    EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\nFOLDER: guest\r\n");
}

TEST_F(Pairing, BadRegistrationsFail) {
    // Status 23 marks a bad answer to the notify, including a good status line with an extra line
    // after it; 22 marks a bad registration. The last row gives its length explicitly, 9 + 3 + 2 =
    // 14, because the text has a zero byte in the middle that would otherwise end it.
    struct Case {
        const char* notifyAnswer;
        std::string registration;  // sent, then the camera closes its side
        long status;
    } cases[] = {
        {"HTTP/1.1 403 Forbidden\r\n", "", 23},
        {"HTTP/1.1 200 OK\r\nEXTRA\r\n", "", 23},
        {"HTTP/1.1 200 OK\r\n", "HOST:127.0.0.1\r\n", 22},            // no model name
        {"HTTP/1.1 200 OK\r\n", "HOST:127.0.0.1\r\nDSCMODEL:\r\n", 22},  // an empty one
        {"HTTP/1.1 200 OK\r\n", "DSCMODEL:\x83\r\n", 22},               // not Shift-JIS
        {"HTTP/1.1 200 OK\r\n", "", 22},                               // nothing at all
        {"HTTP/1.1 200 OK\r\n", std::string("DSCMODEL:A\0B\r\n", 14), 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registration);
        RawCamera cam([&](int fd) {
            sendText(fd, c.notifyAnswer);
            // After a bad answer the computer gives up, so there is no registration to make.
            if (c.status == 23) return;
            int reg = registerFrom(kCamera);
            if (reg < 0) return;
            // Closing just the sending side afterwards tells the computer that no more will come,
            // while the camera can still read until the computer hangs up.
            sendText(reg, c.registration);
            ::shutdown(reg, SHUT_WR);
            readToEnd(reg);
            ::close(reg);
        });
        ASSERT_TRUE(cam.ok());
        {
            Announcer a(kCamera, announcement(kCamera));
            EXPECT_EQ(pair(), -1);
        }
        EXPECT_EQ(status(), c.status);
        EXPECT_STREQ(name, "");
    }
}

// The notify succeeds here, so the time runs out in the last wait. Status 32 keeps that apart from
// a registration that arrives but is bad, which gives 22.
TEST_F(Pairing, TheBudgetEndsAWaitForTheRegistration) {
    RawCamera cam([](int fd) { sendText(fd, "HTTP/1.1 200 OK\r\n"); });  // and never registers
    ASSERT_TRUE(cam.ok());
    {
        Announcer a(kCamera, announcement(kCamera));
        EXPECT_EQ(pair(2), -1);
    }
    EXPECT_EQ(status(), 32);
}

TEST_F(Pairing, NullArgumentsAreRefused) {
    EXPECT_EQ(KPL_EnumDeviceLogo(nullptr, address, &count, 0), -1);
    EXPECT_EQ(KPL_EnumDeviceLogo(name, nullptr, &count, 0), -1);
    EXPECT_EQ(KPL_EnumDeviceLogo(name, address, nullptr, 0), -1);
}
