/*
 * Runs one tethering session from start to end: it makes a work folder, starts a simulated camera
 * unless a real one is chosen, starts tethrix, waits for the camera, then shoots or watches and
 * imports each announced file. Run::go() drives the steps, and a failure in them is thrown as
 * Failure and ends in finish(), which shuts tethrix down, cleans up and gives the exit code.
 * Frames read while something else is awaited are put into kept_, which next() empties before it
 * reads more. Interrupts are polled between short waits, and once a shutdown was sent no further
 * work is begun.
 */
#include "kvhost/frontend.h"

#include <fcntl.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "camsim/control.h"
#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/discovery.h"
#include "camsim/ptp.h"
#include "camsim/ptpip_server.h"
#include "kvhost/tether.h"

namespace kvhost {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The longest single wait for a frame in the loops below: a wait of 30 s is cut into such slices
// so that Ctrl-C is noticed between them.
constexpr auto kSlice = 200ms;
// The failure messages spell this and the exit wait out as "20 s" and "30 s", so they must be
// changed together.
constexpr auto kReplyWait = 20s;
constexpr auto kExitWait = 30s;
// Lines of tethrix's log shown after a failed run.
constexpr size_t kLogLinesShown = 12;
// The simulator's image quality: a JPEG, and a RAW+JPEG pair.
constexpr int64_t kQualityJpeg = 2;
constexpr int64_t kQualityPair = 4;

// Replaces what out held. An empty file is a success with no bytes, so callers must go by the
// return value and not by the size.
bool readAll(const std::string& path, std::vector<uint8_t>& out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    return true;
}

// write() may take fewer bytes than asked or be broken off by a signal such as Ctrl-C, so it goes
// on from where it stopped. A write that takes nothing counts as a failure, which keeps the loop
// from spinning.
bool writeAllFd(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Null and values of another kind give an empty text, so the result of find() can be passed in
// unchecked; number() does the same with nullopt.
std::string text(const Value* v) { return v && v->kind == Value::Kind::String ? v->text : ""; }
std::optional<double> number(const Value* v) {
    // Infinities and NaN are turned away here because callers convert the result to integers.
    if (!v || v->kind != Value::Kind::Number || !std::isfinite(v->number)) return std::nullopt;
    return v->number;
}

std::string seconds(Clock::duration d) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f s", std::chrono::duration<double>(d).count());
    return b;
}

// The last n lines of a text, without their line ends.
std::vector<std::string> lastLines(const std::string& text, size_t n) {
    std::vector<std::string> lines;
    // Works backwards from the end. With "a\nb\nc\n" and n = 2, the last line end is skipped, "c"
    // is taken, then "b" is put before it, and "a" is not reached.
    size_t end = text.size();
    while (end > 0 && text[end - 1] == '\n') --end;
    while (end > 0 && lines.size() < n) {
        const size_t start = text.rfind('\n', end - 1);
        const size_t from = start == std::string::npos ? 0 : start + 1;
        lines.insert(lines.begin(), text.substr(from, end - from));
        end = start == std::string::npos ? 0 : start;
    }
    return lines;
}

// Frames the host reader takes apart and drops, each whole so the reader stays in step.
std::vector<uint8_t> malformedFrame(unsigned k) {
    auto le = [](std::vector<uint8_t>& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    std::vector<uint8_t> body;
    le(body, 0x7FFF0000u + k);  // an id no request of ours uses
    switch (k % 3) {
    case 0:  // a name, then a data element of an unknown tag
        // Starts from a valid frame and cuts off its 4-byte length, which is written anew below
        // for all three kinds.
        body = encodeFrame(Message{0x7FFF0000u + k, "doCapture", Value::nil()});
        body.erase(body.begin(), body.begin() + 4);
        // Nil data is just a 4-byte tag at the very end, low byte first, so this turns tag 1 into
        // 9, which the format does not have.
        body[body.size() - 4] = 9;
        break;
    case 1: {  // the name is a number
        std::vector<uint8_t> n = encode(Value::num(1));
        std::vector<uint8_t> d = encode(Value::nil());
        body.insert(body.end(), n.begin(), n.end());
        body.insert(body.end(), d.begin(), d.end());
        break;
    }
    default: {  // bytes left over after the data
        body = encodeFrame(Message{0x7FFF0000u + k, "listDevices", Value::nil()});
        body.erase(body.begin(), body.begin() + 4);
        body.insert(body.end(), {0xEE, 0xEE, 0xEE});
        break;
    }
    }
    std::vector<uint8_t> frame;
    // The length is true to the body even though the body is wrong. A false one would make the
    // reader take bytes of the next, valid request for part of this frame.
    le(frame, uint32_t(body.size()));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// Every image the simulator made, by content.
struct SimImages {
    std::mutex m;
    // A hash and a size stand for each image, so the images themselves need not be held in memory.
    // The observer inserts and has() looks up, both under m.
    std::set<std::pair<uint64_t, size_t>> made;
    bool has(const std::vector<uint8_t>& b) {
        std::lock_guard<std::mutex> g(m);
        return made.count({camsim::hashBytes(b.data(), b.size()), b.size()}) != 0;
    }
};

// One session, used once: the counters and flags are not reset. The order of the members matters,
// since they are destroyed from the last to the first: tethrix goes before the simulated camera's
// servers, and those before the device they refer to.
class Run {
public:
    Run(const RunOptions& o, std::FILE* out, std::FILE* err) : o_(o), out_(out), err_(err) {}
    int go();

private:
    struct Failure {
        std::string message;
    };
    // Unwinds to go(), which passes the message to finish(). Nothing that finish() calls may use
    // it: finish() also runs inside the catch block, where a second throw would leave go().
    [[noreturn]] void fail(const std::string& m) { throw Failure{m}; }
    // Takes a fixed format with at most two %s, filled from a and b. The flush shows progress at
    // once even when the output is a pipe.
    void say(const char* fmt, const std::string& a = {}, const std::string& b = {}) {
        std::fprintf(out_, fmt, a.c_str(), b.c_str());
        std::fflush(out_);
    }

    bool startSimulator(std::string* error);
    void startTask();
    // The next frame: kept ones first; nothing when the wait passed or shutting down began.
    std::optional<Message> next(Clock::duration wait);
    // Watches for interrupts while waiting; true when the run must end now.
    bool interrupted();
    Message request(const std::string& name, const Value& data = Value::nil());
    void taskGone();
    // One announced file: asked about, downloaded and imported. The file's time is taken from
    // `since`.
    void takeFile(const Message& added, Clock::time_point since);
    void shoot();
    void watch();
    int finish(bool ok, const std::string& message);

    // Held by reference, so the options must outlive the run.
    const RunOptions& o_;
    std::FILE* out_;
    std::FILE* err_;
    std::string work_;
    // Also tells the two modes apart: it is null with a real camera, and then the image quality is
    // left alone and no content is compared with the simulator's.
    std::unique_ptr<camsim::Device> dev_;
    std::unique_ptr<camsim::PtpIpServer> server_;
    std::unique_ptr<camsim::DiscoveryResponder> responder_;
    // Watching the simulator: its button is pressed through its control socket.
    std::unique_ptr<camsim::Control> control_;
    std::unique_ptr<camsim::ControlServer> controlServer_;
    std::string socketFolder_;  // made for the socket outside the work folder; removed at the end
    std::shared_ptr<SimImages> sim_ = std::make_shared<SimImages>();
    Tether task_;
    // Frames that arrived while another was awaited. request() and takeFile() add to it, and
    // next() hands them out first.
    std::deque<Message> kept_;
    int interruptsSeen_ = 0;
    // Once set, next() gives nothing and request() fails, even when frames are still kept.
    bool shutdownSent_ = false;
    // Picks the kind of the next bad frame and is the number of dropped frames that finish()
    // expects in tethrix's log.
    unsigned malformedSent_ = 0;
    // The first rises when a file's download is begun, the second when its copy has passed the
    // checks. A difference at the end means files are still in the work folder, which is then
    // kept.
    unsigned announced_ = 0, imported_ = 0;
    uint64_t bytes_ = 0;
    int shotsDone_ = 0;
    Clock::time_point start_ = Clock::now();
};

// Needs work_ to be set when watching, as the control socket goes below it. On failure the parts
// already made stay in the members and are torn down with the run.
bool Run::startSimulator(std::string* error) {
    dev_ = std::make_unique<camsim::Device>();
    if (!camsim::loadDescription(*dev_, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", error)) return false;
    // Weak, because sim_ is destroyed before dev_: an image made in between finds nothing to lock
    // and is passed over. The observer is set before the server starts, so that no image a client
    // causes is left out of the set.
    std::weak_ptr<SimImages> sim = sim_;
    dev_->setImageObserver([sim](const camsim::Object&, const std::vector<uint8_t>& bytes) {
        if (auto s = sim.lock()) {
            std::lock_guard<std::mutex> g(s->m);
            s->made.insert({camsim::hashBytes(bytes.data(), bytes.size()), bytes.size()});
        }
    });
    server_ = std::make_unique<camsim::PtpIpServer>(*dev_, o_.simAddress);
    if (!server_->start(error)) return false;
    // The session looks for the camera by discovery also at a fixed address.
    responder_ = std::make_unique<camsim::DiscoveryResponder>(*dev_, o_.simAddress);
    if (!responder_->start(error)) return false;
    if (!o_.watch) return true;
    // Nothing shoots on a watched camera but its own button.
    control_ = std::make_unique<camsim::Control>(*dev_, server_.get());
    // The size test below includes the ending NUL, 14 bytes for "/control.sock". With the 108
    // bytes of Linux's sun_path, a folder of 94 characters still fits and one of 95 does not.
    std::string folder = work_ + "/simulator";
    // A socket's path has room for 107 bytes: a deep work folder gets one of its own in /tmp.
    if (folder.size() + sizeof "/control.sock" > sizeof(sockaddr_un::sun_path)) {
        std::string pattern = "/tmp/kvhost-sim-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            if (error) *error = std::string("no folder for the control socket: ") + std::strerror(errno);
            return false;
        }
        // Recorded only when this folder was made, so finish() removes nothing else by it.
        folder = socketFolder_ = pattern;
    }
    controlServer_ = std::make_unique<camsim::ControlServer>(*control_, folder);
    return controlServer_->start(error);
}

// The user's configuration folder, as the XDG rules give it; empty without a home.
std::string userConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative path is passed over, as the XDG rules ask, and the home folder is used.
    if (config && config[0] == '/') return config;
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) + "/.config" : std::string();
}

bool hasDisplay() {
    // A variable that is set but empty counts as no display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(name); v && *v) return true;
    return false;
}

void Run::startTask() {
    TetherOptions t;
    t.appTree = o_.appTree;
    t.folder = work_;
    t.onDisplay = !o_.offscreen && hasDisplay();
    t.settingsFolder = o_.settingsFolder;
    if (t.settingsFolder.empty()) {
        // Without a home or configuration folder the option stays empty, and the settings are then
        // kept in the work folder for this run alone.
        const std::string config = userConfigFolder();
        if (!config.empty()) t.settingsFolder = config + "/kvhost";
    }
    // A given address goes before the simulator's. With USB none is set, so no network address is
    // written into the settings.
    if (!o_.usb) t.cameraAddress = o_.address.empty() ? o_.simAddress : o_.address;
    t.sessionBundle = o_.sessionBundle;
    t.lockFolder = o_.lockFolder;
    t.environment = o_.environment;
    std::string error;
    if (!task_.start(t, &error)) fail(error);
}

bool Run::interrupted() {
    // Compares a running count with the last one seen, so an interrupt between two calls is not
    // lost. Two that arrive between calls make one step: from 0 to 2 only the shutdown is sent,
    // and a third closes the input.
    const int now = o_.interrupts ? o_.interrupts->load() : 0;
    if (now == interruptsSeen_) return false;
    interruptsSeen_ = now;
    if (!shutdownSent_) {
        say("kvhost: interrupted: asking tethrix to shut down (Ctrl-C again closes its input)\n");
        task_.send("shutdown");
        shutdownSent_ = true;
    } else {
        say("kvhost: interrupted again: closing tethrix's input\n");
        task_.closeInput();
    }
    return true;
}

// The wait bounds reading from the pipe only: a kept frame is returned even when the time is
// already up. When tethrix's output has ended or cannot be decoded, this throws through taskGone()
// and does not return nothing.
std::optional<Message> Run::next(Clock::duration wait) {
    const auto end = Clock::now() + wait;
    for (;;) {
        if (interrupted() || shutdownSent_) return std::nullopt;
        if (!kept_.empty()) {
            Message m = std::move(kept_.front());
            kept_.pop_front();
            return m;
        }
        const auto left = end - Clock::now();
        if (left <= Clock::duration::zero()) return std::nullopt;
        // A slice that passes without a frame is no result: the loop checks for interrupts and
        // goes on until the whole wait is over.
        std::optional<Message> m =
            task_.peer().receive(std::chrono::duration_cast<std::chrono::milliseconds>(std::min<Clock::duration>(left, kSlice)));
        if (m) return m;
        if (!task_.peer().timedOut()) taskGone();
    }
}

// Does not return: both ways end in fail(). It is for a receive that gave nothing without timing
// out, and lastError() then tells a closed output from a frame that would not decode.
void Run::taskGone() {
    const std::string why = task_.peer().lastError();
    auto status = task_.expectExit(5s);
    if (why.find("end of input") == std::string::npos && !why.empty())
        fail("tethrix wrote a frame kvhost cannot read: " + why);
    fail(status ? "tethrix ended unexpectedly (status " + std::to_string(*status) + ")"
                : "tethrix closed its output");
}

// Sends a request and returns its "ok" reply, matched by id. Any other answer to that id ends the
// run, as does an interrupt while waiting.
Message Run::request(const std::string& name, const Value& data) {
    // The bad frame goes right before the real one, so an answer also shows that tethrix found the
    // start of the next frame.
    if (o_.malformed) task_.peer().sendBytes(malformedFrame(malformedSent_++), "malformed");
    const uint32_t id = task_.send(name, data);
    const auto end = Clock::now() + kReplyWait;
    for (;;) {
        if (interrupted() || shutdownSent_) fail("interrupted");
        const auto left = end - Clock::now();
        if (left <= Clock::duration::zero()) fail("no answer to \"" + name + "\" within 20 s");
        // Reads from the peer and not through next(): a frame put into kept_ below would come
        // straight back from there, and the loop would turn without reading anything new.
        std::optional<Message> m = task_.peer().receive(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::min<Clock::duration>(left, kSlice)));
        if (!m) {
            if (!task_.peer().timedOut()) taskGone();
            continue;
        }
        if (m->id != id) {
            kept_.push_back(std::move(*m));
            continue;
        }
        if (m->name != "ok") fail("\"" + name + "\" was answered " + describe(*m));
        return *m;
    }
}

// Asks for the file's details, starts the download, waits for its completion event, then imports
// and checks the copy. Frames of other files seen on the way are kept, so a pair's second file is
// not lost.
void Run::takeFile(const Message& added, Clock::time_point since) {
    const std::optional<double> id = number(added.data.find("capture_id"));
    const std::string path = text(added.data.find("file_name"));
    if (!id) fail("an announcement without a capture id: " + describe(added));
    // Counted before the first request, so a failure or interrupt from here on leaves the file
    // counted as announced and not imported.
    ++announced_;
    const Value capture = Value::table({{Value::str("capture_id"), Value::num(*id)}});
    const Message info = request("getCaptureInfo", capture);
    const std::optional<double> size = number(info.data.find("size"));
    request("startDownload", capture);
    std::string saved;
    // Frames on the way (the other file of a pair) are handled after this one.
    std::vector<Message> others;
    // The completion may already lie in kept_, put there while a request waited for its reply;
    // next() looks there first. What is passed over goes into a local list, since back in kept_ it
    // would be handed out again at once.
    for (const auto end = Clock::now() + kReplyWait;;) {
        std::optional<Message> m = next(end - Clock::now());
        if (!m) fail(shutdownSent_ ? "interrupted" : "no \"fileDownloadComplete\" within 20 s for " + path);
        // Events carry the id 0. An event without a capture id gives nullopt, which does not equal
        // the id that was checked above.
        if (m->id == 0 && m->name == "fileDownloadComplete" && number(m->data.find("capture_id")) == id) {
            saved = text(m->data.find("file_path"));
            break;
        }
        others.push_back(std::move(*m));
    }
    kept_.insert(kept_.end(), others.begin(), others.end());
    if (saved.empty()) fail("\"fileDownloadComplete\" without a path for " + path);
    std::string error;
    const std::string copy = importFile(saved, o_.out, &error);
    if (copy.empty()) fail(error);
    // importFile() has already compared the copy with the file tethrix saved. This second reading
    // checks it against the announced size, when one was given, and against the images the
    // simulator made.
    std::vector<uint8_t> bytes;
    if (!readAll(copy, bytes, &error)) fail(error);
    if (size && uint64_t(*size) != bytes.size())
        fail(copy + " has " + std::to_string(bytes.size()) + " bytes, tethrix announced " +
             std::to_string(uint64_t(*size)));
    if (dev_ && !sim_->has(bytes)) fail(copy + " differs from every image the simulator made");
    ++imported_;
    bytes_ += bytes.size();
    std::fprintf(out_, "  %s  %zu bytes  %s\n", copy.c_str(), bytes.size(), seconds(Clock::now() - since).c_str());
    std::fflush(out_);
}

void Run::shoot() {
    for (int shot = 1; shot <= o_.shots; ++shot) {
        // Every third shot a RAW+JPEG pair, the others JPEGs, when the camera is ours to set.
        const bool pair = shot % 3 == 0;
        if (dev_) dev_->setPropertyInt(camsim::ptp::ImageQuality, pair ? kQualityPair : kQualityJpeg);
        std::fprintf(out_, "shot %d of %d%s\n", shot, o_.shots, dev_ ? (pair ? " (RAW+JPEG)" : " (JPEG)") : "");
        std::fflush(out_);
        // Taken before the request, so the time shown for a file includes the capture and the
        // download.
        const auto since = Clock::now();
        request("doCapture");
        int files = 0, expected = 1;
        // One deadline for all images of the shot, not one for each. It limits the wait for
        // announcements; a download begun in time has its own limit in takeFile().
        const auto end = since + o_.shotWait;
        while (files < expected) {
            std::optional<Message> m = next(end - Clock::now());
            if (!m) {
                if (shutdownSent_) fail("interrupted after " + std::to_string(shotsDone_) + " of " +
                                        std::to_string(o_.shots) + " shots");
                fail("no image came for shot " + std::to_string(shot) + " within " +
                     std::to_string(o_.shotWait.count() / 1000) + " s");
            }
            if (m->id != 0 || m->name != "objectWasAdded") continue;
            // The first file of a pair raises the target: shot 3 starts with 1 expected, its first
            // announcement makes that 2, and the loop runs on for the second file.
            if (number(m->data.find("has_sidecar")) == 1.0) expected = 2;
            takeFile(*m, since);
            ++files;
        }
        ++shotsDone_;
        std::fprintf(out_, "  [%d/%d shots, %u files, %llu bytes]\n", shot, o_.shots, imported_,
                     (unsigned long long)bytes_);
        std::fflush(out_);
    }
}

// Returns once an interrupt was seen between files. One that comes during a file is thrown from
// takeFile() as "interrupted", which go() also takes for a normal end of watching.
void Run::watch() {
    if (controlServer_) {
        const std::string path = controlServer_->socketPath();
        say("kvhost: the simulator's shutter button: one line {\"op\": \"button\"} on its control socket %s\n", path);
        say("kvhost:   for example: echo '{\"op\": \"button\"}' | socat - UNIX-CONNECT:%s\n", path);
    }
    say("kvhost: watching: every image shot on the camera is saved; Ctrl-C ends\n");
    for (;;) {
        // An empty slice is no failure here, since nobody can say when the next picture will be
        // taken.
        std::optional<Message> m = next(kSlice);
        if (shutdownSent_) return;
        if (!m || m->id != 0 || m->name != "objectWasAdded") continue;
        takeFile(*m, Clock::now());
        std::fprintf(out_, "  [%u files, %llu bytes]\n", imported_, (unsigned long long)bytes_);
        std::fflush(out_);
    }
}

// The single way out of go(), for success and failure alike. It must not throw, and the first
// problem found is the one reported: later checks fill it only while it is empty.
int Run::finish(bool ok, const std::string& message) {
    // Whatever happened, tethrix is asked to end, and its input closed when it does not.
    if (task_.pid() > 0 && !task_.exited()) {
        if (!shutdownSent_) task_.send("shutdown");
        shutdownSent_ = true;
        const auto end = Clock::now() + kExitWait;
        while (!task_.exited() && Clock::now() < end) {
            // The shutdown was already sent, so an interrupt during this wait goes straight to
            // closing tethrix's input.
            interrupted();
            // Frames are read and dropped so that tethrix does not block on a full pipe while it
            // is ending.
            std::optional<Message> m = task_.peer().receive(kSlice);
            // Once the output is closed, receive() has nothing to wait for, so the pause is spent
            // waiting for the exit and the loop does not spin.
            if (!m && !task_.peer().timedOut()) task_.expectExit(kSlice);
        }
    }
    std::string problem = ok ? "" : message;
    std::optional<int> status;
    if (task_.pid() > 0) {
        // Fetches the status only of a task known to have ended, so there is nothing to wait for.
        // One still running is left to the destructor of task_, which ends it.
        status = task_.exited() ? task_.expectExit(0ms) : std::nullopt;
        if (!status && problem.empty()) problem = "tethrix did not end within 30 s";
        else if (status && *status != 0 && problem.empty())
            problem = "tethrix ended with status " + std::to_string(*status);
    }
    if (problem.empty() && o_.malformed) {
        // Each malformed frame must have been dropped with its own line.
        const std::string log = task_.errorOutput();
        unsigned lines = 0;
        // Counts the log's lines by their fixed wording, so a change of that text in tethrix
        // breaks this check. Each search starts one past the last hit.
        for (size_t at = log.find("Dropped a host frame"); at != std::string::npos;
             at = log.find("Dropped a host frame", at + 1))
            ++lines;
        if (lines != malformedSent_)
            problem = std::to_string(malformedSent_) + " malformed frames sent, tethrix reported " +
                      std::to_string(lines);
    }
    const double took = std::chrono::duration<double>(Clock::now() - start_).count();
    // Also printed after a failure when at least one file was imported, so the user learns what
    // was saved.
    if (imported_ > 0 || problem.empty())
        std::fprintf(out_, "kvhost: %d shot%s, %u file%s, %llu bytes imported into %s in %.1f s\n", shotsDone_,
                     shotsDone_ == 1 ? "" : "s", imported_, imported_ == 1 ? "" : "s", (unsigned long long)bytes_,
                     o_.out.c_str(), took);
    std::fflush(out_);
    // Stopped before its folder is removed below.
    if (controlServer_) controlServer_->stop();
    if (!socketFolder_.empty()) {
        std::error_code ec;
        fs::remove_all(socketFolder_, ec);
    }
    std::string kept;
    if (!work_.empty()) {
        // The work folder goes only when nothing is left in it that the user may need. With 5
        // files announced and 4 imported it stays, tethrix's log is written into it, and the exit
        // code is 1 even without another problem.
        if (announced_ == imported_ && problem.empty()) {
            std::error_code ec;
            fs::remove_all(work_, ec);
        } else {
            // What tethrix said is what tells why: it stays, with the work folder.
            std::ofstream(work_ + "/tethrix.log") << task_.errorOutput();
            if (announced_ != imported_) kept = "; " + std::to_string(announced_ - imported_) + " announced file(s) not imported";
            kept += "; work folder kept: " + work_;
        }
    }
    if (!problem.empty() || !kept.empty()) {
        // "stopped" stands for a run without a failure that still left files behind, such as a
        // watch interrupted during a download.
        std::fprintf(err_, "kvhost: %s%s\n", problem.empty() ? "stopped" : problem.c_str(), kept.c_str());
        if (!problem.empty()) {
            const std::vector<std::string> tail = lastLines(task_.errorOutput(), kLogLinesShown);
            if (!tail.empty()) std::fprintf(err_, "kvhost: the last lines of %s/tethrix.log:\n", work_.c_str());
            for (const std::string& line : tail) std::fprintf(err_, "  %s\n", line.c_str());
        }
        std::fflush(err_);
    }
    // An interrupted watch that imported everything is the normal end.
    return problem.empty() && kept.empty() ? 0 : 1;
}

int Run::go() {
    try {
        if (o_.shots < 1 && !o_.watch) fail("--shots wants a number from 1");
        std::error_code ec;
        // The error code is not looked at: an existing folder is fine, and the test on the next
        // line decides.
        fs::create_directories(o_.out, ec);
        if (!fs::is_directory(o_.out)) fail("cannot make the save folder " + o_.out);
        std::string parent = o_.workParent;
        if (parent.empty()) parent = std::getenv("TMPDIR") && *std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
        std::string pattern = parent + "/kvhost-XXXXXX";
        if (!::mkdtemp(pattern.data())) fail("cannot make a work folder in " + parent + ": " + std::strerror(errno));
        // Set only after mkdtemp() has filled in the name, so a failure before this point gives
        // finish() no folder to remove.
        work_ = pattern;
        const bool simulated = !o_.usb && o_.address.empty();
        // The simulator comes up before tethrix, so the camera is already there when the search
        // for it begins.
        if (simulated) {
            std::string error;
            if (!startSimulator(&error)) fail("cannot start the simulator on " + o_.simAddress + ": " + error);
            say("kvhost: simulated camera on %s\n", o_.simAddress);
        }
        startTask();
        say("kvhost: tethrix started, work folder %s\n", work_);
        if (!o_.offscreen && hasDisplay())
            say("kvhost: tethrix shows its status item on this display (a system tray is needed): its menu opens "
                "the control panel\n");
        else
            say("kvhost: tethrix runs headless%s\n", o_.offscreen ? "" : " (no display)");
        std::optional<Message> added;
        const auto end = Clock::now() + o_.connectWait;
        while (!added) {
            std::optional<Message> m = next(end - Clock::now());
            if (!m) {
                if (shutdownSent_) fail("interrupted before a camera came");
                fail("no camera within " + std::to_string(o_.connectWait.count() / 1000) + " s" +
                     (o_.usb ? " (is one plugged in, and may this user open it?)" : " at " + (simulated ? o_.simAddress : o_.address)));
            }
            // Frames before the camera's announcement are dropped, as none of them concerns a file
            // yet.
            if (m->id == 0 && m->name == "deviceAdded") added = m;
        }
        const std::string id = text(added->data.find("device_id"));
        say("kvhost: camera %s (%s) added\n", text(added->data.find("name")), id);
        if (o_.malformed) task_.peer().sendBytes(malformedFrame(malformedSent_++), "malformed");
        // Sent without waiting for the reply, which arrives among the frames collected below.
        task_.send("connectDevice", Value::table({{Value::str("device_id"), Value::str(id)}}));
        // The settings are known once the first poll has reported them.
        std::vector<Message> others;
        // Ends at the first settings event or after 20 s. Running out of time is no failure: the
        // settings are then asked for as they are.
        for (const auto until = Clock::now() + kReplyWait; Clock::now() < until;) {
            std::optional<Message> m = next(until - Clock::now());
            if (!m && shutdownSent_) fail("interrupted");
            if (!m || (m->id == 0 && m->name == "cameraSettingsChanged")) break;
            others.push_back(std::move(*m));
        }
        kept_.insert(kept_.end(), others.begin(), others.end());
        const Message settings = request("getCameraSettings");
        const Value* iso = settings.data.find("isoSpeed");
        // The ISO value may come as a number or as a text. The cast drops the decimals that
        // to_string gives a double: 400.0 shows as "400", not "400.000000".
        const std::string isoText = iso && iso->kind == Value::Kind::Number ? std::to_string(int64_t(iso->number)) : text(iso);
        // A value the camera names no text for (the session's tables lack some codes) is left out.
        std::string line;
        // Adds one setting with its prefix and suffix, and a comma when something stands before
        // it. ISO 400, aperture "5.6" and shutter "1/125" give "ISO 400, f/5.6, 1/125 s".
        auto part = [&](const std::string& value, const char* before, const char* after) {
            if (value.empty()) return;
            line += (line.empty() ? "" : ", ") + std::string(before) + value + after;
        };
        part(isoText, "ISO ", "");
        part(text(settings.data.find("aperture")), "f/", "");
        part(text(settings.data.find("shutter")), "", " s");
        part(text(settings.data.find("whiteBalance")), "white balance ", "");
        std::fprintf(out_, "kvhost: %s\n", line.empty() ? "no settings read" : line.c_str());
        std::fflush(out_);
        if (o_.watch) watch();
        else shoot();
        return finish(true, "");
    } catch (const Failure& f) {
        // An interrupted watch ends normally.
        if (o_.watch && f.message == "interrupted") return finish(true, "");
        return finish(false, f.message);
    }
}

}  // namespace

