/*
 * Changes, reads and tears down a sound group under the owning system's lock, because mixing reads
 * the volume under that lock.
 */
#include "platform/audio/SoundGroup.h"

#include "platform/audio/Sound.h"
#include "platform/audio/System.h"

#include <algorithm>
#include <cmath>

namespace plat::audio
{

Result SoundGroup::SetVolume(float volume)
{
    if (!std::isfinite(volume))
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Owner->Lock);
    // Negative volumes become 0, while values above 1 are kept and amplify.
    Volume = std::max(0.0f, volume);
    return Result::Ok;
}

Result SoundGroup::GetVolume(float* volume) const
{
    if (!volume)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Owner->Lock);
    *volume = Volume;
    return Result::Ok;
}

Result SoundGroup::Release()
{
    System* owner = Owner;
    std::lock_guard<std::mutex> guard(owner->Lock);
    // Sounds and sub-sounds drop their pointers before the delete, since MixVoice would otherwise
    // follow Snd->Group into freed memory.
    for (Sound* s : owner->Sounds)
    {
        if (s->Group == this)
            s->Group = nullptr;
        for (Sound* sub : s->SubSounds)
        {
            if (sub->Group == this)
                sub->Group = nullptr;
        }
    }
    auto& list = owner->SoundGroups;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    delete this;
    return Result::Ok;
}

} // namespace plat::audio
