#pragma once
#include <cstddef>
#include <cstdint>

class CGameData;
class CMenuControl;

// Each kind of composed reward body has a buffer of its own of this size.
constexpr size_t REWARD_BODY_SIZE = 512;

// The front end's reward boxes: opens the box of the first pending reward
// of the race session, in the fixed order card, online rank, car, livery,
// arcade track, secondary objectives, group, career end, bonus races; marks
// it shown and plays its sound. A pending value that names nothing the
// catalogue (or the sprite set) has is cleared without a box and the next
// one is tried. True when a box opened; nothing opens without a box page.
bool ShowPendingReward(CMenuControl* control, CGameData& data);

// Pays the secondary-objective bonus: the money text becomes the previous
// money text, the profile's money grows (held within the int32 range), the
// career event page's count-up starts and the money text shows the new sum.
void PaySecondaryReward(CMenuControl* control, CGameData& data, int32_t bonus);
