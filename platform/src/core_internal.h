#pragma once
// Private helpers shared by the core runtime sources (run loops, dispatch, notifications).
#include <functional>

namespace kvp::core {

// Reports the exception being handled (call only inside a catch block) on standard error,
// with the place it came from. Never throws.
void reportException(const char* where) noexcept;

// Runs fn, reporting any exception it throws instead of letting it escape. Never throws.
template <class Fn>
void runGuarded(const char* where, Fn&& fn) noexcept {
    try {
        fn();
    } catch (...) {
        reportException(where);
    }
}

}  // namespace kvp::core
