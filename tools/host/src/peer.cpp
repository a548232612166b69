/*
 * Exchanges length-prefixed frames with another process over two file descriptors and keeps a
 * timed transcript of both directions. Outgoing messages are encoded, recorded and then written,
 * whole or in chosen cuts. Incoming bytes gather in in_ until a full frame can be taken off its
 * front, so a frame may arrive in pieces or several at once. Failures leave their reason in
 * lastError_, and timedOut_ sets a plain lack of data apart from an error or the end of input.
 */
#include "kvhost/peer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kvhost {

namespace {

constexpr size_t kShownHexBytes = 256;

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

Peer::Peer(int toApp, int fromApp, uint32_t seed, Clock clock)
    : toApp_(toApp),
      fromApp_(fromApp),
      rng_(seed),
      clock_(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }) {
    // Transcript times count from here on clock_; receive measures its waits on the steady clock
    // directly, so a clock passed in changes only the recorded times.
    start_ = clock_();
}

bool Peer::writeCut(const uint8_t* p, size_t n, Split split) {
    while (n > 0) {
        size_t step = n;
        if (split == Split::ByteByByte) step = 1;
        // Drawn anew from 1 up to the bytes left: with 10 to send, a draw of 4 leaves the next
        // between 1 and 6. The seed given to the constructor fixes the sequence of cuts.
        if (split == Split::Random) step = std::uniform_int_distribution<size_t>(1, n)(rng_);
        while (step > 0) {
            ssize_t w = ::write(toApp_, p, step);
            if (w < 0) {
                if (errno == EINTR) continue;
                lastError_ = std::string("write: ") + std::strerror(errno);
                return false;
            }
            p += w;
            n -= size_t(w);
            step -= size_t(w);
        }
    }
    return true;
}

void Peer::record(char direction, const std::vector<uint8_t>& bytes, std::string decoded) {
    if (!keepTranscript_) return;
    double t = std::chrono::duration<double>(clock_() - start_).count();
    transcript_.push_back({t, direction, hex(bytes.data(), bytes.size()), std::move(decoded)});
}

bool Peer::send(const Message& m, Split split) {
    std::vector<uint8_t> frame = encodeFrame(m);
    // Recorded before the write, so a frame whose write fails is in the transcript too.
    record('>', frame, describe(m));
    return writeCut(frame.data(), frame.size(), split);
}

bool Peer::sendTogether(const std::vector<Message>& messages) {
    std::vector<uint8_t> all;
    for (const Message& m : messages) {
        std::vector<uint8_t> frame = encodeFrame(m);
        record('>', frame, describe(m));
        all.insert(all.end(), frame.begin(), frame.end());
    }
    return writeCut(all.data(), all.size(), Split::Whole);
}

bool Peer::sendBytes(const std::vector<uint8_t>& bytes, const std::string& note, Split split) {
    record('>', bytes, note);
    return writeCut(bytes.data(), bytes.size(), split);
}

std::optional<Message> Peer::receive(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    timedOut_ = false;
    for (;;) {
        if (in_.size() >= 4) {
            const uint32_t length = le32(in_.data());
            if (length > kMaxFrameLength) {
                std::vector<uint8_t> bad(in_.begin(), in_.begin() + 4);
                lastError_ = "frame length " + std::to_string(length) + " over the limit";
                record('<', bad, "DECODE ERROR: " + lastError_);
                // Past a length over the limit there is no telling where the next frame starts, so
                // all buffered bytes go.
                in_.clear();
                return std::nullopt;
            }
            // The length leaves out its own four bytes: 05 00 00 00 reads as 5, and the frame is
            // whole at 9.
            const size_t whole = 4 + size_t(length);
            if (in_.size() >= whole) {
                std::vector<uint8_t> frame(in_.begin(), in_.begin() + std::ptrdiff_t(whole));
                // Taken off before decoding, so the next call does not meet a frame that failed to
                // decode again.
                in_.erase(in_.begin(), in_.begin() + std::ptrdiff_t(whole));
                Message m;
                std::string error;
                if (!decodeFrame(frame.data(), frame.size(), m, &error)) {
                    lastError_ = error;
                    record('<', frame, "DECODE ERROR: " + error);
                    return std::nullopt;
                }
                record('<', frame, describe(m));
                lastError_.clear();
                return m;
            }
        }
        // Polled at least once, also with no wait at all.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        pollfd pfd{fromApp_, POLLIN, 0};
        int r = ::poll(&pfd, 1, int(std::clamp<int64_t>(left.count(), 0, 60000)));
        if (r < 0 && errno != EINTR) {
            lastError_ = std::string("poll: ") + std::strerror(errno);
            return std::nullopt;
        }
        if (r <= 0) {
            // left was measured before the poll and may have been capped at 60000 ms, so it can
            // still be positive here; the next turn measures again.
            if (left.count() > 0) continue;
            lastError_ = "nothing within the wait";
            timedOut_ = true;
            return std::nullopt;
        }
        uint8_t buf[64 * 1024];
        ssize_t n = ::read(fromApp_, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            lastError_ = std::string("read: ") + std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) {
            lastError_ = in_.empty() ? "end of input" : "end of input inside a frame";
            return std::nullopt;
        }
        in_.insert(in_.end(), buf, buf + n);
    }
}

std::string Peer::transcriptText() const {
    std::string out;
    for (const TranscriptEntry& e : transcript_) {
        char head[48];
        std::snprintf(head, sizeof head, "%10.6f %c ", e.seconds, e.direction);
        out += head;
        out += e.decoded;
        out += "\n            ";
        // The sums take each byte as two digits with one separator between bytes: 256 bytes give
        // 767 characters and show whole, 300 give 899, are cut after 768 and counted back as 900 /
        // 3 = 300.
        if (e.hex.size() > kShownHexBytes * 3)
            out += e.hex.substr(0, kShownHexBytes * 3) + "... (" + std::to_string((e.hex.size() + 1) / 3) +
                   " bytes)";
        else
            out += e.hex;
        out += '\n';
    }
    return out;
}

}  // namespace kvhost
