#pragma once
// The camera object over the fake session bundle on a clock that only the waits move, with a
// session opened on a model class of the test's choosing.
#include "camera_over_fake.h"
#include "step_clock.h"

class CameraOnStepClock : public CameraOverFake {
protected:
    void SetUp() override {
        CameraOverFake::SetUp();
        CKVCamera::SetClock(&clock);
    }
    void openModel(const kvmodel::ModelClass& model, const char* product = "ZRM9A", const char* firmware = "1.00") {
        useModel(model);
        start();
        open(product, firmware);
    }

    StepClock clock;
};
