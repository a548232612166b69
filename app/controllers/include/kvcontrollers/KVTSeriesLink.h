#pragma once
// What the series need of the camera-controls controller: the running sequence it releases
// through, and the end of its shooting state. The camera-controls controller installs the two
// calls; until it does, a registration or an end of shooting goes nowhere.
#include <functional>

class KVTController;

struct KVTSeriesLink {
    std::function<void(KVTController*)> setRunningSequence;
    std::function<void(bool cancel)> endShooting;
};

// Replaces the installed calls (an empty link removes them).
void KVTSetSeriesLink(KVTSeriesLink link);
void KVTSeriesSetRunningSequence(KVTController* controller);
void KVTSeriesEndShooting(bool cancel);
