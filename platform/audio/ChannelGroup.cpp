/*
 * Keeps a volume for a set of voices and can stop or disband them. Membership is stored in the
 * voices, so Stop and Release scan them all under the system's lock.
 */
#include "platform/audio/ChannelGroup.h"

#include "platform/audio/System.h"

#include <algorithm>
#include <cmath>

namespace plat::audio
{

Result ChannelGroup::SetVolume(float volume)
{
    if (!std::isfinite(volume))
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Owner->Lock);
    Volume = std::max(0.0f, volume);
    return Result::Ok;
}

Result ChannelGroup::GetVolume(float* volume) const
{
    if (!volume)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Owner->Lock);
    *volume = Volume;
    return Result::Ok;
}

Result ChannelGroup::Stop()
{
    std::lock_guard<std::mutex> guard(Owner->Lock);
    // Calls StopVoice directly because the lock is already held; Channel::Stop would lock it
    // again.
    for (System::SVoice& v : Owner->Voices)
    {
        if (v.Playing && v.Group == this)
            Owner->StopVoice(v);
    }
    return Result::Ok;
}

Result ChannelGroup::Release()
{
    System* owner = Owner;
    std::lock_guard<std::mutex> guard(owner->Lock);
    // Voices let go of the group before it is deleted; they are not stopped.
    for (System::SVoice& v : owner->Voices)
    {
        if (v.Group == this)
            v.Group = nullptr;
    }
    auto& list = owner->ChannelGroups;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    delete this;
    return Result::Ok;
}

} // namespace plat::audio
