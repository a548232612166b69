// What the camera does for the settings operations: the settings backup as object 0, card
// formats, the PROM address and data texts, and the power-off and shut-down writes that end
// the session.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "camsim/device.h"

namespace camsim {

namespace {
constexpr uint16_t kBackupFormat = 0x5000;
constexpr uint16_t kOperation = 0xD17F;
constexpr uint16_t kMediaStatus = 0xD211;
constexpr uint16_t kPower = 0xD17B;
constexpr uint16_t kShutDown = 0xD217;
constexpr uint16_t kPromAddress = 0xD1B0;
constexpr uint16_t kPromData = 0xD1B1;
constexpr uint16_t kLimiterPos = 0xD225, kLimiterIndicator = 0xD226;
constexpr size_t kPromSize = 4096;

// The comma-separated numbers of a PROM text (automatic base), at most `limit`.
std::vector<unsigned long> numbers(const std::string& text, size_t limit) {
    // Base 0 reads "0x10,8,010" as 16, 8 and 8. Parsing stops at the first thing that is not a
    // number, so "1,,2" gives only 1.
    std::vector<unsigned long> out;
    const char* p = text.c_str();
    while (*p && out.size() < limit) {
        char* end = nullptr;
        unsigned long v = std::strtoul(p, &end, 0);
        if (end == p) break;
        out.push_back(v);
        p = *end == ',' ? end + 1 : end;
    }
    return out;
}
}  // namespace

std::optional<Outcome> Device::settingsOperationLocked(const Container& cmd, const std::vector<uint8_t>* dataIn) {
    // The function touches backup_ and backupSize_ without taking mu_, which backup and setBackup
    // do take, so the caller must hold it. An empty result means the operation was not handled
    // here and nothing was changed.
    const bool objectZero = !cmd.params.empty() && cmd.params[0] == 0;
    if (cmd.code == ptp::GetObjectInfo && objectZero) {
        Object o;
        o.format = kBackupFormat;
        o.storage = storages_.empty() ? 0 : storages_.front().id;
        o.name = "BACKUP.DAT";
        Outcome out = answer(cmd, ptp::OK);
        out.data = encodeObjectInfo(o, backup_.size());
        return out;
    }
    if (cmd.code == ptp::GetObject && objectZero) {
        Outcome out = answer(cmd, ptp::OK);
        out.data = backup_;
        return out;
    }
    // The format sits at bytes 4 and 5, low byte first (00 50 is 0x5000), and the size at bytes 8
    // to 11, hence the minimum of 12.
    if (cmd.code == ptp::SendObjectInfo && dataIn && dataIn->size() >= 12 && uint16_t((*dataIn)[4] | ((*dataIn)[5] << 8)) == kBackupFormat) {
        backupSize_ = getLE32(dataIn->data() + 8);
        return answer(cmd, ptp::OK, {0, 0, 0});
    }
    // A SendObject belongs to the backup only while a size is pending from the SendObjectInfo
    // before it.
    if (cmd.code == ptp::SendObject && backupSize_) {
        if (!dataIn) return answer(cmd, ptp::IncompleteTransfer);
        const bool whole = *backupSize_ == dataIn->size();
        // The pending size is used up even on a mismatch, so a new SendObjectInfo is needed, and
        // the old backup stays. A command without data returned earlier and keeps the size.
        backupSize_.reset();
        if (!whole) return answer(cmd, ptp::IncompleteTransfer);
        backup_ = *dataIn;
        return answer(cmd, ptp::OK);
    }
    return std::nullopt;
}

// Runs once the new value is stored, because the branches read it back from the properties. It
// takes no lock itself.
void Device::afterPropertyWriteLocked(uint16_t code) {
    followFocusModeLocked(code);
    followCustomWBLocked(code);
    auto prop = [&](uint16_t c) -> Property* {
        auto it = props_.find(c);
        return it == props_.end() ? nullptr : &it->second;
    };
    if (code == kOperation) {
        // A format of slot 1 (2) or slot 2 (6) leaves the slot's card ready.
        const int64_t op = intLocked(kOperation, 0);
        setupOperationLocked(op);
        if (op != 2 && op != 6) return;
        const int shift = op == 2 ? 0 : 8;
        int64_t status = intLocked(kMediaStatus, 0);
        // Replaces one status byte and keeps the other: for op 6 the shift is 8, so 0x0202 becomes
        // 0x0102; for op 2 it becomes 0x0201.
        status = (status & ~(int64_t(0xFF) << shift)) | (int64_t(1) << shift);
        setIntLocked(kMediaStatus, status, true);
        return;
    }
    if (code == kPower || code == kShutDown) {
        // Only the value 1 ends the session; other values are just stored.
        if (intLocked(code, 0) != 1) return;
        // The camera goes away: its session with it.
        session_ = false;
        liveView_ = false;
        bulb_ = false;
        pendingSend_.reset();
        firmwareSize_.reset();
        backupSize_.reset();
        return;
    }
    if (code == kLimiterPos) {
        // "limit,mode,": limit 1 sets A, 2 sets B to the current focus position of the
        // indicator "current,near,far,A,B,status,".
        Property* pos = prop(kLimiterPos);
        Property* ind = prop(kLimiterIndicator);
        if (!pos || !ind) return;
        const std::vector<unsigned long> w = numbers(pos->curText, 2);
        std::vector<long> v;
        for (const char* p = ind->curText.c_str(); *p && v.size() < 6;) {
            char* end = nullptr;
            const long n = std::strtol(p, &end, 10);
            if (end == p) break;
            v.push_back(n);
            p = *end == ',' ? end + 1 : end;
        }
        // Needs a limit of 1 or 2 and all six indicator fields, otherwise the indicator stays as
        // it was.
        if (w.empty() || (w[0] != 1 && w[0] != 2) || v.size() < 6) return;
        // With "2,0," written and the indicator at "500,0,900,0,0,1,", v[4] takes 500 and the text
        // becomes "500,0,900,0,500,1,".
        v[w[0] == 1 ? 3 : 4] = v[0];
        std::string text;
        for (long n : v) text += std::to_string(n) + ",";
        ind->curText = text;
        pushChangeLocked(kLimiterIndicator, 0);
        return;
    }
    // Filled on the first write that gets this far. Byte i is i * 7 + 1 modulo 256: 1, 8, 15, and
    // 4 at i = 37. prom builds the same pattern, so the two must change together.
    if (prom_.empty()) {
        prom_.resize(kPromSize);
        for (size_t i = 0; i < prom_.size(); ++i) prom_[i] = uint8_t(i * 7 + 1);
    }
    if (code == kPromAddress) {
        Property* a = prop(kPromAddress);
        Property* d = prop(kPromData);
        if (!a || !d) return;
        std::vector<unsigned long> n = numbers(a->curText, 2);
        // The address is compared with the size before the subtraction, which is unsigned and
        // would wrap. Address 4090 with count 8 is refused because only 6 bytes remain.
        if (n.size() < 2 || n[1] > 32 || n[0] > prom_.size() || prom_.size() - n[0] < n[1]) return;
        char field[32];
        // On an untouched PROM, "0x10,2" yields "0x00000010,0x02,0x71,0x78,": the address, the
        // count, then the bytes at 16 and 17.
        std::snprintf(field, sizeof field, "0x%08lx,0x%02lx,", n[0], n[1]);
        std::string text = field;
        for (unsigned long i = 0; i < n[1]; ++i) {
            std::snprintf(field, sizeof field, "0x%02x,", prom_[n[0] + i]);
            text += field;
        }
        d->curText = text;
        return;
    }
    if (code == kPromData) {
        Property* d = prop(kPromData);
        if (!d) return;
        // At most 34 numbers: address, count and 32 bytes. Fewer bytes than the count reject the
        // whole write, while extra ones are ignored.
        std::vector<unsigned long> n = numbers(d->curText, 2 + 32);
        if (n.size() < 2 || n[1] > 32 || n.size() - 2 < n[1] || n[0] > prom_.size() || prom_.size() - n[0] < n[1])
            return;
        // Keeps the low eight bits of each number, so 0x1FF is stored as 0xFF.
        for (unsigned long i = 0; i < n[1]; ++i) prom_[n[0] + i] = uint8_t(n[2 + i]);
    }
}

std::vector<uint8_t> Device::backup() const { Lock l(mu_); return backup_; }
void Device::setBackup(const std::vector<uint8_t>& bytes) { Lock l(mu_); backup_ = bytes; }
std::vector<uint8_t> Device::prom() const {
    Lock l(mu_);
    // A const method cannot fill prom_, so before the first fill it returns a fresh copy of the
    // start pattern.
    if (!prom_.empty()) return prom_;
    std::vector<uint8_t> fresh(kPromSize);
    for (size_t i = 0; i < fresh.size(); ++i) fresh[i] = uint8_t(i * 7 + 1);
    return fresh;
}

}  // namespace camsim
