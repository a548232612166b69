// The machine's single-instance lock under "/tmp/KORVALUX" between two users: what one user
// leaves or plants in its place never leads the other's session through a link, never makes
// a folder others may write, and is named for what it is rather than for another session.
// Each case runs in a mount namespace of its own with a fresh /tmp, and with two users made
// for it by useradd into a private copy of the user files, so nothing stays on the machine.
// It needs root, and is skipped without it.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_qapi_client.h"

namespace {

constexpr const char* kRoot = "/tmp/KORVALUX";
constexpr const char* kFolder = "/tmp/KORVALUX/lock";
constexpr const char* kFile = "/tmp/KORVALUX/lock/KVTether.lock";
constexpr int kNoNamespace = 77;

// Everything a case learnt, as name=value lines from the namespace back to the test.
using Findings = std::map<std::string, std::string>;

struct User {
    uid_t uid = 0;
    gid_t gid = 0;
};

// What one run of the probe said.
struct Probe {
    std::string out, err;
};

std::string readAll(int fd) {
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        s.append(buf, static_cast<size_t>(n));
    }
    return s;
}

void become(const User& u) {
    if (setgroups(0, nullptr) != 0 || setresgid(u.gid, u.gid, u.gid) != 0 || setresuid(u.uid, u.uid, u.uid) != 0)
        _exit(3);
}

