#pragma once
#include <cstdint>
#include <vector>

#include "platform/audio/AudioTypes.h"
#include "platform/audio/SampleData.h"

namespace plat::audio
{

class System;
class SoundGroup;

// A sound made by System::CreateSound: a single sample, or a bank whose
// samples are its sub-sounds in file order. Sub-sounds belong to their bank:
// releasing the bank releases them, releasing a sub-sound alone does nothing.
// Every call locks the owning system, so loader threads may set up sounds
// while the mixer plays others.
class Sound
{
public:
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    Result GetNumSubSounds(int32_t* count) const;
    Result GetSubSound(int32_t index, Sound** out);
    // Frequency in Hz, volume 0..1, pan -1..1, priority.
    Result GetDefaults(float* frequency, float* volume, float* pan, int32_t* priority) const;
    Result SetMode(uint32_t mode);
    Result GetMode(uint32_t* mode) const;
    // Extra passes when the mode loops: 0 plays once, -1 for ever.
    Result SetLoopCount(int32_t count);
    Result GetLoopCount(int32_t* count) const;
    Result Set3DMinMaxDistance(float minDistance, float maxDistance);
    Result Get3DMinMaxDistance(float* minDistance, float* maxDistance) const;
    Result SetSoundGroup(SoundGroup* group);
    Result GetSoundGroup(SoundGroup** group) const;
    Result GetLength(uint32_t* frames) const;
    Result GetChannelCount(uint32_t* channels) const;
    Result Release();

private:
    friend class System;
    friend class SoundGroup;
    explicit Sound(System* owner) : Owner(owner) {}
    ~Sound();

    System* Owner;
    Sound* Parent = nullptr;       // the bank of a sub-sound
    std::vector<Sound*> SubSounds; // owned
    SampleData Data;               // empty for a bank
    uint32_t Mode = MODE_DEFAULT;
    int32_t LoopCount = -1;
    float MinDistance = 1.0f;
    float MaxDistance = 10000.0f;
    SoundGroup* Group = nullptr;
};

} // namespace plat::audio
