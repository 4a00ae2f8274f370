/*
 * Finds groups by name, creates event instances on demand and frees what a project holds. Both
 * lookups run under the event system's lock. Each new instance gets a pointer into Definitions, so
 * that vector must not change once events have been handed out.
 */
#include "platform/audio/EventProject.h"

#include "platform/audio/Event.h"
#include "platform/audio/EventSystem.h"
#include "platform/audio/Sound.h"

#include <cstring>

namespace plat::audio
{

Result EventGroup::GetEvent(const char* name, uint32_t /*flags*/, Event** out)
{
    if (!name || !out)
        return Result::BadParameter;
    *out = nullptr;
    EventProject* project = Project;
    std::lock_guard<std::mutex> guard(project->System->Lock);
    for (size_t i = 0; i < project->Definitions.size(); ++i)
    {
        const SEventDefinition& d = project->Definitions[i];
        if (d.Group != Name || d.Name != name)
            continue;
        // The limit counts the instances of the whole project, not just of this group.
        if (project->Instances.size() >= EventProject::MAX_INSTANCES)
            return Result::TableFull;
        Event* e = new Event(project->System, project, &d, project->Samples[i]);
        project->Instances.push_back(e);
        *out = e;
        return Result::Ok;
    }
    return Result::EventNotFound;
}

EventProject::~EventProject()
{
    // Events go before the banks that hold their samples. No lock is taken here, because Unload
    // destroys projects with it already held.
    for (Event* e : Instances)
        delete e;
    Instances.clear();
    for (Sound* b : Banks)
        b->Release();
}

Result EventProject::GetGroup(const char* name, bool /*cacheEvents*/, EventGroup** out)
{
    if (!name || !out)
        return Result::BadParameter;
    *out = nullptr;
    std::lock_guard<std::mutex> guard(System->Lock);
    for (const auto& g : Groups)
    {
        if (g->Name == name)
        {
            *out = g.get();
            return Result::Ok;
        }
    }
    return Result::EventNotFound;
}

} // namespace plat::audio
