// Follows the peaks of the 88 key values from block to block.
#pragma once

#include "analysis/Mountain.h"

#include <cstdint>

/// One record per key for the mountain whose top stands there; records follow
/// their mountain by one key per block. Main thread only; no allocation after
/// construction.
class MountainTracker
{
public:
    // The statistics of the last block saturate at the 32-bit range; a NaN
    // height counts in them as 0.
    std::int32_t stat0; ///< weight of the records matched below count
    std::int32_t stat1; ///< downward moves and sustained records
    std::int32_t stat2; ///< upward moves, new highs of young records, high-key records
    std::int32_t stat3; ///< records matched after returning to their start key
    /// Closing key of the last mountain more than 4 keys wide, higher than 0.2
    /// and closed at or below key 50; 0 if none.
    std::uint32_t count;
    /// 88 records, by key; owned.
    Mountain* mountains;
    /// The values given to the last update.
    float previous[88];

    MountainTracker();
    ~MountainTracker();
    MountainTracker(const MountainTracker&) = delete;
    MountainTracker& operator=(const MountainTracker&) = delete;

    /// One block's 88 values, key 0 first. Null values change nothing.
    void update(bool detect, bool prune, const float* values);
    /// The end-of-block pass; update calls it when prune is set.
    void postProcess();
    /// previous all 0 and every record inactive.
    void reset();
    /// The four statistics 0 and every record unseen.
    void clearFrame();
};
