// One peak record of the tracker: a mountain of key values whose top stands on one key.
#pragma once

#include <cstdint>

struct Mountain {
    float value;           ///< height of the top at the last match
    float max;             ///< highest height since creation
    std::uint32_t age;     ///< matches since creation; 0 when created
    std::uint8_t key;      ///< key of the top at the last match
    std::uint8_t startKey; ///< key of the top at creation
    std::uint8_t width;    ///< width in keys at the last match
    bool seen;             ///< created or matched in the current block
    bool active;           ///< live; the other fields mean something only while set
    bool moved;            ///< once moved back onto its start key
};
