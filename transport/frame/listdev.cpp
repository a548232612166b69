/*
 * Keeps the open sessions in a singly linked list and finds them by device handle or by session
 * pointer. Lookups walk from the first node and compare addresses only, so they can be asked about
 * pointers that are no longer valid. Removal frees the node but not the session, which the caller
 * must then delete; the destructor frees both. The list does no locking of its own.
 */
#include "listdev.h"

#include <new>

#include "ptpcontroller.h"

namespace kpl {

CListDev::~CListDev() {
    Node* n = m_pFirst;
    while (n) {
        // Read before the node is deleted, since the link goes with it.
        Node* next = n->next;
        delete n->session;
        delete n;
        n = next;
    }
}

int CListDev::Add(const void* hDevice, CPTPController* session) {
    Node* n = new Node{hDevice, session, nullptr};
    if (m_pLast)
        m_pLast->next = n;
    else
        m_pFirst = n;
    m_pLast = n;
    return 0;
}

template <class Pred>
bool CListDev::removeFirst(Pred pred) {
    // Trails n by one node so that the match can be unlinked; null means the match is the first
    // node.
    Node* prev = nullptr;
    for (Node* n = m_pFirst; n; prev = n, n = n->next) {
        if (!pred(*n)) continue;
        if (prev)
            prev->next = n->next;
        else
            m_pFirst = n->next;
        // Removing the last node moves the tail back, to null when the list becomes empty, so the
        // next Add does not write through a freed node.
        if (m_pLast == n) m_pLast = prev;
        delete n;
        return true;
    }
    return false;
}

bool CListDev::DelDevice(const void* hDevice) {
    return removeFirst([&](const Node& n) { return n.hDevice == hDevice; });
}

bool CListDev::DelSession(const CPTPController* session) {
    return removeFirst([&](const Node& n) { return n.session == session; });
}

bool CListDev::IsDevice(const void* hDevice) const {
    for (Node* n = m_pFirst; n; n = n->next)
        if (n->hDevice == hDevice) return true;
    return false;
}

bool CListDev::IsSession(const void* session) const {
    if (!session) return false;
    for (Node* n = m_pFirst; n; n = n->next)
        if (n->session == session) return true;
    return false;
}

unsigned CListDev::GetDeviceCount() const {
    unsigned c = 0;
    for (Node* n = m_pFirst; n; n = n->next) ++c;
    return c;
}

CPTPController* CListDev::FindSession(const void* hDevice) const {
    if (!hDevice) return nullptr;
    for (Node* n = m_pFirst; n; n = n->next)
        if (n->hDevice == hDevice) return n->session;
    return nullptr;
}

const void* CListDev::FindDeviceHandle(const void* session) const {
    if (!session) return nullptr;
    for (Node* n = m_pFirst; n; n = n->next)
        if (n->session == session) return n->hDevice;
    return nullptr;
}

}  // namespace kpl
