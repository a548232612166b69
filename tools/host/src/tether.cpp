/*
 * Runs the app as a child process in a private home folder and talks to it in frames over its
 * standard input and output. Starting prepares folders, settings and, when resources are to
 * differ, a linked copy of the app tree, then builds the environment, spawns the task and hands
 * the pipe ends to a Peer. The expect calls pull frames through that Peer until one matches, and
 * put the others in skipped_. Standard error is gathered by a thread whose state sits in a global
 * map keyed by the Tether. The destructor kills the task's process group before it joins that
 * thread.
 */
#include "kvhost/tether.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "kvplatform/plist.h"

extern char** environ;

namespace kvhost {

namespace fs = std::filesystem;

namespace {

// Standard error of the task, read on a thread of its own so the task never blocks on it.
struct ErrorReader {
    // Guards text, which the thread appends to while errorOutput copies it.
    std::mutex m;
    std::string text;
    std::thread thread;
};
// Guards the map only; the text of each reader has its own lock, so a long copy of one task's
// output does not hold up the others.
std::mutex gReadersLock;
std::map<const Tether*, std::unique_ptr<ErrorReader>> gReaders;

// The pointer is used after the map's lock is released, so it holds only until the destructor of t
// takes the entry out. Null before a successful start.
ErrorReader* readerOf(const Tether* t) {
    std::lock_guard<std::mutex> g(gReadersLock);
    auto it = gReaders.find(t);
    return it == gReaders.end() ? nullptr : it->second.get();
}

// Missing parents are made too, but only the last folder is set to mode 0700, also when it already
// existed. error may be null.
bool makeFolder(const std::string& path, std::string* error) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec || !fs::is_directory(path)) {
        if (error) *error = "cannot make " + path + ": " + ec.message();
        return false;
    }
    ::chmod(path.c_str(), 0700);
    return true;
}

// A private app tree beside the real one: every entry of the real tree linked back, the
// session bundle replaced or left out.
bool makePrivateTree(const TetherOptions& o, const std::string& tree, std::string* error) {
    const fs::path real = fs::path(o.appTree) / "Contents";
    const fs::path own = fs::path(tree) / "Contents";
    std::error_code ec;
    // Clears what an earlier run left here. Links are removed as links and not followed, so the
    // real tree keeps its files.
    fs::remove_all(tree, ec);
    if (!makeFolder((own / "Resources").string(), error)) return false;
    for (const auto& e : fs::directory_iterator(real, ec)) {
        // Resources is a real folder in the private tree, not a link, so that its entries can be
        // chosen one by one below.
        if (e.path().filename() == "Resources") continue;
        fs::create_symlink(e.path(), own / e.path().filename(), ec);
    }
    for (const auto& e : fs::directory_iterator(real / "Resources", ec)) {
        const std::string name = e.path().filename().string();
        if (name == "KorvLR_Pro.bundle" ||
            std::find(o.withoutResources.begin(), o.withoutResources.end(), name) != o.withoutResources.end())
            continue;
        fs::create_symlink(e.path(), own / "Resources" / e.path().filename(), ec);
    }
    // Leaving the bundle out wins over a bundle path given as well. With neither option, the real
    // tree's own bundle is linked back in.
    if (!o.withoutSessionBundle) {
        const fs::path bundle = o.sessionBundle.empty() ? real / "Resources" / "KorvLR_Pro.bundle" : fs::path(o.sessionBundle);
        fs::create_directory_symlink(bundle, own / "Resources" / "KorvLR_Pro.bundle", ec);
        if (ec) {
            if (error) *error = "cannot link the session bundle: " + ec.message();
            return false;
        }
    }
    return true;
}

}  // namespace

