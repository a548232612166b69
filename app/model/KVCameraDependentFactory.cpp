// The choice of the per-model knowledge class by model name and firmware version.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string>

#include "kvmodel/KVCameraDependentModels.h"

namespace {

// The version text without its dots, read as a decimal integer the way the C library reads
// one (white space, a sign, digits up to anything else; no digits give 0). The text comes from
// the camera: digits beyond 32 bits saturate instead of overflowing.
int32_t FirmwareNumber(const std::string& version) {
    std::string digits;
    for (const std::string& piece : splitString(version, '.')) digits += piece;
    size_t i = 0;
    while (i < digits.size() && std::isspace(static_cast<unsigned char>(digits[i]))) ++i;
    bool negative = false;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
    constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    int64_t n = 0;
    for (; i < digits.size() && std::isdigit(static_cast<unsigned char>(digits[i])); ++i)
        n = std::min(n * 10 + (digits[i] - '0'), kLimit);
    if (negative) return static_cast<int32_t>(-n);
    return static_cast<int32_t>(std::min(n, kLimit - 1));
}

template <class T>
CKVCameraDependent* Make() {
    return new T;
}

constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();
constexpr int64_t kHighest = std::numeric_limits<int64_t>::max();

// Model name (compared whole), firmware numbers from and to (inclusive), class. The first
// rule whose name and range match decides.
struct Rule {
    const char* model;
    int64_t from;
    int64_t to;
    CKVCameraDependent* (*make)();
};
const Rule kRules[] = {
    {"ZRM 5A", 400, kHighest, Make<CKVCameraDependentVela1v4>},
    {"ZRM 5A", 310, 399, Make<CKVCameraDependentVela1v31>},
    {"ZRM 5A", kLowest, 299, Make<CKVCameraDependentVela1>},
    {"ZRM 5A", 300, 309, Make<CKVCameraDependentVela1v3>},
    {"ZRM 9", 400, kHighest, Make<CKVCameraDependentVela2v4>},
    {"ZRM 9", kLowest, 199, Make<CKVCameraDependentVela2>},
    {"ZRM 9", 200, 399, Make<CKVCameraDependentVela2v2>},
    {"ZRM 5B", kLowest, 199, Make<CKVCameraDependentVela3>},
    {"ZRM 5B", 200, kHighest, Make<CKVCameraDependentVela3v2>},
    {"ZRM9A", kLowest, kHighest, Make<CKVCameraDependentVela4>},
    {"ZRM5A II", kLowest, kHighest, Make<CKVCameraDependentVela5>},
    {"Pell-4", kLowest, kHighest, Make<CKVCameraDependentPell4>},
    {"Pell-3", kLowest, 399, Make<CKVCameraDependentPell3>},
    {"Pell-3", 400, kHighest, Make<CKVCameraDependentPell3v4>},
    {"Brio-5", kLowest, kHighest, Make<CKVCameraDependentBrio5>},
    {"Drum-1", kLowest, kHighest, Make<CKVCameraDependentDrum1>},
    {"Quill-2", kLowest, 499, Make<CKVCameraDependentQuill2>},
    {"Quill-2", 500, kHighest, Make<CKVCameraDependentQuill2v5>},
    {"Quill-3", kLowest, kHighest, Make<CKVCameraDependentQuill3>},
    {"Pell-2", 400, kHighest, Make<CKVCameraDependentPell2v4>},
    {"Pell-2", kLowest, 199, Make<CKVCameraDependentPell2>},
    {"Pell-2", 200, 399, Make<CKVCameraDependentPell2v2>},
    {"Pell-1", kLowest, 519, Make<CKVCameraDependentPell1>},
    {"Pell-1", 520, kHighest, Make<CKVCameraDependentPell1v52>},
};

}  // namespace

CKVCameraDependent* CKVCameraDependent::CreateInstance(std::string modelName, std::string firmwareVersion) {
    const int64_t firmware = FirmwareNumber(firmwareVersion);
    for (const Rule& rule : kRules)
        if (modelName == rule.model && firmware >= rule.from && firmware <= rule.to) return rule.make();
    return new CKVCameraDependentCommon;
}
