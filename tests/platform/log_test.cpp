/*
 * Captures what kvp::systemLog writes by pointing the process's standard error and standard output
 * at files, then checks the lines read back. Each test creates a Capture, logs, calls restore so
 * that test output goes to its usual place again, and only then inspects the text. Lines are
 * compared after a fixed-length time prefix, whose shape is checked separately because its value
 * changes from run to run.
 */
#include "kvplatform/log.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "fixtures/temp_dir.h"

using kvtest::TempDir;

namespace {

// Sends standard error and standard output to files while alive.
class Capture {
public:
    explicit Capture(const TempDir& dir) : errPath_(dir / "stderr"), outPath_(dir / "stdout") {
        // Text buffered before the switch must go to the old standard output, not into the capture
        // file.
        std::fflush(stdout);
        savedErr_ = ::dup(STDERR_FILENO);
        savedOut_ = ::dup(STDOUT_FILENO);
        // O_CLOEXEC applies to these descriptors only; the copies dup2 makes on 1 and 2 do not
        // inherit it.
        int e = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int o = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(e, STDERR_FILENO);
        ::dup2(o, STDOUT_FILENO);
        ::close(e);
        ::close(o);
    }
    // Covers a test that leaves early through a failed assertion.
    ~Capture() { restore(); }
    void restore() {
        if (savedErr_ < 0) return;
        // Pushes out what was printed during the capture while descriptor 1 still leads to the
        // file; later it would land in the real output and out() would miss it.
        std::fflush(stdout);
        ::dup2(savedErr_, STDERR_FILENO);
        ::dup2(savedOut_, STDOUT_FILENO);
        ::close(savedErr_);
        ::close(savedOut_);
        // Marks the capture as ended, so the destructor's second call does nothing.
        savedErr_ = savedOut_ = -1;
    }
    std::vector<std::string> errLines() const {
        std::vector<std::string> lines;
        std::istringstream in(kvtest::readFile(errPath_));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    std::string out() const { return kvtest::readFile(outPath_); }

private:
    std::string errPath_, outPath_;
    int savedErr_ = -1, savedOut_ = -1;
};

// "2026/12/16 16:12:46.123 "
constexpr size_t kPrefixLength = 24;
bool hasTimePrefix(const std::string& line) {
    // Matches exactly 24 characters: 10 of date, a blank, 12 of time with milliseconds, and a
    // blank.
    static const std::regex prefix(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} )");
    return line.size() >= kPrefixLength && std::regex_match(line.substr(0, kPrefixLength), prefix);
}

}  // namespace

TEST(SystemLog, LinesFromManyThreadsStayWhole) {
    TempDir dir;
    Capture cap(dir);
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Every thread has its own letter and length, from 300 times 'a' to 650 times 'h', so
            // a line mixed from two threads cannot pass.
            const std::string pad(300 + t * 50, char('a' + t));
            for (int n = 0; n < kLines; ++n) kvp::systemLog("worker", "t%d n%d %s", t, n, pad.c_str());
        });
    }
    for (auto& th : threads) th.join();
    cap.restore();

    EXPECT_EQ(cap.out(), "");  // never standard output
    const auto lines = cap.errLines();
    ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
    std::set<std::pair<int, int>> seen;
    for (const auto& l : lines) {
        ASSERT_TRUE(hasTimePrefix(l)) << l.substr(0, 120);
        int t = -1, n = -1, used = 0;
        // %n stores the characters read so far and is not counted in the result, hence 2. The
        // blank before it skips the space, so used is the offset of the padding.
        ASSERT_EQ(std::sscanf(l.c_str() + kPrefixLength, "worker: t%d n%d %n", &t, &n, &used), 2) << l.substr(0, 120);
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(l.substr(kPrefixLength + size_t(used)), std::string(300 + t * 50, char('a' + t)));
        // A repeated pair would mean that a message was written twice.
        EXPECT_TRUE(seen.insert({t, n}).second);
    }
}

TEST(SystemLog, FormatsAndSplitsLines) {
    TempDir dir;
    Capture cap(dir);
    kvp::systemLog("bundle", "value %d and %s", 7, "text");
    kvp::systemLog("multi", "first\nsecond\n");
    kvp::systemLog(nullptr, "no component");
    const std::string longText(20000, 'x');
    kvp::systemLog("long", "%s", longText.c_str());
    cap.restore();

    const auto lines = cap.errLines();
    // Four calls make five lines: the inner newline splits "multi" in two, while its trailing
    // newline adds no empty line.
    ASSERT_EQ(lines.size(), 5u);
    const std::string expected[] = {"bundle: value 7 and text", "multi: first", "multi: second", "-: no component",
                                    "long: " + longText};
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(hasTimePrefix(lines[i])) << lines[i].substr(0, 80);
        EXPECT_EQ(lines[i].substr(kPrefixLength), expected[i]);
    }
}