std::string importFile(const std::string& source, const std::string& folder, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!readAll(source, bytes, error)) return {};
    // The temporary file lies in the target folder because link() works only within one file
    // system.
    std::string temp = folder + "/.kvhost-import-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        if (error) *error = "cannot write into " + folder + ": " + std::strerror(errno);
        return {};
    }
    // Synced before it gets its final name, so a file under that name is complete as far as this
    // program wrote it.
    const bool written = writeAllFd(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    ::close(fd);
    std::string target;
    if (written) {
        const fs::path name = fs::path(source).filename();
        const std::string stem = name.stem().string(), ext = name.extension().string();
        // A link is made only where no file is: an existing one is never replaced.
        for (int n = 1; n < 10000 && target.empty(); ++n) {
            // For "A.JPG" the names tried are "A.JPG", "A-2.JPG", "A-3.JPG" and so on up to 9999.
            // link() fails with EEXIST on a taken name in one step, so another program cannot slip
            // a file in between a test and the write.
            const std::string candidate = folder + "/" + (n == 1 ? stem : stem + "-" + std::to_string(n)) + ext;
            if (::link(temp.c_str(), candidate.c_str()) == 0) target = candidate;
            else if (errno != EEXIST) break;
        }
    }
    // Kept before unlink(), which may change errno. Removing the temporary name leaves the data in
    // place under target, its second link.
    const int why = errno;
    ::unlink(temp.c_str());
    if (target.empty()) {
        if (error) *error = "cannot import " + source + " into " + folder + ": " + std::strerror(why);
        return {};
    }
    std::vector<uint8_t> back;
    if (!readAll(target, back, error)) return {};
    if (back != bytes) {
        if (error) *error = target + " differs from " + source;
        return {};
    }
    return target;
}

// The run borrows the options and both streams for the length of this call, and closes neither
// stream.
int runFrontEnd(const RunOptions& options, std::FILE* out, std::FILE* err) {
    Run run(options, out, err);
    return run.go();
}

}  // namespace kvhost
