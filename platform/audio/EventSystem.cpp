/*
 * Keeps the list of loaded projects and passes updates and reverb calls on to the low-level system
 * it owns. Init has to succeed before Load does anything. Load looks through the list under the
 * lock, reads the file and its banks without it, then locks again to add the finished project, so
 * a half-built project is not visible to other threads.
 */
#include "platform/audio/EventSystem.h"

#include "platform/audio/Event.h"
#include "platform/audio/EventFile.h"
#include "platform/audio/EventProject.h"
#include "platform/audio/Sound.h"
#include "platform/audio/SoundFile.h"
#include "platform/audio/System.h"
#include "platform/os/Path.h"

namespace plat::audio
{

Result EventSystem::Create(EventSystem** out)
{
    if (!out)
        return Result::BadParameter;
    EventSystem* e = new EventSystem();
    System::Create(&e->Low);
    *out = e;
    return Result::Ok;
}

EventSystem::~EventSystem()
{
    // Projects have to go while Low still exists, because their banks are sounds that Low created.
    Unload();
    if (Low)
        Low->Release();
}

Result EventSystem::GetSystemObject(System** out) const
{
    if (!out)
        return Result::BadParameter;
    *out = Low;
    return Result::Ok;
}

Result EventSystem::Init(int32_t maxChannels, uint32_t initFlags, uint32_t /*eventFlags*/)
{
    std::lock_guard<std::mutex> guard(Lock);
    if (Ready)
        return Result::AlreadyReady;
    const Result r = Low->Init(maxChannels, initFlags);
    if (r != Result::Ok)
        return r;
    // Set only on success: after a failed Init, Load keeps answering NotReady and another Init
    // reaches Low again.
    Ready = true;
    return Result::Ok;
}

Result EventSystem::Load(const char* file, EventProject** out)
{
    if (!file || !out)
        return Result::BadParameter;
    *out = nullptr;
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (!Ready)
            return Result::NotReady;
        for (const auto& p : Projects)
        {
            if (plat::os::CompareNoCase(p->Path, file) == 0)
            {
                *out = p.get();
                return Result::Ok;
            }
        }
        if (Projects.size() >= MAX_PROJECTS)
            return Result::TableFull;
    }

    // Read, check and load the banks without the lock: the main thread goes on.
    std::vector<uint8_t> bytes;
    Result r = ReadSoundFile(file, bytes);
    if (r != Result::Ok)
        return r;
    std::unique_ptr<EventProject> project(new EventProject(this, file));
    std::string error;
    if (!ReadEventFile(bytes.data(), bytes.size(), project->Definitions, error))
        return Result::FileBad;

    const std::string path = file;
    const size_t slash = path.find_last_of("\\/");
    // The slash stays on the folder: "audio/cars.zev" gives "audio/", and a bare file name gives
    // an empty folder, so the bank name can simply be appended.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::vector<std::string> bankNames;
    for (const SEventDefinition& d : project->Definitions)
    {
        size_t bank = 0;
        // bankNames runs parallel to Banks, so one index serves both and events that share a bank
        // load it once. Without a match the index equals the size, which is where the new bank is
        // pushed.
        while (bank < bankNames.size() && plat::os::CompareNoCase(bankNames[bank], d.BankFile) != 0)
            ++bank;
        if (bank == bankNames.size())
        {
            Sound* s = nullptr;
            r = Low->CreateSound((folder + d.BankFile).c_str(), MODE_3D | MODE_LINEAR_ROLLOFF, nullptr, &s);
            if (r != Result::Ok)
                return r; // the project's destructor releases the banks made so far
            project->Banks.push_back(s);
            bankNames.push_back(d.BankFile);
        }
        Sound* sample = nullptr;
        if (project->Banks[bank]->GetSubSound(int32_t(d.SubSound), &sample) != Result::Ok)
            return Result::FileBad;
        sample->SetMode(MODE_3D | MODE_LINEAR_ROLLOFF | MODE_LOOP_NORMAL);
        sample->SetLoopCount(-1);
        // One entry per definition in the same order, because GetEvent uses a single index for
        // both vectors.
        project->Samples.push_back(sample);

        bool known = false;
        for (const auto& g : project->Groups)
            known = known || g->GetName() == d.Group;
        if (!known)
            project->Groups.emplace_back(new EventGroup(project.get(), d.Group));
    }

    // Declared after project, so on the early returns below the lock is released before the
    // surplus project and its banks are destroyed.
    std::lock_guard<std::mutex> guard(Lock);
    // Another loader may have loaded the same file meanwhile.
    for (const auto& p : Projects)
    {
        if (plat::os::CompareNoCase(p->Path, file) == 0)
        {
            *out = p.get();
            return Result::Ok;
        }
    }
    // Checked again because other loads may have filled the table while the lock was free.
    if (!Ready || Projects.size() >= MAX_PROJECTS)
        return Ready ? Result::TableFull : Result::NotReady;
    *out = project.get();
    // The move empties the local pointer, so the address is taken before it. The project itself
    // does not move in memory, which keeps the back pointers in its groups valid.
    Projects.push_back(std::move(project));
    return Result::Ok;
}

Result EventSystem::Update()
{
    return Low->Update();
}

Result EventSystem::SetReverbAmbientProperties(const ReverbProperties* properties)
{
    return Low->SetReverbAmbientProperties(properties);
}

Result EventSystem::GetReverbAmbientProperties(ReverbProperties* properties) const
{
    return Low->GetReverbAmbientProperties(properties);
}

Result EventSystem::CreateReverb(Reverb** out)
{
    return Low->CreateReverb(out);
}

Result EventSystem::Unload()
{
    std::lock_guard<std::mutex> guard(Lock);
    // Every project, group and event pointer handed out is dead after this. Ready stays set, so
    // projects can be loaded again without another Init.
    Projects.clear();
    return Result::Ok;
}

Result EventSystem::Release()
{
    delete this;
    return Result::Ok;
}

} // namespace plat::audio
