#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/AudioTypes.h"

namespace plat::audio
{

class EventProject;
class Reverb;
class System;

// The event layer over our mixer: loads event projects (EventFile.h), hands
// out their events, keeps the ambient reverb and makes positional reverbs.
// It owns its low-level system. Thread-safe as System is.
class EventSystem
{
public:
    static Result Create(EventSystem** out);

    Result GetSystemObject(System** out) const;
    Result Init(int32_t maxChannels, uint32_t initFlags, uint32_t eventFlags);
    // Loads a project file (a path as the game writes it); the same file
    // loaded again answers the project already loaded.
    Result Load(const char* file, EventProject** out);
    Result Update();
    Result SetReverbAmbientProperties(const ReverbProperties* properties);
    Result GetReverbAmbientProperties(ReverbProperties* properties) const;
    Result CreateReverb(Reverb** out);
    // Frees every project, its events and its banks.
    Result Unload();
    // Frees everything, the low-level system with it, and deletes this.
    Result Release();

    static constexpr uint32_t MAX_PROJECTS = 32;

private:
    friend class Event;
    friend class EventGroup;
    friend class EventParameter;
    friend class EventProject;
    EventSystem() = default;
    ~EventSystem();

    System* Low = nullptr;
    bool Ready = false;
    // Guards the projects and every event's own fields; taken before the
    // system's lock, never after it.
    mutable std::mutex Lock;
    std::vector<std::unique_ptr<EventProject>> Projects;
};

} // namespace plat::audio