namespace {

// Both editions: the session may read its settings before it is told the edition.
constexpr const char* kEditions[] = {"KORVALUX ZRM Varnel", "KORVALUX Varnel"};

// The settings file of a folder as a dictionary, when it holds one.
std::optional<kvp::PlistDict> settingsIn(const std::string& file) {
    std::error_code ec;
    // A missing file, an unreadable one and one whose top value is not a dictionary all give
    // nullopt, and the caller then starts from the defaults.
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    std::string why;
    auto read = kvp::readPlistFile(file, &why);
    if (!read || !read->get<kvp::PlistDict>()) return std::nullopt;
    return *read->get<kvp::PlistDict>();
}

// The settings for the camera's address over a base: the defaults, or what an earlier run kept.
bool writeSettingsOver(const std::string& configHome, const std::string& appTree, const std::string& address,
                       bool keep, std::string* error) {
    std::string why;
    auto defaults = kvp::readPlistFile(appTree + "/Contents/Resources/settings.plist", &why);
    if (!defaults || !defaults->get<kvp::PlistDict>()) {
        if (error) *error = "the app tree's settings.plist: " + why;
        return false;
    }
    // Each edition's folder is treated on its own, so one may build on kept settings while the
    // other starts from the defaults.
    for (const std::string& folder : Tether::settingsFolders(configHome)) {
        if (!makeFolder(folder, error)) return false;
        const std::string file = folder + "/settings.plist";
        std::optional<kvp::PlistDict> kept = keep ? settingsIn(file) : std::nullopt;
        kvp::PlistDict d = kept ? *kept : *defaults->get<kvp::PlistDict>();
        // A save path an earlier run stored names that run's private folder.
        if (kept) d.erase("StorageSavePath");
        if (!address.empty()) {
            d["ConnectType"] = kvp::PlistValue(int64_t{0x20});
            d["WiFiDetectionMethod"] = kvp::PlistValue(int64_t{1});
            d["CameraIPAddress"] = kvp::PlistValue(address);
        } else if (!kept) {
            continue;  // nothing to write over the defaults the session has itself
        } else {
            // No address: the defaults' way to the camera, not an earlier run's address.
            const kvp::PlistDict& base = *defaults->get<kvp::PlistDict>();
            // A key the defaults have is put back to their value, and one they lack is removed, so
            // no trace of an earlier address stays in the kept file.
            for (const char* key : {"ConnectType", "WiFiDetectionMethod", "CameraIPAddress"}) {
                auto it = base.find(key);
                if (it != base.end()) d[key] = it->second;
                else d.erase(key);
            }
        }
        if (!kvp::writePlistFileAtomic(file, kvp::PlistValue(d), &why)) {
            if (error) *error = "cannot write the settings: " + why;
            return false;
        }
    }
    return true;
}

// The kept settings folder of each edition linked into the private configuration folder, whose
// edition folders otherwise stay the run's own (the save folder lies in them).
bool linkSettings(const std::string& kept, const std::string& configHome, std::string* error) {
    // kept has to be an absolute path, since a relative link target would be resolved from the
    // folder the link lies in. start makes it so.
    for (const char* edition : kEditions) {
        const std::string own = kept + "/" + edition;
        if (!makeFolder(own, error)) return false;
        const fs::path link = fs::path(configHome) / "com.korvalux" / edition / "CONDITIONS";
        if (!makeFolder(link.parent_path().string(), error)) return false;
        std::error_code ec;
        // A link that already points to the right folder stays. Anything else in its place is
        // removed first, because creating a link over an existing entry fails.
        if (fs::is_symlink(link, ec) && fs::read_symlink(link, ec) == fs::path(own)) continue;
        fs::remove_all(link, ec);
        fs::create_directory_symlink(own, link, ec);
        if (ec) {
            if (error) *error = "cannot link the settings folder " + own + ": " + ec.message();
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<std::string> Tether::settingsFolders(const std::string& configHome) {
    std::vector<std::string> out;
    // The same path as the link made in linkSettings; if the two differ, settings written through
    // these folders no longer land in the kept ones.
    for (const char* edition : kEditions) out.push_back(configHome + "/com.korvalux/" + edition + "/CONDITIONS");
    return out;
}

bool Tether::writeSettings(const std::string& configHome, const std::string& appTree, const std::string& address,
                           std::string* error) {
    return writeSettingsOver(configHome, appTree, address, false, error);
}

bool Tether::start(const TetherOptions& given, std::string* error) {
    // Links and the task's environment need paths that hold from anywhere.
    TetherOptions o = given;
    // An empty path means the option was not given and has to stay empty, as the branches below
    // test for that.
    for (std::string* p : {&o.appTree, &o.folder, &o.sessionBundle, &o.lockFolder, &o.settingsFolder})
        if (!p->empty()) *p = fs::absolute(*p).lexically_normal().string();
    // pid_ keeps its value after the task has ended, so one object starts one task. After a failed
    // spawn it is -1 and start may be called again.
    if (pid_ > 0) {
        if (error) *error = "already started";
        return false;
    }
    // A task that ended gives EPIPE on a send, not the signal that would end this process.
    ::signal(SIGPIPE, SIG_IGN);
    const std::string home = o.folder;
    if (!makeFolder(home, error) || !makeFolder(home + "/.config", error) || !makeFolder(home + "/run", error))
        return false;
    // The links come before the settings, so that writing under .config goes through them into the
    // kept folder. Without a kept folder, settings are written only when there is a camera
    // address.
    if (!o.settingsFolder.empty()) {
        if (!makeFolder(o.settingsFolder, error) || !linkSettings(o.settingsFolder, home + "/.config", error) ||
            !writeSettingsOver(home + "/.config", o.appTree, o.cameraAddress, true, error))
            return false;
    } else if (!o.cameraAddress.empty() && !writeSettings(home + "/.config", o.appTree, o.cameraAddress, error)) {
        return false;
    }
    std::string mainBundle = o.appTree;
    // The private tree is built only when the resources have to differ. The program itself still
    // runs from the real tree; KVP_MAIN_BUNDLE is what points to the private one.
    if (!o.sessionBundle.empty() || o.withoutSessionBundle || !o.withoutResources.empty()) {
        mainBundle = home + "/app/tethrix.app";
        if (!makePrivateTree(o, mainBundle, error)) return false;
    }

    std::vector<std::string> env;
    std::vector<std::string> ours = {
        "HOME=" + home,
        "XDG_CONFIG_HOME=" + home + "/.config",
        "XDG_DATA_HOME=" + home + "/.local/share",
        "XDG_CACHE_HOME=" + home + "/.cache",
        "KVP_MAIN_BUNDLE=" + mainBundle,
        "TETHRIX_TEST_LOCK_FOLDER=" + o.lockFolder,
    };
    if (o.onDisplay) {
        // The display's own runtime folder (the Wayland socket, the session bus) stays; the X
        // authority is found in the user's home, which the private HOME hides.
        const char* userHome = std::getenv("HOME");
        if (!std::getenv("XAUTHORITY") && userHome && *userHome) ours.push_back(std::string("XAUTHORITY=") + userHome + "/.Xauthority");
    } else {
        ours.push_back("XDG_RUNTIME_DIR=" + home + "/run");
        ours.push_back("QT_QPA_PLATFORM=offscreen");
    }
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    // Keyed by variable name so that a later entry replaces an earlier one: an inherited HOME
    // gives way to the private one, and a HOME in o.environment would replace that in turn.
    std::map<std::string, std::string> chosen;
    for (char** e = environ; *e; ++e) chosen[nameOf(*e)] = *e;
    for (const auto& list : {ours, o.environment})
        for (const std::string& e : list) chosen[nameOf(e)] = e;
    // Without a lock folder the variable is absent rather than empty, whether it was inherited or
    // came from o.environment.
    if (o.lockFolder.empty()) chosen.erase("TETHRIX_TEST_LOCK_FOLDER");
    for (auto& [name, entry] : chosen) env.push_back(entry);
    std::vector<char*> envp;
    // These pointers lead into the strings of env, so env must not change between here and the
    // spawn.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Close-on-exec keeps the task from inheriting our ends; holding the write end of its own
    // input, it would never see that input end. The copies made onto 0, 1 and 2 do not carry the
    // flag. Our copies of the task's ends are closed after the spawn, or our reads would never see
    // the end of its output.
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        if (error) *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A process group of its own lets one kill reach the task and its children. The signals go
    // back to their defaults because an ignored SIGPIPE, as set above, would otherwise be passed
    // on through exec.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    std::string program = o.appTree + "/Contents/MacOS/tethrix";
    char* argv[] = {program.data(), nullptr};
    const int r = posix_spawn(&pid_, program.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // posix_spawn returns the error number itself, so r is used here and not errno.
    if (r != 0) {
        pid_ = -1;
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        if (error) *error = "cannot start " + program + ": " + std::strerror(r);
        return false;
    }
    toApp_ = in[1];
    fromApp_ = out[0];
    errors_ = err[0];
    peer_ = std::make_unique<Peer>(toApp_, fromApp_);
    auto reader = std::make_unique<ErrorReader>();
    ErrorReader* rd = reader.get();
    const int fd = errors_;
    const size_t kept = o.errorOutputKept;
    // The thread holds the reader's address, which stays the same when the unique_ptr moves into
    // the map, and does not touch the Tether.
    rd->thread = std::thread([rd, fd, kept] {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            // End of output or a read error ends the thread; the destructor's join waits for this.
            if (n <= 0) return;
            std::lock_guard<std::mutex> g(rd->m);
            rd->text.append(buf, size_t(n));
            // Cut in steps, not at every read.
            if (kept && rd->text.size() > 2 * kept) rd->text.erase(0, rd->text.size() - kept);
        }
    });
    std::lock_guard<std::mutex> g(gReadersLock);
    gReaders[this] = std::move(reader);
    return true;
}

Tether::~Tether() {
    // exited() also collects a task that has already ended, so the blocking wait is entered only
    // for one not yet collected.
    if (pid_ > 0 && !exited()) {
        ::kill(-pid_, SIGKILL);
        int st = 0;
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
    }
    if (pid_ > 0) ::kill(-pid_, SIGKILL);  // anything the task left in its group
    closeInput();
    // Taken out of the map under the lock but joined outside it, so that other Tethers can reach
    // their readers meanwhile.
    std::unique_ptr<ErrorReader> reader;
    {
        std::lock_guard<std::mutex> g(gReadersLock);
        auto it = gReaders.find(this);
        if (it != gReaders.end()) {
            reader = std::move(it->second);
            gReaders.erase(it);
        }
    }
    // The thread ends once no process holds the write end of standard error, which is why the
    // group is killed first. errors_ is closed only after the join, as the thread reads from it.
    if (reader && reader->thread.joinable()) reader->thread.join();
    for (int fd : {fromApp_, errors_})
        if (fd >= 0) ::close(fd);
}

uint32_t Tether::send(const std::string& name, const Value& data) {
    const uint32_t id = nextId_++;
    // The id goes back to the caller for expectReply whether or not the write succeeded; the
    // Message overload reports that.
    send(Message{id, name, data});
    return id;
}

bool Tether::send(const Message& m) {
    // peer_ has its own copy of the descriptor number, so this check is what stops a write after
    // closeInput, when the number may already belong to something else.
    if (!peer_ || toApp_ < 0) return false;
    return peer_->send(m);
}

void Tether::closeInput() {
    if (toApp_ >= 0) ::close(toApp_);
    // Marks the input as closed, so a second call, such as the destructor's, does not close the
    // number again.
    toApp_ = -1;
}

// Frames that do not match go to skipped_ in the order they came, and later calls do not search
// there. A reply that arrives while an event is awaited is therefore not found by a following
// expectReply.
std::optional<Message> Tether::expect(const std::function<bool(const Message&)>& match, std::chrono::milliseconds wait) {
    error_.clear();
    if (!peer_) {
        error_ = "not started";
        return std::nullopt;
    }
    const auto end = Clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        // A wait that rounds down to 0 ms ends here without reading, even if a frame is already
        // buffered.
        if (left.count() <= 0) break;
        std::optional<Message> m = peer_->receive(left);
        if (m) {
            if (match(*m)) return m;
            skipped_.push_back(*m);
            continue;
        }
        // Anything but a timeout ends the wait early: the end of the output, a read error or a
        // frame that does not decode.
        if (!peer_->timedOut()) {
            error_ = peer_->lastError().empty() ? "the task's output ended" : peer_->lastError();
            return std::nullopt;
        }
    }
    error_ = "nothing within the wait";
    return std::nullopt;
}

std::optional<Message> Tether::expectReply(uint32_t id, std::chrono::milliseconds wait) {
    return expect([id](const Message& m) { return m.id == id; }, wait);
}

std::optional<Message> Tether::expectEvent(const std::string& name, std::chrono::milliseconds wait) {
    // An event is told from a reply by its id of 0.
    return expect([&](const Message& m) { return m.id == 0 && m.name == name; }, wait);
}

bool Tether::expectSilence(std::chrono::milliseconds wait) {
    std::optional<Message> m = expect([](const Message&) { return true; }, wait);
    if (m) {
        error_ = "a frame came: " + describe(*m);
        // expect returned this frame as a match, so it has not been put into skipped_ yet.
        skipped_.push_back(*m);
        return false;
    }
    // Compares with the text expect sets when time runs out, so both have to stay the same. Other
    // failures, such as the output ending, do not count as silence.
    if (error_ == "nothing within the wait") {
        error_.clear();
        return true;
    }
    return false;
}

bool Tether::exited() {
    // waitpid hands out a child's status once, so it is kept and later calls answer from it.
    if (status_) return true;
    if (pid_ <= 0) return false;
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r != pid_) return false;
    // An exit code of 3 gives 3, and death by SIGKILL, signal 9, gives 137, as a shell reports it.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return true;
}

std::optional<int> Tether::expectExit(std::chrono::milliseconds wait) {
    const auto end = Clock::now() + wait;
    while (!exited()) {
        if (Clock::now() >= end) {
            error_ = "the task did not end within the wait";
            return std::nullopt;
        }
        // Frames still written on the way out are kept.
        std::optional<Message> m;
        // Reading here also keeps the task from blocking on a full output pipe while it tries to
        // end. On a quiet pipe the call itself takes up the 20 ms; when it fails at once, as after
        // the end of output, the sleep below keeps the loop from spinning.
        if (peer_) m = peer_->receive(std::chrono::milliseconds(20));
        if (m)
            skipped_.push_back(*m);
        else if (!peer_ || !peer_->timedOut())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
}

std::string Tether::errorOutput() {
    ErrorReader* r = readerOf(this);
    if (!r) return {};
    // Copied under the lock, since the thread may still be appending; output it has not read yet
    // is not included.
    std::lock_guard<std::mutex> g(r->m);
    return r->text;
}

}  // namespace kvhost
