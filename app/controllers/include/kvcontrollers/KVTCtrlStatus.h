/*
 * Supplies card, battery and priority readings as plain numbers and text through three controllers
 * that each derive directly from KVTController and declare no state in common. The card and
 * battery controllers each keep a property map of their own, with private request and lookup
 * methods beside it. The priority controller declares no data member and, besides reading the
 * mode, has a setter for either side.
 */
#pragma once
// The read-only status controllers of the main window: memory cards, battery, priority mode.
#include <string>

#include "kvcontrollers/KVTController.h"

class KVTCtrlMediaInfo : public KVTController {
public:
    KVTCtrlMediaInfo();
    void NotifyEvent(uint64_t code, uint64_t param) override;
    void GetReferenceCameraPropKeys(DeviceKeyMap& pollList) override;

    long GetMediaCapacity1();
    long GetMediaCapacity2();
    long GetMediaStatus1();
    long GetMediaStatus2();
    std::string GetMediaCapacity1String();
    std::string GetMediaCapacity2String();
    long GetMediaRecord();
    long GetImageQuality();
    bool CheckMediaRecordStatus(long record, long status);

private:
    void RequestCardValues();
    long OwnLong(const char* name);
    // The first long of the slot's capacity or status record; -1 when not valid.
    long Capacity(int slot);
    long Status(int slot);

    // Private to this class, so outside code reaches the card values through the public getters
    // and not through the map.
    DevicePropMap m_MediaValues;
};

class KVTCtrlBattery : public KVTController {
public:
    KVTCtrlBattery();
    void NotifyEvent(uint64_t code, uint64_t param) override;
    void GetReferenceCameraPropKeys(DeviceKeyMap& pollList) override;

    long GetBattery() { return OwnLong("Battery", false); }
    long GetBodyBatteryRatio() { return OwnLong("BodyBatteryRatio", false); }
    long GetBattery2() { return OwnLong("Battery2", false); }
    long GetBodyBattery2Ratio() { return OwnLong("BodyBattery2Ratio", false); }
    long GetGripBatteryRatio() { return OwnLong("GripBatteryRatio", false); }
    long GetGripBattery2Ratio() { return OwnLong("GripBattery2Ratio", false); }
    long GetBatteryGrip() { return OwnLong("BatteryGrip", true); }
    long GetBatteryGrip2() { return OwnLong("BatteryGrip2", true); }
    long GetBatteryDisplayType();
    void UpdateBatteryValues();

private:
    void RequestBatteryValues();
    // Of the inline getters above, only GetBatteryGrip and GetBatteryGrip2 pass true for the flag;
    // the charge and ratio getters pass false, so a -1 must stay distinct from 0 there.
    long OwnLong(const char* name, bool minusOneIsZero);

    DevicePropMap m_BatteryValues;
};

class KVTCtrlPriority : public KVTController {
public:
    KVTCtrlPriority();
    void NotifyEvent(uint64_t code, uint64_t param) override;
    long GetPriorityMode();
    long SetPCPriority();
    long SetCameraPriority();
};
