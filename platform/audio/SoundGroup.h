#pragma once
#include <string>

#include "platform/audio/AudioTypes.h"

namespace plat::audio
{

class System;

// A named set of sounds with one volume: every channel that plays one of
// its sounds follows it.
class SoundGroup
{
public:
    SoundGroup(const SoundGroup&) = delete;
    SoundGroup& operator=(const SoundGroup&) = delete;

    Result SetVolume(float volume);
    Result GetVolume(float* volume) const;
    Result Release();
    const std::string& GetName() const { return Name; }

private:
    friend class System;
    SoundGroup(System* owner, const char* name) : Owner(owner), Name(name ? name : "") {}

    System* Owner;
    std::string Name;
    float Volume = 1.0f;
};

} // namespace plat::audio
