#pragma once
#include <cstdint>

#include "platform/audio/AudioTypes.h"

namespace plat::audio
{

class System;
class Sound;
class ChannelGroup;

// A handle to one of the system's voices, copied by value. Once the voice
// stops (its sound ended, it was stopped, or its sound was released) the
// handle goes stale: every call then answers InvalidHandle and changes
// nothing, so a holder can never steer a voice that now plays something else.
class Channel
{
public:
    Channel() = default;

    bool IsValid() const;
    explicit operator bool() const { return IsValid(); }
    bool operator==(const Channel& other) const = default;

    Result Stop();
    Result IsPlaying(bool* playing) const;
    Result SetPaused(bool paused);
    Result GetPaused(bool* paused) const;
    Result SetVolume(float volume);
    Result GetVolume(float* volume) const;
    Result SetFrequency(float frequency);
    Result GetFrequency(float* frequency) const;
    Result SetPan(float pan); // 2D only: -1 left to 1 right
    Result Set3DAttributes(const Vector* position, const Vector* velocity);
    Result Get3DAttributes(Vector* position, Vector* velocity) const;
    Result Set3DMinMaxDistance(float minDistance, float maxDistance);
    // 0 clear to 1 fully blocked, for the direct sound and its reverb send.
    Result Set3DOcclusion(float direct, float reverb);
    Result Get3DOcclusion(float* direct, float* reverb) const;
    Result SetLoopCount(int32_t count);
    Result SetChannelGroup(ChannelGroup* group);
    Result GetCurrentSound(Sound** sound) const;
    Result GetPosition(uint32_t* frame) const;

private:
    friend class System;
    Channel(System* owner, uint32_t index, uint32_t generation)
        : Owner(owner), Index(index), Generation(generation)
    {
    }

    System* Owner = nullptr;
    uint32_t Index = 0;
    uint32_t Generation = 0;
};

} // namespace plat::audio
