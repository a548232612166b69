#pragma once
// A counted controller made for one case and released at its end.
template <class T>
struct Held {
    T* p = new T();
    ~Held() { p->Release(); }
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* operator->() { return p; }
    T& operator*() { return *p; }
    T* get() { return p; }
};
