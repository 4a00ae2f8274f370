#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioTypes.h"
#include "platform/audio/EventFile.h"

namespace plat::audio
{

class Event;
class EventProject;
class EventSystem;
class Sound;

// The events of a project that share a group name.
class EventGroup
{
public:
    EventGroup(const EventGroup&) = delete;
    EventGroup& operator=(const EventGroup&) = delete;

    // A new instance of the named event each call (flags: 0, none defined).
    Result GetEvent(const char* name, uint32_t flags, Event** out);
    const std::string& GetName() const { return Name; }

private:
    friend class EventProject;
    friend class EventSystem;
    EventGroup(EventProject* project, std::string name) : Project(project), Name(std::move(name)) {}

    EventProject* Project;
    std::string Name;
};

// A loaded event project file with the banks its events take samples from.
class EventProject
{
public:
    EventProject(const EventProject&) = delete;
    EventProject& operator=(const EventProject&) = delete;
    ~EventProject();

    // cacheEvents is accepted for callers that pass it; instances are made on demand.
    Result GetGroup(const char* name, bool cacheEvents, EventGroup** out);
    const std::string& GetPath() const { return Path; }

    static constexpr uint32_t MAX_INSTANCES = 64;

private:
    friend class Event;
    friend class EventGroup;
    friend class EventSystem;
    EventProject(EventSystem* system, std::string path) : System(system), Path(std::move(path)) {}

    EventSystem* System;
    std::string Path;
    std::vector<SEventDefinition> Definitions;
    std::vector<Sound*> Samples; // per definition: the bank's sub-sound
    std::vector<Sound*> Banks;   // owned through the system; released with the project
    std::vector<std::unique_ptr<EventGroup>> Groups;
    std::vector<Event*> Instances; // owned
};

} // namespace plat::audio
