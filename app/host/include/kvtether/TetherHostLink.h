#pragma once
// The host link: the half of the application delegate that speaks to the host. It reads the
// host's input through the accumulator, takes each complete message off its queue on the
// serial notification queue and hands it by name to the tether service, and writes replies
// and events to the host's output as frames.
//
// Every frame is written from the notification queue: replies by the handlers that run there,
// events (copied by the sender) queued behind the running handler. A frame is written
// whole; a write that fails is logged and the message is lost, never retried.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kvplatform/dispatch.h"
#include "kvplatform/notify.h"
#include "kvplatform/runloop.h"
#include "kvtether/AgLuaTableMarshalling.h"
#include "kvtether/AgRCMessageAccumulator.h"

// What the tether service does with the host's requests. Each handler runs on the notification
// queue and is given the request's id and data element, which it does not keep.
class ITetherRequestHandler {
public:
    using ShutdownCallback = void (*)(void* context);
    virtual ~ITetherRequestHandler() = default;
    virtual void ListDevicesRequest(int32_t messageId, const AgLuaTE* data) = 0;
    virtual void GetDeviceInfoRequest(int32_t messageId, const AgLuaTE* data) = 0;
    virtual void ConnectDeviceRequest(int32_t messageId, const AgLuaTE* data) = 0;
    virtual void DisconnectDeviceRequest(int32_t messageId, const AgLuaTE* data) = 0;
    virtual void DoCaptureRequest(int32_t messageId, const AgLuaTE* data) = 0;
    virtual void DownloadThumbnailRequest(int32_t messageId, const AgLuaTE* data) = 0;
    virtual void GetCaptureInfoRequest(int32_t messageId, const AgLuaTE* data) = 0;
    virtual void StartDownloadRequest(int32_t messageId, const AgLuaTE* data) = 0;
    virtual void GetCameraSettingsRequest(int32_t messageId, const AgLuaTE* data) = 0;
    // "shutdown": no reply; the service calls the callback with the context once it is done.
    virtual void ShutdownRequest(ShutdownCallback callback, void* context) = 0;
};

class TetherHostLink {
public:
    using ExecShutdown = std::function<void()>;

    // Reads inputFd on the loop and writes to outputFd (neither taken over). execShutdown is
    // started on a new thread by the shutdown callback, and run on a global queue at the end
    // of input. Created and destroyed on the loop's thread. Without readNow the reading waits
    // for startReading, so a sender can stand before there is a handler for the host.
    TetherHostLink(int inputFd, int outputFd, ExecShutdown execShutdown,
                   kvp::RunLoop& loop = kvp::RunLoop::main(), bool readNow = true);
    void startReading();
    ~TetherHostLink();
    TetherHostLink(const TetherHostLink&) = delete;
    TetherHostLink& operator=(const TetherHostLink&) = delete;

    // The link that SendMessageToHost and ShutdownForPlugin use; null for none.
    static void setProcessInstance(TetherHostLink* link);

    // The handler target, written and read on the notification queue only, so once this
    // returns no handler of the previous target runs any more. Null once shutdown has begun:
    // messages are then still taken off the queue and deleted, unanswered.
    void setTetherService(ITetherRequestHandler* service);

    // Writes one frame on the calling thread; a missing data element goes out as nil.
    // Throws when the frame could not be written.
    void sendMessageWithIdData(const AgLuaTE& name, int32_t messageId, const AgLuaTE* data);
    static std::vector<uint8_t> luaTableElementToNSData(const AgLuaTE& element);
    // The whole frame of a message: length, id, name, data (nil when null).
    static std::vector<uint8_t> frameBytes(const AgLuaTE& name, int32_t messageId, const AgLuaTE* data);
    // The service's own way to shut down: its shutdown request, as "shutdown" makes it.
    void shutdownForPlugin();
    // The service asked for the shutdown itself (the road that ends with its own status).
    bool ownShutdownRequested() const { return ownShutdown_.load(); }

    kvp::DispatchQueue& notfiyQue() { return *_notfiyQue; }
    AgRCMessageAccumulator& messageAccumulator() { return _messageAccumulator; }

private:
    friend void SendMessageToHost(int32_t, const char*, const AgLuaTE*);
    friend void SendMessageToHost(int32_t, const char*, std::unique_ptr<const AgLuaTE>);
    // Writes a reply at once, or queues an event whose data the queue alone holds.
    void send(int32_t messageId, const char* name, const AgLuaTE* data, std::shared_ptr<const AgLuaTE> owned);
    static void shutdownCallback(void* context);
    void notificationFromAccumulator(const kvp::Notification& n);
    void dispatchMessages();
    void dispatchMessage(CRCMessage& message);
    // Queues a task on the notification queue, marked as running there.
    void enqueue(std::function<void()> task);

    kvp::RunLoop& loop_;
    bool reading_ = false;
    const int _outputFileHandle;
    const int _inputFileHandle;
    std::shared_ptr<kvp::DispatchQueue> _notfiyQue;
    AgRCMessageAccumulator _messageAccumulator;
    ITetherRequestHandler* _tetherService = nullptr;
    const ExecShutdown execShutdown_;
    kvp::NotificationCenter::Token observer_ = 0;
    std::atomic<bool> ownShutdown_{false};
    std::atomic<bool> dispatchQueued_{false};  // a run of dispatchMessages waits on the queue
    std::mutex writeLock_;
    std::mutex shutdownThreadsLock_;
    std::vector<std::thread> shutdownThreads_;
};

// Sends a reply (the request's id, written at once on the calling thread) or an event (id 0:
// the data is copied and written from the notification queue behind the running handler).
// The data element stays the caller's; null sends nil.
void SendMessageToHost(int32_t messageId, const char* name, const AgLuaTE* data);
// The same with data the caller hands over: an event's is queued as it is, without a copy.
void SendMessageToHost(int32_t messageId, const char* name, std::unique_ptr<const AgLuaTE> data);
// The tether service asks to shut down (it could not save an image).
void ShutdownForPlugin();
