#pragma once
// Text handling of the pairing exchange: the messages travel in Shift-JIS, line by line.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace kpl::pairing {

// Shift-JIS bytes as UTF-8 text; nullopt when they are not valid Shift-JIS (a character cut
// off at the end included).
std::optional<std::string> decodeShiftJis(const uint8_t* data, size_t size);

// Lines ended by "\n" or "\r\n", without their ends. A last line without an end counts only
// when `keepUnterminated` is set (the sender has finished).
std::vector<std::string> splitLines(const std::string& text, bool keepUnterminated);

// The text after the first colon when `line` begins with `prefix`.
std::optional<std::string> valueAfter(const std::string& line, const char* prefix);

// The name the computer gives the camera: the host name when it has 1 to 24 characters, all
// ASCII letters, digits, "-" or ".", does not end with "-" or "." and is not digits only;
// otherwise "PC" with the year, month, day, hour and minute of `now`.
std::string computerName(const char* hostName, const std::tm& now);

}  // namespace kpl::pairing
