#pragma once
// Socket helpers shared by the front ends. Every wait also watches a wake-up descriptor so a
// server thread can be stopped at once.
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace camsim::net {

enum class Wait { Ready, Woken, Timeout, Error };

// Waits until `fd` is readable (or writable), the wake descriptor fires, or `timeoutMs` passes.
Wait waitFd(int fd, int wakeFd, int timeoutMs, bool forWrite = false);
// Reads exactly n bytes within timeoutMs in all. False on close, error, time-out or wake-up.
bool readExact(int fd, int wakeFd, uint8_t* buf, size_t n, int timeoutMs, Wait* why = nullptr);
bool writeAll(int fd, const uint8_t* buf, size_t n, int timeoutMs);
// Two runs of bytes as one stream, with sendmsg: no copy to join them.
bool writeAll2(int fd, const uint8_t* a, size_t an, const uint8_t* b, size_t bn, int timeoutMs);

// Parses a dotted IPv4 address of 127.0.0.0/8 (the only addresses the simulator uses).
bool loopbackAddress(const std::string& text, uint32_t& networkOrder);
int listenTcp(uint32_t addr, uint16_t port, std::string* err);
int bindUdp(uint32_t addr, uint16_t port, std::string* err);
int makeWake();
void wake(int fd);
void drainWake(int fd);
void closeFd(int& fd);

// The life of a front end's serving thread. start takes the socket just opened (or -1 after a
// failure), adds the wake-up descriptor and runs `body`; on failure both are closed. stop wakes
// the thread, joins it, then closes both.
bool startService(int& fd, int& wakeFd, std::atomic<bool>& stop, std::thread& thread, std::function<void()> body);
void stopService(int& fd, int& wakeFd, std::atomic<bool>& stop, std::thread& thread);

}  // namespace camsim::net
