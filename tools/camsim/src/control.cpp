/*
 * Lets another process steer the simulated camera with JSON requests, one to a line, over a Unix
 * socket. ControlServer checks its folder, binds the socket and runs one thread, which accepts a
 * client, collects bytes up to a newline and passes the line to Control::handle. handle picks a
 * branch by "op", acts on the device and returns one JSON object. Clients are served one after
 * another, so a second waits until the first has left. The wake descriptor ends the thread's waits
 * when the server stops.
 */
#include "camsim/control.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "camsim/description.h"
#include "camsim/imagegen.h"
#include "button.h"
#include "camsim/ptpip_server.h"
#include "net.h"

namespace camsim {

using nlohmann::json;

namespace {

constexpr size_t kMaxRequest = 1 << 20;
// Applies to each single byte of a request, so it limits the pause between bytes and not the whole
// request.
constexpr int kReadTimeoutMs = 5000;

// Carries a message meant for the reply. handle catches it as std::exception, together with the
// JSON library's own errors.
struct Bad : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Takes a JSON integer or a text. Base 0 lets stoll read decimal, 0x hex and leading-0 octal, so
// "0x5005" gives 20485 and "010" gives 8. used must reach the end of the text, which refuses
// "12ab"; a text that stoll rejects or that overflows falls through to the same error.
int64_t number(const json& j, const char* key) {
    if (!j.contains(key)) throw Bad(std::string("missing ") + key);
    const json& v = j.at(key);
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        size_t used = 0;
        try {
            long long x = std::stoll(s, &used, 0);
            if (used == s.size()) return x;
        } catch (const std::exception&) {
        }
    }
    throw Bad(std::string(key) + ": not an integer");
}

// The fallback serves a missing key only; a key with a bad value still throws.
int64_t number(const json& j, const char* key, int64_t fallback) { return j.contains(key) ? number(j, key) : fallback; }

// Tested before the cast, which would otherwise turn 65536 into 0.
uint16_t code16(const json& j, const char* key) {
    int64_t v = number(j, key);
    if (v < 0 || v > 0xFFFF) throw Bad(std::string(key) + ": out of range");
    return uint16_t(v);
}

std::string str(const json& j, const char* key) {
    if (!j.contains(key) || !j.at(key).is_string()) throw Bad(std::string("missing text ") + key);
    return j.at(key).get<std::string>();
}

std::string hex(const std::vector<uint8_t>& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    s.reserve(2 * b.size());
    for (uint8_t x : b) {
        s.push_back(d[x >> 4]);
        s.push_back(d[x & 15]);
    }
    return s;
}

// Two digits make a byte, the high one first and in either case: "d18B" gives D1 8B. The odd
// length is refused up front so that s[i + 1] stays inside the text.
std::vector<uint8_t> unhex(const std::string& s) {
    if (s.size() % 2) throw Bad("hex: odd length");
    std::vector<uint8_t> out;
    for (size_t i = 0; i < s.size(); i += 2) {
        auto nib = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            throw Bad("hex: not a digit");
        };
        out.push_back(uint8_t(nib(s[i]) << 4 | nib(s[i + 1])));
    }
    return out;
}

// Uses the same keys as the "set" request, so a value read with "get" can be sent back under the
// key it came with.
json propertyJson(const Property& p) {
    json j;
    j["code"] = p.code;
    if (p.isText()) j["text"] = p.curText;
    else if (p.isRaw()) j["hex"] = hex(p.raw);
    else j["value"] = p.curInt;
    return j;
}

}  // namespace

