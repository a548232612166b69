#pragma once
// A controller that calls its view back with every code it is given, and answers what the
// view answered.
#include <cstdint>

#include "kvcontrollers/KVTBase.h"

class Caller : public KVTBase {
public:
    Caller() : KVTBase(KVT_KIND_SHOOTING_SETTINGS) {}
    void NotifyEvent(uint64_t code, uint64_t) override { CallBack(code); }
    void EnableControl() override {}
    void DisableControl() override {}
    void HideControl() override {}
    int64_t call(uint64_t code) { return CallBack(code); }
};
