#pragma once
// The host's side of the conversation: writes frames to the application, cut into writes as a
// test asks, reads and strictly decodes what the application writes back, and keeps a
// transcript of both directions (time, direction, hex, decoded).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kvhost/codec.h"

namespace kvhost {

// How the bytes of one send are cut into writes.
enum class Split {
    Whole,       // one write
    ByteByByte,  // one write per byte
    Random,      // writes of random lengths (from the peer's seed)
};

struct TranscriptEntry {
    double seconds;  // since the peer was made
    char direction;  // '>' to the application, '<' from it
    std::string hex;
    std::string decoded;  // the message, or what was wrong with the frame
};

class Peer {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Writes to toApp and reads fromApp (neither taken over).
    Peer(int toApp, int fromApp, uint32_t seed = 1, Clock clock = {});

    bool send(const Message& m, Split split = Split::Whole);
    // Several frames in one write.
    bool sendTogether(const std::vector<Message>& messages);
    // Bytes as they are (bad frames among them), with a note for the transcript.
    bool sendBytes(const std::vector<uint8_t>& bytes, const std::string& note, Split split = Split::Whole);

    // The next frame from the application, decoded strictly; nothing when none came within
    // the wait, the input ended, or the frame failed to decode (lastError() says which).
    std::optional<Message> receive(std::chrono::milliseconds wait);
    const std::string& lastError() const { return lastError_; }
    // The last receive found no whole frame within its wait (no error).
    bool timedOut() const { return timedOut_; }

    const std::vector<TranscriptEntry>& transcript() const { return transcript_; }
    // Off: nothing more is kept (a run of millions of frames).
    void keepTranscript(bool keep) { keepTranscript_ = keep; }
    // The transcript as text, one line an entry (long hex cut).
    std::string transcriptText() const;

private:
    bool writeCut(const uint8_t* p, size_t n, Split split);
    void record(char direction, const std::vector<uint8_t>& bytes, std::string decoded);

    int toApp_;
    int fromApp_;
    std::mt19937 rng_;
    Clock clock_;
    std::chrono::steady_clock::time_point start_;
    std::vector<uint8_t> in_;
    std::string lastError_;
    bool timedOut_ = false;
    std::vector<TranscriptEntry> transcript_;
    bool keepTranscript_ = true;
};

}  // namespace kvhost