// The whole request runs inside one try. On a failure the catch replaces the reply, so fields
// filled earlier do not leave, but changes already made to the device stay.
std::string Control::handle(const std::string& request) {
    json reply;
    try {
        json req = json::parse(request);
        if (!req.is_object()) throw Bad("a request is an object");
        std::string op = str(req, "op");
        if (op == "set") {
            uint16_t code = code16(req, "code");
            // A missing "notify" counts as true; one that is not a boolean throws.
            bool notify = !req.contains("notify") || req.at("notify").get<bool>();
            // When a request has several value keys, "text" wins over "hex" and "hex" over
            // "value".
            bool done = req.contains("text")  ? dev_.setPropertyText(code, str(req, "text"), notify)
                        : req.contains("hex") ? dev_.setPropertyRaw(code, unhex(str(req, "hex")), notify)
                                              : dev_.setPropertyInt(code, number(req, "value"), notify);
            if (!done) throw Bad("no such property of that kind");
        } else if (op == "allowed") {
            // The camera's allowed values replaced: an enumeration, or a range.
            uint16_t code = code16(req, "code");
            bool done = false;
            if (req.contains("values")) {
                const json& v = req.at("values");
                if (!v.is_array()) throw Bad("values must be a list");
                // The list is collected in full before the device is called, so one bad element
                // leaves the allowed values as they were.
                std::vector<int64_t> values;
                for (const json& x : v) {
                    if (!x.is_number_integer()) throw Bad("values: not an integer");
                    values.push_back(x.get<int64_t>());
                }
                done = dev_.setAllowedValues(code, values);
            } else {
                done = dev_.setAllowedRange(code, number(req, "min"), number(req, "max"), number(req, "step", 1));
            }
            if (!done) throw Bad("no such integer property, or no values");
        } else if (op == "get") {
            auto p = dev_.property(code16(req, "code"));
            if (!p) throw Bad("no such property");
            reply["property"] = propertyJson(*p);
        } else if (op == "addObject") {
            std::string kind = req.contains("kind") ? str(req, "kind") : "jpeg";
            if (kind != "jpeg" && kind != "raw") throw Bad("kind must be jpeg or raw");
            // Size, folder, make and model come from the device, so an object added here matches
            // those made from the description's files.
            Behaviour b = dev_.behaviour();
            Identity id = dev_.identity();
            Object o;
            o.name = str(req, "name");
            if (o.name.empty() || o.name.size() > 31) throw Bad("name must have 1 to 31 characters");
            ExifInfo ex;
            ex.make = id.manufacturer;
            ex.model = id.model;
            ex.frameNumber = uint32_t(number(req, "frameNumber", 0));
            ex.dateTime = req.contains("date") ? str(req, "date") : "2026:01:01 00:00:00";
            if (ex.dateTime.size() != 19) throw Bad("date must be YYYY:MM:DD hh:mm:ss");
            ex.cardPath = "\\DCIM\\" + b.folder + "\\" + o.name;
            o.width = b.imageWidth;
            o.height = b.imageHeight;
            o.format = kind == "raw" ? ptp::Undefined : ptp::ExifJpeg;
            o.data = kind == "raw" ? makeRaw(o.width, o.height, ex.frameNumber, ex)
                                   : makeJpeg(o.width, o.height, ex.frameNumber, &ex);
            // Must come before the move below, which gives o's contents away.
            Device::addThumbnail(o, ex.frameNumber);
            reply["handle"] = dev_.addObject(std::move(o));
        } else if (op == "fault") {
            std::string kind = str(req, "kind");
            if (kind == "busy") {
                dev_.setHandshakeBusy(int(number(req, "count")));
            } else if (kind == "badAck") {
                dev_.setBadAckIdentifier(true);
            } else if (kind == "lie") {
                std::string lie = str(req, "lie");
                // The last arm throws, so an unknown lie is refused before the device is changed.
                DiscoveryLie l = lie == "wrongAddress"    ? DiscoveryLie::WrongAddress
                                 : lie == "wrongNameLine" ? DiscoveryLie::WrongNameLine
                                 : lie == "missingLines"  ? DiscoveryLie::MissingLines
                                                          : throw Bad("unknown lie");
                dev_.setDiscoveryLie(l);
            } else if (kind == "refuse" || kind == "stall" || kind == "drop" || kind == "stallData" || kind == "gone") {
                OpFault f;
                f.op = code16(req, "opcode");
                // The last arm needs no test of its own: the condition above lets five kinds in,
                // and "stallData" is the one left.
                f.kind = kind == "refuse"  ? FaultKind::Refuse
                         : kind == "stall" ? FaultKind::Stall
                         : kind == "drop"  ? FaultKind::Drop
                         : kind == "gone"  ? FaultKind::Gone
                                           : FaultKind::StallData;
                f.response = uint16_t(number(req, "response", ptp::DeviceBusy));
                if (req.contains("errorStatus")) f.errorStatus = code16(req, "errorStatus");
                // A missing count is -1. Of the values below 1 only -1 passes the next line, so 0
                // and -5 are refused.
                f.remaining = int(number(req, "count", -1));
                if (f.remaining == 0 || f.remaining < -1) throw Bad("count must be positive or -1");
                f.afterCapture = req.contains("afterCapture") && req.at("afterCapture").get<bool>();
                dev_.addFault(f);
            } else if (kind == "sizeClaim") {
                // The ObjectInfo of the next images gives "size" bytes, not the size they have.
                const int64_t size = number(req, "size");
                // Kept in 64 bits until here, because the cast below would wrap anything past
                // 4294967295.
                if (size < 0 || size > 0xFFFFFFFFll) throw Bad("size must be from 0 to 4294967295");
                const int count = int(number(req, "count", -1));
                if (count == 0 || count < -1) throw Bad("count must be positive or -1");
                dev_.setSizeClaim(uint32_t(size), count);
            } else if (kind == "malformed") {
                std::string what = str(req, "what");
                Malformed m = what == "handleCount"         ? Malformed::HandleCount
                              : what == "deviceInfoStrings" ? Malformed::DeviceInfoStrings
                                                            : throw Bad("unknown malformed dataset");
                dev_.setMalformed(m);
            } else if (kind == "late") {
                // The operation runs and its answer leaves only after "ms": a camera slow to
                // answer, which may answer after the computer gave up on it.
                OpFault f;
                f.op = code16(req, "opcode");
                f.kind = FaultKind::Late;
                const int64_t ms = number(req, "ms");
                // At least 1 ms and at most ten minutes.
                if (ms <= 0 || ms > 600000) throw Bad("ms must be from 1 to 600000");
                f.delayMs = uint32_t(ms);
                f.remaining = int(number(req, "count", -1));
                if (f.remaining == 0 || f.remaining < -1) throw Bad("count must be positive or -1");
                f.afterCapture = req.contains("afterCapture") && req.at("afterCapture").get<bool>();
                dev_.addFault(f);
            } else {
                throw Bad("unknown fault " + kind);
            }
        } else if (op == "oversizedLiveFrame") {
            // The next live-view frame is padded past 1 MiB.
            dev_.requestOversizedLiveFrame();
        } else if (op == "clearFaults") {
            dev_.clearFaults();
        } else if (buttonOp(dev_, op, req, reply)) {
        } else if (op == "closeRequest") {
            // Control can exist without a PTP/IP server, so the pointer is tested before use.
            if (!server_) throw Bad("no PTP/IP server");
            server_->requestClose();
        } else if (op == "changes") {
            json list = json::array();
            for (auto& c : dev_.pendingChanges()) list.push_back({{"code", c.code}, {"value", c.value}});
            reply["changes"] = list;
        } else if (op == "recording") {
            json list = json::array();
            for (auto& e : dev_.recording())
                list.push_back({{"t", e.nanos}, {"dir", e.fromComputer ? "in" : "out"}, {"channel", e.channel},
                                {"length", e.length}, {"hash", e.hash}, {"hex", hex(e.bytes)}});
            reply["entries"] = list;
        } else if (op == "clearRecording") {
            dev_.clearRecording();
        } else if (op == "movieMode") {
            // The mode dial turned to movie: the drive mode reads the movie value until it is
            // turned back, which brings back the still drive mode it had.
            if (!req.contains("on") || !req.at("on").is_boolean()) throw Bad("on must be true or false");
            const bool on = req.at("on").get<bool>();
            auto drive = dev_.property(kDriveMode);
            if (!drive) throw Bad("the camera has no drive mode");
            // stillDrive_ holds the still value and also marks that movie mode is on. A repeated
            // "on" therefore does not overwrite it with the movie value, and an "off" without an
            // "on" before it sets no property.
            if (on && !stillDrive_) {
                stillDrive_ = drive->curInt;
                dev_.setPropertyInt(kDriveMode, kMovieDrive);
            } else if (!on && stillDrive_) {
                dev_.setPropertyInt(kDriveMode, *stillDrive_);
                stillDrive_.reset();
            }
            // Runs on repeated requests too, and after the drive mode has been set.
            switchStillMovieMode(on);
            reply["movie"] = on;
        } else {
            // buttonOp has already had its chance by now. It carries out its requests itself,
            // which is why its branch above is empty; an op that gets here belongs to no handler.
            throw Bad("unknown op " + op);
        }
        reply["ok"] = true;
    } catch (const std::exception& e) {
        reply = json{{"ok", false}, {"error", e.what()}};
    }
    // With the replace handler, bytes that are not UTF-8 become a replacement character; the
    // default handler would throw here, outside the try. Without indentation the reply stays on
    // one line, which the newline after each reply depends on.
    return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

ControlServer::ControlServer(Control& control, std::string folder)
    : control_(control), folder_(std::move(folder)) {}

ControlServer::~ControlServer() { stop(); }

// Every failure leaves through fail, which stores the reason if error is not null and closes both
// descriptors. The thread starts last, once all checks have passed.
bool ControlServer::start(std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        net::closeFd(listen_);
        net::closeFd(wake_);
        return false;
    };
    if (folder_.empty()) return fail("no folder for the control socket");
    // A name that already exists is accepted here and judged by the checks that follow.
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) return fail("cannot make " + folder_ + ": " + std::strerror(errno));
    struct stat st{};
    // lstat does not follow links, so a link to a folder shows as a link and is refused.
    if (::lstat(folder_.c_str(), &st) != 0) return fail("cannot inspect " + folder_);
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return fail(folder_ + " is not a folder");
    // 077 covers the bits of group and others: 0700 passes, 0750 does not.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return fail(folder_ + " must be this user's, mode 0700");
    path_ = folder_ + "/control.sock";
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // The terminating 0 must fit too: with the 108 bytes Linux gives sun_path, the longest path
    // has 107 characters.
    if (path_.size() >= sizeof sa.sun_path) return fail("socket path too long");
    std::memcpy(sa.sun_path, path_.c_str(), path_.size() + 1);
    // A socket left by an earlier run is replaced; anything else at that name is not touched.
    if (::lstat(path_.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return fail(path_ + " exists and is not a socket");
        ::unlink(path_.c_str());
    }
    wake_ = net::makeWake();
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (wake_ < 0 || listen_ < 0) return fail("no socket");
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listen_, 4) != 0)
        return fail("cannot listen on " + path_ + ": " + std::strerror(errno));
    ::chmod(path_.c_str(), 0600);
    // Cleared before the thread exists, so that a server stopped earlier can start again.
    stop_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

