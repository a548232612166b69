#pragma once
// The host's side of a tether task: starts tethrix on pipes in a process group of its own,
// with HOME and the XDG folders in a private folder that holds the session settings written
// for the chosen camera, and scenario steps on top of the peer (send; expect a reply, an
// event, silence or an exit within a time).
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kvhost/peer.h"

namespace kvhost {

struct TetherOptions {
    // The app tree (tethrix.app) whose program runs.
    std::string appTree;
    // The private folder: HOME, XDG folders, the settings, and a private app tree when one is
    // needed. Made when missing.
    std::string folder;
    // The camera's fixed network address written into the settings; empty writes none.
    std::string cameraAddress;
    // The session bundle to run in place of the app tree's own (a private app tree then links
    // everything else back to the real one); empty: the app tree's own.
    std::string sessionBundle;
    // Run without a session bundle (a private app tree that lacks it).
    bool withoutSessionBundle = false;
    // Entries of the app tree's Resources left out of a private app tree (model bundles, say).
    std::vector<std::string> withoutResources;
    // The single-instance lock folder for the session's test seam; empty: none.
    std::string lockFolder;
    // Further NAME=value entries of the environment.
    std::vector<std::string> environment;
    // On the caller's display (its DISPLAY or WAYLAND_DISPLAY, its runtime folder and X
    // authority); otherwise on Qt's offscreen platform.
    bool onDisplay = false;
    // A folder kept between runs for the session's settings (its "CONDITIONS" of each edition:
    // the preferences, the shortcut keys, the windows' geometry and open sections), in place of
    // one in the private folder. The settings file there keeps what a run changed; only the
    // camera's address is written and the save path cleared, so that the save folder stays the
    // private folder's own. Empty: the private folder's, written afresh.
    std::string settingsFolder;
    // The most of the task's standard error kept, its latest bytes; 0 keeps all.
    size_t errorOutputKept = 0;
};

class Tether {
public:
    using Clock = std::chrono::steady_clock;

    Tether() = default;
    ~Tether();  // ends a task still running (its whole process group) and reaps it
    Tether(const Tether&) = delete;
    Tether& operator=(const Tether&) = delete;

    // Prepares the folder and starts the task; false with the reason.
    bool start(const TetherOptions& options, std::string* error);
    pid_t pid() const { return pid_; }
    Peer& peer() { return *peer_; }

    // Sends a request with the next id (returned), or an id of the caller's.
    uint32_t send(const std::string& name, const Value& data = Value::nil());
    bool send(const Message& m);
    // Ends the task's input.
    void closeInput();

    // The first frame within the wait that is the reply to the id, or an event of the name;
    // other frames on the way are kept in skipped().
    std::optional<Message> expectReply(uint32_t id, std::chrono::milliseconds wait);
    std::optional<Message> expectEvent(const std::string& name, std::chrono::milliseconds wait);
    // No frame at all comes within the wait.
    bool expectSilence(std::chrono::milliseconds wait);
    // The task ends within the wait: its exit status (128 + signal for a signal).
    std::optional<int> expectExit(std::chrono::milliseconds wait);
    // The task has ended (reaped now if so).
    bool exited();

    const std::vector<Message>& skipped() const { return skipped_; }
    void clearSkipped() { skipped_.clear(); }
    // Why the last expectation failed.
    const std::string& lastError() const { return error_; }
    // What the task wrote to its standard error so far.
    std::string errorOutput();

    // The session settings file, with the camera's address: the shipped defaults of the app
    // tree with the connection keys replaced.
    static bool writeSettings(const std::string& configHome, const std::string& appTree, const std::string& address,
                              std::string* error);
    // The two editions' settings folders ("com.korvalux/<edition>/CONDITIONS") under the
    // configuration folder.
    static std::vector<std::string> settingsFolders(const std::string& configHome);

private:
    std::optional<Message> expect(const std::function<bool(const Message&)>& match, std::chrono::milliseconds wait);

    pid_t pid_ = -1;
    int toApp_ = -1;
    int fromApp_ = -1;
    int errors_ = -1;
    std::optional<int> status_;
    uint32_t nextId_ = 1;
    std::unique_ptr<Peer> peer_;
    std::vector<Message> skipped_;
    std::string error_;
};

}  // namespace kvhost
