#pragma once
#include <cstdint>

#include "platform/audio/AudioTypes.h"
#include "platform/audio/Channel.h"
#include "platform/audio/EventFile.h"

namespace plat::audio
{

class Event;
class EventProject;
class EventSystem;
class Sound;

// One of an event's parameters, addressed by index; setting its value
// moves the event's pitch and volume at once.
class EventParameter
{
public:
    EventParameter(const EventParameter&) = delete;
    EventParameter& operator=(const EventParameter&) = delete;

    Result SetValue(float value); // clamped to the range
    Result GetValue(float* value) const;
    Result GetRange(float* minimum, float* maximum) const;

private:
    friend class Event;
    EventParameter() = default;

    Event* Owner = nullptr;
    const SEventParameterDefinition* Definition = nullptr;
    float Value = 0.0f;
};

// An instance of an event of a loaded project: its looped sample plays on
// one channel of the system, placed in 3D, while it is started.
class Event
{
public:
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    Result GetParameterByIndex(int32_t index, EventParameter** out);
    Result GetNumParameters(int32_t* count) const;
    // Orientation is accepted and not used: the sample sounds the same all round.
    Result Set3DAttributes(const Vector* position, const Vector* velocity, const Vector* orientation);
    Result SetVolume(float volume);
    Result GetVolume(float* volume) const;
    // Held by the event and given to its channel now and at every Start.
    Result Set3DOcclusion(float direct, float reverb);
    Result Get3DOcclusion(float* direct, float* reverb) const;
    Result Start();
    Result Stop();
    Result IsPlaying(bool* playing) const;
    // Stops at once and frees the instance: its project forgets it, so
    // unloading the project later does not free it again. The pointer is
    // dead afterwards.
    Result Release();
    // The channel it plays on (stale while stopped).
    Channel GetChannel() const;

private:
    friend class EventGroup;
    friend class EventParameter;
    friend class EventProject;
    Event(EventSystem* system, EventProject* project, const SEventDefinition* definition, Sound* sample);
    ~Event();

    void ApplyLocked(); // pitch and volume onto the channel
    void StopLocked();

    EventSystem* System;
    EventProject* Project; // that lists the instance
    const SEventDefinition* Definition;
    Sound* Sample;
    float DefaultFrequency = 44100.0f;
    float Volume = 1.0f;
    Vector Position;
    Vector Velocity;
    float DirectOcclusion = 0.0f;
    float ReverbOcclusion = 0.0f;
    Channel Voice;
    EventParameter Parameters[EVENT_MAX_PARAMETERS];
};

} // namespace plat::audio
