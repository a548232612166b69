/*
 * Maps names to status members of KVCAMERA_CONDITION so that a poll can loop over names instead of
 * spelling out members. polledNames() hands out one shared table whose entries hold a byte offset,
 * and statusOf() adds that offset to the address of whatever record the caller passes. The table
 * is therefore tied to the record's layout but to no particular record, and nothing in it changes
 * after it is built. Several names may lead to one member, so a change of status can show under
 * more than one name.
 */
#pragma once
// The 77 names of the camera-condition record (the base condition's and every property
// group's) with the status member that answers for each, for polls over the whole chain.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "kvcamera/KVCameraCondition.h"

// Holds an offset and not a pointer, so one entry serves every record: a poll can read the same
// name from a record taken before and one taken after and compare the two.
struct PolledName {
    // Points at a string literal from the table, so it needs no freeing and stays valid for the
    // whole run.
    const char* name;
    size_t status;  // offset of the status member in KVCAMERA_CONDITION
};

// The member is pasted into offsetof, so it may be an array element with a constant index, such as
// lCustomWBModeStatus[2]. A misspelt member fails to compile, but a misspelt name does not. The
// macro is undefined after the table to keep it out of the including files.
#define KV_STATUS(name, member) {name, offsetof(KVCAMERA_CONDITION, member)}
// The table is built on the first call, and the language makes that first call safe from several
// threads. Being inline, the function shares one table among all the sources that include it.
inline const std::vector<PolledName>& polledNames() {
    static const std::vector<PolledName> names = {
        KV_STATUS("Aperture", lApertureStatus),
        KV_STATUS("ShutterSpeed", lShutterSpeedStatus),
        KV_STATUS("BulbShoot", lShutterSpeedStatus),
        KV_STATUS("Sensitivity", lSensitivityStatus),
        KV_STATUS("ExposureBias", lExposureBiasStatus),
        KV_STATUS("WBMode", lWBModeStatus),
        KV_STATUS("WBColorTemp", lWBColorTempStatus),
        KV_STATUS("ImageQuality", lImageQualityStatus),
        KV_STATUS("Battery", lBatteryStatus),
        KV_STATUS("Battery2", lBatteryStatus),
        KV_STATUS("BatteryGrip", lBatteryStatus),
        KV_STATUS("BatteryGrip2", lBatteryStatus),
        KV_STATUS("FocusArea", lFocusAreaStatus[1]),
        KV_STATUS("ImageSize", lImageSizeStatus),
        KV_STATUS("DynamicRange", lDynamicRangeStatus),
        KV_STATUS("AEMode", lAEModeStatus),
        KV_STATUS("AFMode", lAFModeStatus[1]),
        KV_STATUS("MeteringMode", lMeteringModeStatus),
        KV_STATUS("FocusMode", lFocusModeStatus),
        KV_STATUS("MediaCapacity", lMediaCapacityStatus),
        KV_STATUS("MediaStatus", lMediaStatusStatus),
        KV_STATUS("MediaRecord", lMediaRecordStatus),
        KV_STATUS("WBTune", lWBTuneStatus),
        KV_STATUS("LiveViewImageSize", lLiveViewImageSizeStatus),
        KV_STATUS("Tessiva", lTessivaStatus),
        KV_STATUS("BlackImageTone", lBlackImageToneStatus),
        KV_STATUS("WideDynamicRange", lWideDynamicRangeStatus),
        KV_STATUS("GrainEffect", lGrainEffectStatus),
        KV_STATUS("Shadowing", lShadowingStatus),
        KV_STATUS("SmoothSkinEffect", lSmoothSkinEffectStatus),
        KV_STATUS("HighLightTone", lHighLightToneStatus),
        KV_STATUS("ShadowTone", lShadowToneStatus),
        KV_STATUS("Color", lColorStatus),
        KV_STATUS("Sharpness", lSharpnessStatus),
        KV_STATUS("NoiseReducation", lNoiseReducationStatus),
        KV_STATUS("LongExposureNR", lLongExposureNRStatus),
        KV_STATUS("ColorSpace", lColorSpaceStatus),
        KV_STATUS("LensISSwitch", lLensISSwitchStatus),
        KV_STATUS("ISMode", lISModeStatus),
        KV_STATUS("SportsFinderMode", lCropModeStatus),
        KV_STATUS("CropMode", lCropModeStatus),
        KV_STATUS("NumberFocusPoint", lNumberFocusPointStatus),
        KV_STATUS("FaceEyeDetectionSetting", lFaceEyeDetectionStatus),
        KV_STATUS("FaceDetectionSetting", lFaceDetectionStatus),
        KV_STATUS("DateTimeDispFormat", lDateTimeDispFormatStatus),
        KV_STATUS("DispMMode", lDispMModeStatus),
        KV_STATUS("FrameGuideMode", lFrameGuideModeStatus),
        KV_STATUS("FrameGuideGridInfo", lFrameGuideGridInfoStatus),
        KV_STATUS("FunctionLock", lFunctionLockStatus),
        KV_STATUS("FunctionCategoryLock1", lFunctionCategoryLockStatus),
        KV_STATUS("FunctionCategoryLock2", lFunctionCategoryLockStatus),
        KV_STATUS("ReleaseStatus", lReleaseStatusStatus),
        KV_STATUS("FocusPos", lFocusPosStatus),
        KV_STATUS("InterlockAEAFArea", lInterlockAEAFAreaStatus),
        KV_STATUS("Copyright", lCopyrightStatus),
        KV_STATUS("UserComment", lUserCommentStatus),
        KV_STATUS("PreAFMode", lPreAFModeStatus),
        KV_STATUS("FoldernameSuffix", lFolderNameStatus),
        KV_STATUS("sRGBFilenamePrefix", lSRGBPrefixStatus),
        KV_STATUS("AdobeRGBFilenamePrefix", lAdobeRGBPrefixStatus),
        KV_STATUS("CropAreaFrameInfo", lCropAreaFrameInfoStatus),
        KV_STATUS("CustomWBMode1", lCustomWBModeStatus[0]),
        KV_STATUS("CustomWBMode2", lCustomWBModeStatus[1]),
        KV_STATUS("CustomWBMode3", lCustomWBModeStatus[2]),
        KV_STATUS("CustomWBMode4", lCustomWBModeStatus[3]),
        KV_STATUS("CustomWBMode5", lCustomWBModeStatus[4]),
        KV_STATUS("FocusLimiterMode", lFocusLimiterModeStatus),
        KV_STATUS("FocusLimiter", lFocusLimiterRangeStatus),
        KV_STATUS("FocusScaleUnit", lFocusScaleUnitStatus),
        KV_STATUS("ClarityMode", lClarityModeStatus),
        KV_STATUS("BlueEffect", lBlueEffectStatus),
        KV_STATUS("ColorMonochrome", lColorMonochromeStatus),
        KV_STATUS("RAWCompression", lRAWCompressionStatus),
        KV_STATUS("PerformanceSettings", lPerformanceSettingsStatus),
        KV_STATUS("CommandDialStatus", lCommandDialStatusStatus),
        KV_STATUS("DriveMode", lDriveModeStatus),
        KV_STATUS("Mode", lModeStatus),
    };
    // The reference stays good until the program ends, so callers may keep pointers to entries.
    return names;
}
#undef KV_STATUS

// The entry must come from polledNames() or carry the offset of an eight-byte status member, since
// nothing here checks it. Battery and BatteryGrip2 carry the same offset and so read the same
// value from one record.
inline int64_t statusOf(const KVCAMERA_CONDITION& c, const PolledName& n) {
    int64_t s;
    // The cast to char makes the offset count in bytes; added to a KVCAMERA_CONDITION pointer it
    // would count whole records. The copy takes eight bytes, so a narrower member would bring its
    // neighbour's bytes along.
    std::memcpy(&s, reinterpret_cast<const char*>(&c) + n.status, sizeof s);
    return s;
}