// Returns at once when no thread runs, so the destructor may follow an explicit stop. The flag is
// set before the wake so that the woken thread finds it set. The join comes before the closes
// because run and serve use the descriptors until they end.
void ControlServer::stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    net::wake(wake_);
    thread_.join();
    net::closeFd(listen_);
    net::closeFd(wake_);
    ::unlink(path_.c_str());
}

void ControlServer::run() {
    while (!stop_) {
        // The limit of 1000 ms makes the loop look at stop_ again even when nothing arrives.
        net::Wait w = net::waitFd(listen_, wake_, 1000);
        if (w == net::Wait::Woken) break;
        if (w != net::Wait::Ready) continue;
        int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        serve(fd);
        ::close(fd);
    }
}

// Answers requests until a read or write fails, a request is too long or the server stops. line
// doubles as the state: empty means that no request has begun.
void ControlServer::serve(int fd) {
    std::string line;
    for (;;) {
        // Between requests a client may wait as long as it likes; within one, not.
        net::Wait w = net::Wait::Timeout;
        // Skipped once a request has begun; from then on the read timeout below is the limit.
        while (line.empty() && !stop_ && (w = net::waitFd(fd, wake_, 1000)) == net::Wait::Timeout) {
        }
        if (stop_ || (line.empty() && w != net::Wait::Ready)) return;
        uint8_t c;
        if (!net::readExact(fd, wake_, &c, 1, kReadTimeoutMs)) return;
        if (c != '\n') {
            // A line of exactly 1048576 bytes still passes. After the refusal the connection ends,
            // because the unread rest of the line would be taken for new requests.
            if (line.size() >= kMaxRequest) {
                std::string r = json{{"ok", false}, {"error", "request too long"}}.dump() + "\n";
                net::writeAll(fd, reinterpret_cast<const uint8_t*>(r.data()), r.size(), kReadTimeoutMs);
                return;
            }
            line.push_back(char(c));
            continue;
        }
        // An empty line is handed over as well and gets a parse error as its answer. Clearing the
        // line brings back the unlimited wait between requests.
        std::string r = control_.handle(line) + "\n";
        line.clear();
        if (!net::writeAll(fd, reinterpret_cast<const uint8_t*>(r.data()), r.size(), kReadTimeoutMs)) return;
    }
}

}  // namespace camsim
