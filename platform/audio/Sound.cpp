/*
 * Holds a decoded sample, or a bank of sub-sounds, with its playback defaults. The accessors check
 * their arguments, take the owning System's lock and copy values in or out. Since that lock is a
 * plain std::mutex, none of them may be called while the same thread holds it. Ownership runs from
 * bank to sub-sound: the destructor deletes the children, and Release acts only on a sound without
 * a parent.
 */
#include "platform/audio/Sound.h"

#include "platform/audio/System.h"

#include <cmath>

namespace plat::audio
{

Sound::~Sound()
{
    // Takes no lock itself; each child in turn deletes its own sub-sounds.
    for (Sound* s : SubSounds)
        delete s;
}

Result Sound::GetNumSubSounds(int32_t* count) const
{
    if (!count)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Owner->Lock);
    *count = int32_t(SubSounds.size());
    return Result::Ok;
}

Result Sound::GetSubSound(int32_t index, Sound** out)
{
    if (!out)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Owner->Lock);
    // The sign is tested before the cast, which would turn a negative index into a huge one. A
    // failed lookup also clears the output, so the caller is not left with an old pointer.
    if (index < 0 || size_t(index) >= SubSounds.size())
    {
        *out = nullptr;
        return Result::BadParameter;
    }
    *out = SubSounds[size_t(index)];
    return Result::Ok;
}

Result Sound::GetDefaults(float* frequency, float* volume, float* pan, int32_t* priority) const
{
    // Null outputs are skipped, so a caller can ask for one value alone. A bank has no sample of
    // its own and reports the SampleData defaults, such as 44100 Hz and priority 128.
    std::lock_guard<std::mutex> guard(Owner->Lock);
    if (frequency)
        *frequency = float(Data.Frequency);
    if (volume)
        *volume = Data.DefaultVolume;
    if (pan)
        *pan = Data.DefaultPan;
    if (priority)
        *priority = Data.DefaultPriority;
    return Result::Ok;
}

Result Sound::SetMode(uint32_t mode)
{
    std::lock_guard<std::mutex> guard(Owner->Lock);
    // A new 2D/3D or loop choice replaces the old one; other bits add up.
    if (mode & (MODE_2D | MODE_3D))
        Mode &= ~(MODE_2D | MODE_3D | MODE_LINEAR_ROLLOFF);
    if (mode & (MODE_LOOP_OFF | MODE_LOOP_NORMAL))
        Mode &= ~(MODE_LOOP_OFF | MODE_LOOP_NORMAL);
    // MODE_OPEN_MEMORY is masked out, so this call never adds it to the stored mode.
    Mode |= mode & ~MODE_OPEN_MEMORY;
    return Result::Ok;
}

Result Sound::GetMode(uint32_t* mode) const
{
    if (!mode)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Owner->Lock);
    *mode = Mode;
    return Result::Ok;
}

Result Sound::SetLoopCount(int32_t count)
{
    // -1 means endless, so only values below it are refused.
    if (count < -1)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Owner->Lock);
    LoopCount = count;
    return Result::Ok;
}

Result Sound::GetLoopCount(int32_t* count) const
{
    if (!count)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Owner->Lock);
    *count = LoopCount;
    return Result::Ok;
}

Result Sound::Set3DMinMaxDistance(float minDistance, float maxDistance)
{
    // NaN would pass both comparisons, hence the finite checks. Requiring the maximum to be
    // strictly larger keeps the span between the two above zero.
    if (!std::isfinite(minDistance) || !std::isfinite(maxDistance) || minDistance < 0.0f ||
        maxDistance <= minDistance)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Owner->Lock);
    MinDistance = minDistance;
    MaxDistance = maxDistance;
    return Result::Ok;
}

Result Sound::Get3DMinMaxDistance(float* minDistance, float* maxDistance) const
{
    std::lock_guard<std::mutex> guard(Owner->Lock);
    if (minDistance)
        *minDistance = MinDistance;
    if (maxDistance)
        *maxDistance = MaxDistance;
    return Result::Ok;
}

Result Sound::SetSoundGroup(SoundGroup* group)
{
    std::lock_guard<std::mutex> guard(Owner->Lock);
    // The group is only referenced, not owned: the destructor does not touch it. Null is accepted
    // and leaves the sound without a group.
    Group = group;
    return Result::Ok;
}

Result Sound::GetSoundGroup(SoundGroup** group) const
{
    if (!group)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Owner->Lock);
    *group = Group;
    return Result::Ok;
}

Result Sound::GetLength(uint32_t* frames) const
{
    if (!frames)
        return Result::BadParameter;
    // Counts frames, not values, so stereo does not double it: 88200 frames at 44100 Hz last two
    // seconds. A bank gives 0.
    std::lock_guard<std::mutex> guard(Owner->Lock);
    *frames = Data.FrameCount;
    return Result::Ok;
}

Result Sound::GetChannelCount(uint32_t* channels) const
{
    if (!channels)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Owner->Lock);
    *channels = Data.Channels;
    return Result::Ok;
}

Result Sound::Release()
{
    // The owner is read up front and the guard holds the System's mutex, so unlocking does not
    // depend on this sound still existing.
    System* owner = Owner;
    std::lock_guard<std::mutex> guard(owner->Lock);
    if (Parent)
        return Result::Ok; // the bank owns it
    // Called with the lock already held, as its name says; nothing after it may touch a member of
    // this sound.
    owner->ReleaseSoundLocked(this);
    return Result::Ok;
}

} // namespace plat::audio
