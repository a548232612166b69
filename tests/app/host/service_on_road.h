#pragma once
// The real tether service, headless in this process, as the camera object's owner over the
// whole road to a simulated camera: its host link on pipes read by the host stand-in's peer,
// its settings pointed at the simulator's address. The service runs the professional edition,
// whose settings live in a folder of their own, so the address is written through the
// camera object's settings interface once the service stands.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korvlr/KorvLR_IF.h"
#include "kvcamera/KVCamera.h"
#include "kvhost/codec.h"
#include "kvhost/peer.h"
#include "kvplatform/runloop.h"
#include "kvsession/korvlr_property.h"
#include "kvtether/TetherHostLink.h"
#include "kvtether/TetherService.h"
#include "qsdk/QSDK.h"

class ServiceOnRoad {
public:
    // Empty on success, else what failed. The service is up and looks for the camera at the
    // address.
    std::string start(const char* address) {
        if (pipe2(toApp_, O_CLOEXEC) != 0 || pipe2(fromApp_, O_CLOEXEC) != 0) return "no pipes";
        link_ = std::make_unique<TetherHostLink>(toApp_[0], fromApp_[1], [] {});
        TetherHostLink::setProcessInstance(link_.get());
        peer = std::make_unique<kvhost::Peer>(toApp_[1], fromApp_[0], 62);
        service = std::make_unique<CImageCaptureTetherService>();
        if (!service->IsStarted()) return "the tether service did not start";
        link_->setTetherService(service.get());
        if (!camera()) return "the service runs no camera object";
        IKorvLR_Property* settings = nullptr;
        camera()->CreateIF(KORVLR_IF_PROPERTY, reinterpret_cast<void**>(&settings));
        const std::string written = pointAt(settings, address);
        if (settings) settings->release();
        return written;
    }

    // The service's camera: the real camera object on this road.
    CKVCamera* camera() const { return service ? dynamic_cast<CKVCamera*>(service->Camera()) : nullptr; }

    // Stops the service while the simulator still answers.
    ~ServiceOnRoad() {
        if (service && link_) link_->setTetherService(nullptr);
        service.reset();
        TetherHostLink::setProcessInstance(nullptr);
        link_.reset();
        for (int fd : {toApp_[0], toApp_[1], fromApp_[0], fromApp_[1]})
            if (fd >= 0) close(fd);
    }

    // Reads one frame of the host's input if one comes within the slice, else runs the main
    // run loop for a moment; the frames are kept.
    void pump(std::chrono::milliseconds slice) {
        if (auto m = peer->receive(slice)) {
            frames.push_back(*m);
            return;
        }
        kvp::RunLoop::main().runFor(kvp::Millis(1));
    }
    // Pumps for the whole span.
    void pumpFor(std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) pump(std::chrono::milliseconds(5));
    }
    // Pumps until the check holds; false when the bound (against a hang only) passed first.
    bool pumpUntil(const std::function<bool()>& check, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!check()) {
            if (std::chrono::steady_clock::now() > end) return false;
            pump(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Runs work on a thread of its own, as a view's background block does, while the main
    // thread pumps; the bound is against a hang only.
    void offMain(const std::function<void()>& work, std::chrono::milliseconds bound = std::chrono::seconds(240)) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            work();
            done = true;
        });
        pumpUntil([&] { return done.load(); }, bound);
        t.join();
    }
    size_t framesNamed(const std::string& name) const {
        size_t n = 0;
        for (const kvhost::Message& m : frames) n += m.name == name;
        return n;
    }
    // For a failed case: the host's transcript and the service's log.
    void printRecord(const std::string& logFile) const {
        std::cerr << "transcript:\n" << peer->transcriptText();
        std::ifstream log(logFile);
        std::cerr << "service log:\n" << log.rdbuf();
    }

    std::unique_ptr<CImageCaptureTetherService> service;
    std::unique_ptr<kvhost::Peer> peer;
    std::vector<kvhost::Message> frames;

private:
    static std::string pointAt(IKorvLR_Property* settings, const char* address) {
        auto p = std::make_unique<_KORVLR_PROPERTY>();
        std::memset(p.get(), 0, sizeof *p);
        if (!settings || settings->ReadProperty(p.get()) != 0) return "the settings cannot be read";
        p->ConnectType = QSDK_IF_NETWORK_ADDRESS;
        p->WiFiDetectionMethod = 1;
        std::memset(p->CameraIPAddress, 0, sizeof p->CameraIPAddress);
        std::strncpy(p->CameraIPAddress, address, sizeof p->CameraIPAddress - 1);
        if (settings->WriteProperty(p.get()) != 0) return "the settings cannot be written";
        return {};
    }

    std::unique_ptr<TetherHostLink> link_;
    int toApp_[2] = {-1, -1};
    int fromApp_[2] = {-1, -1};
};
