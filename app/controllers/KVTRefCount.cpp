/*
 * Drops one reference atomically, returning true only for the last one; a count already at zero is
 * logged and left unchanged.
 */
#include "kvcontrollers/KVTRefCount.h"

#include "kvos/korvlr_util.h"

bool KVTDropReference(std::atomic<int32_t>& count, const char* owner, int32_t id) {
    int32_t seen = count.load();
    do {
        if (seen <= 0) {
            debugmsg("%s::Release without a reference (%d, count %d)", owner, id, seen);
            return false;
        }
    } while (!count.compare_exchange_weak(seen, seen - 1));
    return seen == 1;
}