// Runs fn as the user in a process of its own; its exit status.
int asUser(const User& u, const std::function<int()>& fn) {
    pid_t pid = fork();
    if (pid == 0) {
        become(u);
        _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The namespace's own view: a /tmp of its own, the users made, and the probe run as them.
class Place {
public:
    // False when no private namespace can be had here.
    bool enter() {
        if (unshare(CLONE_NEWNS) != 0) return false;
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
        // A build tree under /tmp (a fresh clone made there) would vanish under the new /tmp,
        // and the folders above a tree may be closed to the users (a clone in a folder made by
        // mktemp -d): it comes back at its own path below folders open to all.
        const int tree = openTree();
        if (mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) return false;
        if (!cover_.empty() && mount("tmpfs", cover_.c_str(), "tmpfs", 0, "mode=0755") != 0) return false;
        if (tree >= 0 && !bindTree(tree)) return false;
        // The users go into a copy of the user files on that /tmp, never into /etc.
        mkdir("/tmp/.users", 0700);
        mkdir("/tmp/.users/etc", 0755);
        for (const char* f : {"passwd", "group", "shadow", "gshadow", "login.defs"}) {
            std::ifstream in(std::string("/etc/") + f, std::ios::binary);
            std::ofstream(std::string("/tmp/.users/etc/") + f, std::ios::binary) << in.rdbuf();
        }
        return make("kvlockowner", owner) && make("kvlockuser", user);
    }

    // The probe as this user: Init's result line and its standard error. With hold, the
    // session stays until release() closes its input.
    Probe probe(const User& u, const std::vector<std::string>& extra = {}, bool hold = false) {
        int out[2], err[2], in[2];
        if (pipe(out) != 0 || pipe(err) != 0 || pipe(in) != 0) return {};
        pid_t pid = fork();
        if (pid == 0) {
            become(u);
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (int fd : {out[0], out[1], err[0], err[1], in[0], in[1]}) close(fd);
            const std::string home = "/tmp/home-" + std::to_string(u.uid);
            mkdir(home.c_str(), 0700);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
            std::vector<std::string> args = {KV_LOCK_PROBE, KV_SESSION_SEAMS_BUNDLE, fakeQapiFolder("full")};
            args.insert(args.end(), extra.begin(), extra.end());
            if (hold) args.push_back("--hold");
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(4);
        }
        close(out[1]);
        close(err[1]);
        close(in[0]);
        Probe p;
        if (hold) {
            // Until the result line: the session then holds the lock.
            char c;
            while (read(out[0], &c, 1) == 1 && c != '\n') p.out.push_back(c);
            held_ = {pid, in[1], out[0], err[0]};
            return p;
        }
        close(in[1]);
        p.out = readAll(out[0]);
        p.err = readAll(err[0]);
        close(out[0]);
        close(err[0]);
        waitpid(pid, nullptr, 0);
        while (!p.out.empty() && p.out.back() == '\n') p.out.pop_back();
        return p;
    }
    void release() {
        if (held_.pid <= 0) return;
        close(held_.in);
        readAll(held_.out);
        readAll(held_.err);
        close(held_.out);
        close(held_.err);
        waitpid(held_.pid, nullptr, 0);
        held_ = {};
    }

    User owner, user;

private:
    // The build tree's folder, kept open across the mounts, when it lies under /tmp or below a
    // folder the users cannot pass through; cover_ is then the highest such folder.
    int openTree() {
        const char* build = std::getenv("KV_BUILD_DIR");
        char real[PATH_MAX];
        if (!build || !realpath(build, real)) return -1;
        const std::string path = real;
        const bool underTmp = path.rfind("/tmp/", 0) == 0;
        for (size_t at = path.find('/', 1); !underTmp && at != std::string::npos; at = path.find('/', at + 1)) {
            struct stat st{};
            if (stat(path.substr(0, at).c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0) {
                cover_ = path.substr(0, at);
                break;
            }
        }
        if (!underTmp && cover_.empty()) return -1;
        treePath_ = path;
        return open(real, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    bool bindTree(int tree) {
        const size_t below = cover_.empty() ? 5 : cover_.size() + 1;
        for (size_t at = treePath_.find('/', below); at != std::string::npos; at = treePath_.find('/', at + 1))
            mkdir(treePath_.substr(0, at).c_str(), 0755);
        mkdir(treePath_.c_str(), 0755);
        const std::string from = "/proc/self/fd/" + std::to_string(tree);
        const bool bound = mount(from.c_str(), treePath_.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
        close(tree);
        return bound;
    }
    std::string treePath_;
    std::string cover_;

    bool make(const char* name, User& u) {
        const std::string cmd = std::string("useradd -M -N --prefix /tmp/.users ") + name + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return false;
        std::ifstream passwd("/tmp/.users/etc/passwd");
        for (std::string line; std::getline(passwd, line);) {
            std::vector<std::string> f;
            std::stringstream s(line);
            for (std::string x; std::getline(s, x, ':');) f.push_back(x);
            if (f.size() >= 4 && f[0] == name) {
                u.uid = static_cast<uid_t>(std::stoul(f[2]));
                u.gid = static_cast<gid_t>(std::stoul(f[3]));
                return u.uid != 0;
            }
        }
        return false;
    }
    struct Held {
        pid_t pid = -1;
        int in = -1, out = -1, err = -1;
    } held_;
};

// Runs the case in a namespace of its own; what it found, or nothing with *skipped set.
Findings inPrivateTmp(const std::function<void(Place&, Findings&)>& body, bool* skipped) {
    *skipped = false;
    int pipefd[2];
    if (pipe(pipefd) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        Place place;
        if (!place.enter()) _exit(kNoNamespace);
        Findings f;
        body(place, f);
        place.release();
        std::string text;
        for (const auto& [k, v] : f) {
            std::string flat = v;
            for (char& c : flat)
                if (c == '\n') c = ' ';
            text += k + "=" + flat + "\n";
        }
        (void)!write(pipefd[1], text.data(), text.size());
        _exit(0);
    }
    close(pipefd[1]);
    const std::string text = readAll(pipefd[0]);
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) {
        *skipped = true;
        return {};
    }
    Findings f;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) f[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return f;
}

std::string modeOf(const char* path) {
    struct stat st {};
    if (lstat(path, &st) != 0) return "none";
    char m[16];
    snprintf(m, sizeof m, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return m;
}

bool exists(const char* path) {
    struct stat st {};
    return lstat(path, &st) == 0;
}

// The shared folders as a session of the owner leaves them.
int sharedFolders() {
    mkdir(kRoot, 01777);
    chmod(kRoot, 01777);
    mkdir(kFolder, 01777);
    chmod(kFolder, 01777);
    return 0;
}

class LockPlaces : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "making users needs root";
        // The dispatcher the probe binds is built.
        ASSERT_EQ(access((fakeQapiFolder("full") + "/QAPI.bundle/Contents/MacOS/QAPI").c_str(), R_OK), 0);
    }
    Findings run(const std::function<void(Place&, Findings&)>& body) {
        bool skipped = false;
        Findings f = inPrivateTmp(body, &skipped);
        if (skipped) skip = true;
        return f;
    }
    bool skip = false;
};

}  // namespace

// What the owner plants where the user's session keeps its lock: the session refuses it with
// a failed start (-1) that names the place and what is wrong with it, never -13 and never the
// words of another session, and it leaves nothing in a place it refused.
TEST_F(LockPlaces, WhatAnotherUserPlantsIsNamedAndNeverFollowed) {
    struct Case {
        const char* name;
        std::function<int()> plant;  // as the owner
        const char* says;
        const char* untouched;       // a path that must stay absent
    };
    const Case kCases[] = {
        {"the root is a link to the owner's open folder",
         [] {
             mkdir("/tmp/trap", 0777);
             chmod("/tmp/trap", 0777);
             return symlink("/tmp/trap", kRoot);
         },
         "/tmp/KORVALUX is a symbolic link, not a folder", "/tmp/trap/lock"},
        {"the root is the owner's folder, open to all but not sticky",
         [] {
             mkdir(kRoot, 0777);
             return chmod(kRoot, 0777);
         },
         "/tmp/KORVALUX belongs to user", kFolder},
        {"the root is the owner's closed folder",
         [] { return mkdir(kRoot, 0755); },
         "/tmp/KORVALUX belongs to user", kFolder},
        {"the lock folder is a link",
         [] {
             mkdir(kRoot, 01777);
             chmod(kRoot, 01777);
             mkdir("/tmp/trap", 0777);
             chmod("/tmp/trap", 0777);
             return symlink("/tmp/trap", kFolder);
         },
         "/tmp/KORVALUX/lock is a symbolic link, not a folder", "/tmp/trap/KVTether.lock"},
        {"the lock file is a link",
         [] {
             sharedFolders();
             return symlink("/tmp/owners-file", kFile);
         },
         "/tmp/KORVALUX/lock/KVTether.lock is a symbolic link", "/tmp/owners-file"},
        {"the lock file is a FIFO",
         [] {
             sharedFolders();
             return mkfifo(kFile, 0666);
         },
         "/tmp/KORVALUX/lock/KVTether.lock is a FIFO", nullptr},
        {"the lock file is a folder",
         [] {
             sharedFolders();
             return mkdir(kFile, 0777);
         },
         "/tmp/KORVALUX/lock/KVTether.lock is a folder", nullptr},
        {"a lock file left closed to others",
         [] {
             sharedFolders();
             int fd = open(kFile, O_WRONLY | O_CREAT | O_EXCL, 0600);
             return fd < 0 ? 1 : close(fd);
         },
         "/tmp/KORVALUX/lock/KVTether.lock belongs to user", nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Findings f = run([&](Place& p, Findings& out) {
            out["planted"] = std::to_string(asUser(p.owner, c.plant));
            Probe r = p.probe(p.user);
            out["init"] = r.out;
            out["err"] = r.err;
            out["untouched"] = c.untouched && exists(c.untouched) ? "no" : "yes";
        });
        if (skip) GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(f["planted"], "0");
        EXPECT_EQ(f["init"], "init=-1");
        EXPECT_NE(f["err"].find(c.says), std::string::npos) << f["err"];
        EXPECT_EQ(f["err"].find("another tethering session"), std::string::npos) << f["err"];
        EXPECT_EQ(f["untouched"], "yes");
    }
}

// The owner's session under a narrow umask leaves shared folders and a lock file every user
// can lock once it has ended; while it runs, the user's session is refused with -13.
TEST_F(LockPlaces, ASessionUnderANarrowUmaskLocksNoOneOutAfterwards) {
    Findings f = run([](Place& p, Findings& out) {
        out["owner"] = p.probe(p.owner, {"--umask", "077"}).out;
        out["root"] = modeOf(kRoot);
        out["folder"] = modeOf(kFolder);
        out["file"] = modeOf(kFile);
        out["user"] = p.probe(p.user).out;

        out["holding"] = p.probe(p.owner, {"--umask", "077"}, true).out;
        Probe refused = p.probe(p.user);
        out["refused"] = refused.out;
        out["refusedErr"] = refused.err;
        p.release();
        out["after"] = p.probe(p.user).out;
    });
    if (skip) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(f["owner"], "init=0");
    EXPECT_EQ(f["root"], "1777");
    EXPECT_EQ(f["folder"], "1777");
    EXPECT_EQ(f["file"], "0644");
    EXPECT_EQ(f["user"], "init=0");
    EXPECT_EQ(f["holding"], "init=0");
    EXPECT_EQ(f["refused"], "init=-13");
    EXPECT_NE(f["refusedErr"].find("another tethering session holds /tmp/KORVALUX/lock/KVTether.lock"),
              std::string::npos)
        << f["refusedErr"];
    EXPECT_EQ(f["after"], "init=0");
}
