#pragma once
#include <string>

#include "platform/audio/AudioTypes.h"

namespace plat::audio
{

class System;

// A named set of channels with one volume (the music's, for instance).
class ChannelGroup
{
public:
    ChannelGroup(const ChannelGroup&) = delete;
    ChannelGroup& operator=(const ChannelGroup&) = delete;

    Result SetVolume(float volume);
    Result GetVolume(float* volume) const;
    Result Stop(); // stops every channel in the group
    Result Release();
    const std::string& GetName() const { return Name; }

private:
    friend class System;
    ChannelGroup(System* owner, const char* name) : Owner(owner), Name(name ? name : "") {}

    System* Owner;
    std::string Name;
    float Volume = 1.0f;
};

} // namespace plat::audio
