#pragma once
// Called inside a catch block at a boundary (an event, a write, a cache reload, a worker's
// step): logs the exception once, with what it says when it says anything, and lets it go.
// The one helper for every catch-all of the application, from the camera object up.
void KVTLogCaught(const char* where) noexcept;
// The same, with the place written printf-style (a child's kind, an event's code).
void KVTLogCaughtAt(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));
