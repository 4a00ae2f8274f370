/*
 * Carries each call on a channel handle through to the voice it names. Arguments are checked
 * first, so a bad one answers BadParameter even on a stale handle; then the owner's lock is taken,
 * the voice is looked up from the handle and the field is read or written before the lock is let
 * go. The mutex is not recursive, so code that already holds it must work on the voice directly
 * and not through a Channel.
 */
#include "platform/audio/Channel.h"

#include "platform/audio/Sound.h"
#include "platform/audio/System.h"

#include <cmath>

namespace plat::audio
{

// Each call finds the voice under the system's lock; a stale handle finds none.
#define ZV_WITH_VOICE(body)                                                                                  \
    if (!Owner)                                                                                              \
        return Result::InvalidHandle;                                                                        \
    std::lock_guard<std::mutex> guard(Owner->Lock);                                                          \
    auto* voice = Owner->FindVoice(*this);                                                                   \
    if (!voice)                                                                                              \
        return Result::InvalidHandle;                                                                        \
    body;                                                                                                    \
    return Result::Ok

// The answer holds only for the moment of the call, as the voice may stop once the lock is
// released. The other methods therefore look the voice up again themselves.
bool Channel::IsValid() const
{
    if (!Owner)
        return false;
    std::lock_guard<std::mutex> guard(Owner->Lock);
    return Owner->FindVoice(*this) != nullptr;
}

Result Channel::Stop()
{
    // The macro declares the guard and ends in a return, so it can stand only once in a body, as
    // its last statement.
    ZV_WITH_VOICE(Owner->StopVoice(*voice));
}

// The output is cleared before the lookup, so a stale handle leaves false along with
// InvalidHandle. A paused voice still counts as playing. A null pointer is allowed; the result
// code then tells the same.
Result Channel::IsPlaying(bool* playing) const
{
    if (playing)
        *playing = false;
    ZV_WITH_VOICE(if (playing)* playing = true);
}

Result Channel::SetPaused(bool paused)
{
    ZV_WITH_VOICE(voice->Paused = paused);
}

// Unlike IsPlaying, a stale handle leaves the output as it was, so the caller must check the
// result. The volume, frequency and position getters do the same.
Result Channel::GetPaused(bool* paused) const
{
    if (!paused)
        return Result::BadParameter;
    ZV_WITH_VOICE(*paused = voice->Paused);
}

// NaN and infinity are refused, negatives become 0 and there is no upper limit: -0.5 is stored as
// 0 and 3 as 3.
Result Channel::SetVolume(float volume)
{
    if (!std::isfinite(volume))
        return Result::BadParameter;
    ZV_WITH_VOICE(voice->Volume = volume < 0.0f ? 0.0f : volume);
}

Result Channel::GetVolume(float* volume) const
{
    if (!volume)
        return Result::BadParameter;
    ZV_WITH_VOICE(*volume = voice->Volume);
}

// Takes an absolute frequency, not a factor on the sound's own.
Result Channel::SetFrequency(float frequency)
{
    if (!std::isfinite(frequency))
        return Result::BadParameter;
    ZV_WITH_VOICE(voice->Frequency = frequency < 0.0f ? 0.0f : frequency);
}

Result Channel::GetFrequency(float* frequency) const
{
    if (!frequency)
        return Result::BadParameter;
    ZV_WITH_VOICE(*frequency = voice->Frequency);
}

// Out-of-range values are clamped, not refused: 1.5 becomes 1.
Result Channel::SetPan(float pan)
{
    if (!std::isfinite(pan))
        return Result::BadParameter;
    ZV_WITH_VOICE(voice->Pan = pan < -1.0f ? -1.0f : (pan > 1.0f ? 1.0f : pan));
}

// Both vectors are checked before either is stored, so a bad velocity leaves the position
// unchanged too. A null pointer keeps the voice's current value.
Result Channel::Set3DAttributes(const Vector* position, const Vector* velocity)
{
    if ((position &&
         !(std::isfinite(position->x) && std::isfinite(position->y) && std::isfinite(position->z))) ||
        (velocity &&
         !(std::isfinite(velocity->x) && std::isfinite(velocity->y) && std::isfinite(velocity->z))))
        return Result::BadParameter;
    ZV_WITH_VOICE(if (position) voice->Position3D = *position; if (velocity) voice->Velocity3D = *velocity);
}

Result Channel::Get3DAttributes(Vector* position, Vector* velocity) const
{
    ZV_WITH_VOICE(if (position)* position = voice->Position3D; if (velocity)* velocity = voice->Velocity3D);
}

// The maximum must lie strictly above the minimum, so the span between them is never zero; 5 and 5
// are refused.
Result Channel::Set3DMinMaxDistance(float minDistance, float maxDistance)
{
    if (!std::isfinite(minDistance) || !std::isfinite(maxDistance) || minDistance < 0.0f ||
        maxDistance <= minDistance)
        return Result::BadParameter;
    ZV_WITH_VOICE(voice->MinDistance = minDistance; voice->MaxDistance = maxDistance);
}

Result Channel::Set3DOcclusion(float direct, float reverb)
{
    if (!std::isfinite(direct) || !std::isfinite(reverb))
        return Result::BadParameter;
    ZV_WITH_VOICE(voice->DirectOcclusion = direct; voice->ReverbOcclusion = reverb);
}

Result Channel::Get3DOcclusion(float* direct, float* reverb) const
{
    ZV_WITH_VOICE(if (direct)* direct = voice->DirectOcclusion; if (reverb)* reverb = voice->ReverbOcclusion);
}

// Overwrites the loops still to come, so calling it during playback starts the count afresh. -1
// loops for ever.
Result Channel::SetLoopCount(int32_t count)
{
    if (count < -1)
        return Result::BadParameter;
    ZV_WITH_VOICE(voice->LoopsLeft = count);
}

// Null takes the voice out of its group. The voice keeps a plain pointer, which
// ChannelGroup::Release clears before the group is deleted.
Result Channel::SetChannelGroup(ChannelGroup* group)
{
    ZV_WITH_VOICE(voice->Group = group);
}

Result Channel::GetCurrentSound(Sound** sound) const
{
    if (!sound)
        return Result::BadParameter;
    *sound = nullptr;
    ZV_WITH_VOICE(*sound = voice->Snd);
}

Result Channel::GetPosition(uint32_t* frame) const
{
    if (!frame)
        return Result::BadParameter;
    // The fraction of the play position is cut off: 1200.75 answers 1200.
    ZV_WITH_VOICE(*frame = uint32_t(voice->Position));
}

#undef ZV_WITH_VOICE

} // namespace plat::audio
