#pragma once
// The image-information section: the two copyright texts and the comment the camera writes into
// every image, and the copies the session keeps for the images it names.
#include <mutex>
#include <optional>
#include <string>

#include "kvcontrollers/KVTController.h"

class KVTCtrlImageInfomation : public KVTController {
public:
    // The longest text each half of the copyright record holds.
    static constexpr size_t kCopyrightTextMax = 255;

    KVTCtrlImageInfomation();

    void NotifyEvent(uint64_t code, uint64_t param) override;
    void EnableControl() override;
    void DisableControl() override;
    bool IsAvailable(long priorityMode, const QSDK_DeviceInformation& info) override;
    void RestoreProperty() override;
    void GetReferenceCameraPropKeys(DeviceKeyMap&) override {}

    std::string GetCopyright1();
    std::string GetCopyright2();
    void SetCopyright1(const std::string& text);
    void SetCopyright2(const std::string& text);
    std::string GetUserComment();
    void SetUserComment(const std::string& text);
    void SetImageInfomation();

    // The texts last loaded from the session.
    std::string GetSessionCopyright1();
    std::string GetSessionCopyright2();
    std::string GetSessionComment();

private:
    void LoadTexts();
    // Nothing when the camera's copyright cannot be read.
    std::optional<std::string> CopyrightHalf(bool second);
    void WriteCopyright(const std::string& text, bool second);
    void Write(DevicePropMap& request, const char* name);

    std::mutex m_csTexts;
    std::string m_Copyright1, m_Copyright2, m_Comment;
};

// The longest prefix of text of at most max bytes that does not split a UTF-8 character.
std::string KVTCutText(const std::string& text, size_t max);
