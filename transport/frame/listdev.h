#pragma once
// The library's list of open sessions: (device handle, session) pairs in insertion order.
// The list owns its nodes and the sessions still listed in it.
namespace kpl {

class CPTPController;

class CListDev {
public:
    CListDev() = default;
    ~CListDev();
    CListDev(const CListDev&) = delete;
    CListDev& operator=(const CListDev&) = delete;

    int Add(const void* hDevice, CPTPController* session);
    bool DelDevice(const void* hDevice);
    bool DelSession(const CPTPController* session);
    bool IsDevice(const void* hDevice) const;
    bool IsSession(const void* session) const;
    unsigned GetDeviceCount() const;
    CPTPController* FindSession(const void* hDevice) const;
    const void* FindDeviceHandle(const void* session) const;

private:
    struct Node {
        const void* hDevice;
        CPTPController* session;
        Node* next;
    };
    template <class Pred>
    bool removeFirst(Pred pred);

    Node* m_pFirst = nullptr;
    Node* m_pLast = nullptr;
};

}  // namespace kpl
