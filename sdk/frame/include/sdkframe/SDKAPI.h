#pragma once
// One SDK instance per served camera, its registry, and the five executors that run every
// call: bind, lock, pre-step, check, work, catch, record, result.
#include <cstdint>
#include <vector>

#include "sdkframe/CommonAPI.h"
#include "sdkframe/PTPCommand.h"
#include "sdkframe/SDKAPILayout.h"

class CToolCriticalSection;

// Clears the camera's error status before a call, so a status read after a failure belongs
// to that call.
class CCameraCommandApiPreProcess : public CCommand {
public:
    static constexpr uint16_t PROP_PTP_ERROR = 0xD21C;
    static constexpr int API_CLOSE = 0x1022;
    static constexpr int API_READ_IMAGE_INFO = 0x3101;
    static constexpr int API_READ_IMAGE = 0x3102;

    CCameraCommandApiPreProcess() : CCommand(0, nullptr) {}
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
};

class CSDKAPI;
struct CInstanceData {
    char** hCamera;
    CSDKAPI* pInstance;
    // False for an instance the dispatcher handed in: only its owner frees it.
    bool bOwned = true;
};

class CSDKAPI {
public:
    CSDKAPI() = default;
    virtual ~CSDKAPI();
    CSDKAPI(const CSDKAPI&) = delete;
    CSDKAPI& operator=(const CSDKAPI&) = delete;

    static CSDKAPI* InitInstance();
    static bool CreateInstance(long n);
    // Deletes the instances the bundle made and empties the registry.
    static void ExitInstance();
    static void AttachHandle(char** hCamera, CSDKAPI* instance);
    static void DetachHandle(CSDKAPI* instance);
    static void InitFromQSDK(char** hCamera, CSDKAPI* instance);
    static void ExitFromQSDK(char** hCamera, CSDKAPI* instance);
    static CSDKAPI* GetInstance(char** hCamera, bool bFirst);
    static CSDKAPI* GetInstanceOfIndex(int i);
    static int GetInstanceSize();

    void SetPlatformDependentPointer(CPlatformDependent* p);
    void SetErrorNumberObj(CGetErrorNumber* e);
    void SetCmdTimeout(long ms);
    bool IsInitialize();
    void DeleteMemberObj();
    // Set by the SDK start.
    void SetInstanceLock(CToolCriticalSection* lock) { m_pInstanceLock = lock; }
    void SetPreProcessCommand(CCameraCommandApiPreProcess* pre) { m_pPreProcess = pre; }
    void SetHostBundle(void* bundle) { m_pHostBundle = bundle; }

    int API_InitExit(CCommandInitExit& command);
    int API_CommandExec(CCommand& command);
    int API_SetParamFunc(CParamForSetFunc& param);
    int API_GetParamFunc(CParamForGetFunc& param);
    int API_GetParamCapsFunc(CParamForGetCapsFunc& param);
    NsSDK::SDKErr ApiPreProcess(int iApiCode, char** hCamera);

    CPTPCommand& PTPCommand() { return m_PTPCmd; }
    CPlatformDependent* GetPlatformDependent() const { return m_pPlatformDependent; }
    CGetErrorNumber* GetErrorNumberObj() const { return m_pGetErrorNumberObj; }
    CToolCriticalSection* GetInstanceLock() const { return m_pInstanceLock; }
    CCameraCommandApiPreProcess* GetPreProcessCommand() const { return m_pPreProcess; }
    void* GetHostBundle() const { return m_pHostBundle; }

    static bool st_bPTPInitialized;
    static void CheckLayout();

private:
    template <class Check, class Work, class Result>
    int Execute(CCommonAPI& object, bool copyTimeout, Check check, Work work, Result result);

    CPTPCommand m_PTPCmd;
    void* m_pHostBundle = nullptr;
    CPlatformDependent* m_pPlatformDependent = nullptr;
    CGetErrorNumber* m_pGetErrorNumberObj = nullptr;
    CToolCriticalSection* m_pInstanceLock = nullptr;
    CCameraCommandApiPreProcess* m_pPreProcess = nullptr;

    static std::vector<CInstanceData> st_InstanceData;
};
