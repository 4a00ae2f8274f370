#pragma once
#include "platform/audio/AudioTypes.h"

namespace plat::audio
{

class System;

// A positional reverb zone: full strength within its minimum distance of
// the listener, fading to nothing at its maximum. Where zones do not
// reach, the ambient reverb holds.
class Reverb
{
public:
    Reverb(const Reverb&) = delete;
    Reverb& operator=(const Reverb&) = delete;

    Result SetProperties(const ReverbProperties* properties);
    Result GetProperties(ReverbProperties* properties) const;
    Result Set3DAttributes(const Vector* position, float minDistance, float maxDistance);
    Result Get3DAttributes(Vector* position, float* minDistance, float* maxDistance) const;
    Result SetActive(bool active);
    Result GetActive(bool* active) const;
    Result Release();

private:
    friend class System;
    explicit Reverb(System* owner) : Owner(owner) {}

    System* Owner;
    ReverbProperties Properties;
    Vector Position;
    float MinDistance = 0.0f;
    float MaxDistance = 0.0f;
    bool Active = true;
};

} // namespace plat::audio
