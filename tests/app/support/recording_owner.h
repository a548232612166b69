#pragma once
// An owner of the camera object that records what the camera object asks of it, in place of
// the tether service.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kvcamera/KVCameraOwner.h"

class RecordingOwner : public CKVCameraOwner {
public:
    int64_t ReadNewImage() override {
        record("ReadNewImage");
        std::function<int64_t()> read;
        {
            std::lock_guard<std::mutex> g(mutex_);
            read = readNewImage_;
        }
        return read ? read() : 0;
    }
    void chkCameraCondition(bool scheduled) override {
        record(scheduled ? "chkCameraCondition(true)" : "chkCameraCondition(false)");
    }
    void ClearLastCameraCondition() override { record("ClearLastCameraCondition"); }

    // What ReadNewImage does (nothing, answering 0, until set).
    void onReadNewImage(std::function<int64_t()> read) {
        std::lock_guard<std::mutex> g(mutex_);
        readNewImage_ = std::move(read);
    }
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> g(mutex_);
        return calls_;
    }

private:
    void record(const std::string& call) {
        std::lock_guard<std::mutex> g(mutex_);
        calls_.push_back(call);
    }

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::function<int64_t()> readNewImage_;
};
