/*
 * Plays one looping sample as an event whose parameters bend its pitch and volume. The event keeps
 * its own position, volume, occlusion and parameter values, so they can be set before Start and
 * survive a Stop; setters store the value and pass it to the voice, which ignores it when none is
 * sounding. Methods whose names end in Locked expect the event system's lock to be held. Channel
 * calls then take the low-level system's lock inside it, and that order must be kept.
 */
#include "platform/audio/Event.h"

#include "platform/audio/EventProject.h"
#include "platform/audio/EventSystem.h"
#include "platform/audio/Sound.h"
#include "platform/audio/System.h"

#include <algorithm>
#include <cmath>

namespace plat::audio
{
namespace
{

bool IsFinite(const Vector& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

// Finite values outside the defined range are clamped. Pitch and volume are then worked out anew
// from all parameters, since their factors multiply.
Result EventParameter::SetValue(float value)
{
    if (!std::isfinite(value))
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Owner->System->Lock);
    Value = std::clamp(value, Definition->Minimum, Definition->Maximum);
    Owner->ApplyLocked();
    return Result::Ok;
}

Result EventParameter::GetValue(float* value) const
{
    if (!value)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Owner->System->Lock);
    *value = Value;
    return Result::Ok;
}

Result EventParameter::GetRange(float* minimum, float* maximum) const
{
    if (minimum)
        *minimum = Definition->Minimum;
    if (maximum)
        *maximum = Definition->Maximum;
    return Result::Ok;
}

// Needs a valid sample, whose default frequency is the base for every later pitch. Parameters
// start at their minimum, which need not be neutral.
Event::Event(EventSystem* system, EventProject* project, const SEventDefinition* definition, Sound* sample)
    : System(system), Project(project), Definition(definition), Sample(sample)
{
    Sample->GetDefaults(&DefaultFrequency, nullptr, nullptr, nullptr);
    for (uint32_t k = 0; k < definition->ParameterCount; ++k)
    {
        Parameters[k].Owner = this;
        Parameters[k].Definition = &definition->Parameters[k];
        Parameters[k].Value = definition->Parameters[k].Minimum;
    }
}

// Takes no lock itself, so whoever deletes an event must hold the event system's lock, as Release
// does.
Event::~Event()
{
    StopLocked();
}

Result Event::GetParameterByIndex(int32_t index, EventParameter** out)
{
    if (!out)
        return Result::BadParameter;
    *out = nullptr;
    if (index < 0 || uint32_t(index) >= Definition->ParameterCount)
        return Result::BadParameter;
    *out = &Parameters[index];
    return Result::Ok;
}

Result Event::GetNumParameters(int32_t* count) const
{
    if (!count)
        return Result::BadParameter;
    *count = int32_t(Definition->ParameterCount);
    return Result::Ok;
}

// A null pointer keeps the stored vector. The channel's result is ignored, because without a voice
// the stored values simply wait for Start.
Result Event::Set3DAttributes(const Vector* position, const Vector* velocity, const Vector* /*orientation*/)
{
    if ((position && !IsFinite(*position)) || (velocity && !IsFinite(*velocity)))
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(System->Lock);
    if (position)
        Position = *position;
    if (velocity)
        Velocity = *velocity;
    Voice.Set3DAttributes(&Position, &Velocity);
    return Result::Ok;
}

Result Event::SetVolume(float volume)
{
    if (!std::isfinite(volume))
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(System->Lock);
    Volume = std::max(0.0f, volume);
    ApplyLocked();
    return Result::Ok;
}

Result Event::GetVolume(float* volume) const
{
    if (!volume)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(System->Lock);
    *volume = Volume;
    return Result::Ok;
}

Result Event::Set3DOcclusion(float direct, float reverb)
{
    if (!std::isfinite(direct) || !std::isfinite(reverb))
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(System->Lock);
    DirectOcclusion = direct;
    ReverbOcclusion = reverb;
    Voice.Set3DOcclusion(direct, reverb);
    return Result::Ok;
}

Result Event::Get3DOcclusion(float* direct, float* reverb) const
{
    if (!direct || !reverb)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(System->Lock);
    *direct = DirectOcclusion;
    *reverb = ReverbOcclusion;
    return Result::Ok;
}

Result Event::Start()
{
    std::lock_guard<std::mutex> guard(System->Lock);
    // A second Start neither restarts the sample nor takes another voice.
    if (Voice.IsValid())
        return Result::Ok; // already sounding
    Channel channel;
    // The voice starts paused so that nothing is heard before loop, distances, position,
    // occlusion, pitch and volume are in place; it is released last. On failure the event keeps
    // its stale handle and stays silent.
    const Result r = System->Low->PlaySound(ChannelIndex::Free, Sample, true, &channel);
    if (r != Result::Ok)
        return r;
    Voice = channel;
    Voice.SetLoopCount(-1);
    Voice.Set3DMinMaxDistance(Definition->MinDistance, Definition->MaxDistance);
    Voice.Set3DAttributes(&Position, &Velocity);
    Voice.Set3DOcclusion(DirectOcclusion, ReverbOcclusion);
    ApplyLocked();
    Voice.SetPaused(false);
    return Result::Ok;
}

Result Event::Stop()
{
    std::lock_guard<std::mutex> guard(System->Lock);
    StopLocked();
    return Result::Ok;
}

// The event leaves the project's list before it is deleted, so the list never holds a dead
// pointer. The pointer is invalid for the caller afterwards. The guard's mutex belongs to the
// event system and outlives the event.
Result Event::Release()
{
    std::lock_guard<std::mutex> guard(System->Lock);
    std::vector<Event*>& list = Project->Instances;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    delete this; // stops the voice, as when the project goes
    return Result::Ok;
}

// True from Start until the voice ends or is stopped.
Result Event::IsPlaying(bool* playing) const
{
    if (!playing)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(System->Lock);
    *playing = Voice.IsValid();
    return Result::Ok;
}

// Returns a copy of the handle, which goes stale by itself once the voice stops.
Channel Event::GetChannel() const
{
    std::lock_guard<std::mutex> guard(System->Lock);
    return Voice;
}

// Starts from the defined volume times the event's own, then multiplies in one pitch and one
// volume factor per parameter. With a range of 0 to 100, a value of 25 and pitch 0.5 to 1.5, t is
// 0.25 and the factor 0.75, so a 44100 default plays at 33075.
void Event::ApplyLocked()
{
    float pitch = 1.0f;
    float volume = Definition->Volume * Volume;
    for (uint32_t k = 0; k < Definition->ParameterCount; ++k)
    {
        const SEventParameterDefinition& d = *Parameters[k].Definition;
        // Relies on each definition's maximum lying above its minimum.
        const float t = (Parameters[k].Value - d.Minimum) / (d.Maximum - d.Minimum);
        pitch *= d.PitchAtMinimum + (d.PitchAtMaximum - d.PitchAtMinimum) * t;
        volume *= d.VolumeAtMinimum + (d.VolumeAtMaximum - d.VolumeAtMinimum) * t;
    }
    // Always scales the sample's default, never the voice's current frequency, so repeated calls
    // do not add up.
    Voice.SetFrequency(DefaultFrequency * pitch);
    Voice.SetVolume(volume);
}

// May be called again or with no voice: Stop on an empty handle only answers InvalidHandle.
void Event::StopLocked()
{
    Voice.Stop();
    Voice = Channel();
}

} // namespace plat::audio
