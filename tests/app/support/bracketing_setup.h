#pragma once
// The bracketing the runs over the whole road shoot: an exposure series of three (1/3 EV, the
// centre first), each step a focus series of three between end points set by slider.
#include <gtest/gtest.h>

#include "camsim/device.h"
#include "kvcontrollers/KVTCtrlSequentialShooting.h"

// The camera those runs start from: AF-C, aperture-priority AE, a bias of +2/3 EV and
// dynamic range auto.
inline void setBracketingCamera(camsim::Device& dev) {
    ASSERT_TRUE(dev.setPropertyInt(0x500A, 32770, true));
    ASSERT_TRUE(dev.setPropertyInt(0x5010, 67, true));
    ASSERT_TRUE(dev.setPropertyInt(0xD007, 65535, true));
    ASSERT_TRUE(dev.setPropertyInt(0x500E, 3, true));
}

inline void setUpBracketing(KVTCtrlSequentialShooting* seq) {
    seq->SetTimeLapseOn(false);
    seq->SetExposureBKTOn(true);
    seq->SetExposureBKTShootOrder(0);
    seq->SetExposureBKTShootStep(0);
    seq->SetExposureBKTShootCnt(3);
    seq->SetFocusBKTOn(true, false);
    ASSERT_TRUE(seq->HasFocusBKTRange());
    // The lens's record spans 170 to 1050: sliders 1024 and 3072 are 390 and 830, and the series
    // runs a step (10) beyond each.
    seq->SetFocusBKTEndPoint(1, 1024);
    seq->SetFocusBKTEndPoint(2, 3072);
    ASSERT_EQ(seq->SetFocusBKTShootCnt(3), 3);
}
