/*
 * Plays sound effects cut from bank files, looping music held in slots and events from project
 * files, all through one event system and its low-level system. Init must succeed before the
 * loading and playing calls do anything. An effect needs LoadBank, then DefineSound to make its
 * record, then PlaySound, which finds the record by id; music needs LoadMusic, then PlayMusic.
 * Volumes and the listener are plain fields that take effect when Update passes them on. TableLock
 * guards the records and the bank table against loader threads.
 */
#include "engine/kernel/SoundManager.h"

#include "engine/kernel/FileSystem.h"
#include "engine/kernel/Kernel.h"
#include "platform/audio/ChannelGroup.h"
#include "platform/audio/Event.h"
#include "platform/audio/EventProject.h"
#include "platform/audio/EventSystem.h"
#include "platform/audio/ReverbPresets.h"
#include "platform/audio/Sound.h"
#include "platform/audio/SoundGroup.h"
#include "platform/audio/System.h"
#include "platform/os/Path.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace audio = plat::audio;

namespace
{

CSoundManagerPC* g_SoundManager = nullptr;

static_assert(CSoundManagerPC::INIT_FLAGS == 136, "the event system is initialised with flags 136");

// Prints a sound error; true when there was one.
bool Failed(audio::Result result)
{
    if (result == audio::Result::Ok)
        return false;
    std::fprintf(stderr, "FMOD error! (%d) %s\n", int(result), audio::ErrorString(result));
    return true;
}

// Packs the key of the Sounds map: sub-sound 5 of bank 2 gives 0x00020005. The sub-sound has to
// stay below 65536, or its high bits would mix with the bank number.
uint32_t SoundId(uint32_t subSound, int32_t bank)
{
    return subSound | uint32_t(bank) << 16;
}

// "<PATH_SOUND>\<folder>\<name>" into out; false (nothing built) when the
// whole would not fit the path limit.
bool BuildSoundPath(const char* folder, const char* name, char* out, size_t outSize)
{
    const char* root = GetKernel()->GetPath("PATH_SOUND");
    // snprintf returns the length the whole text needs even when it had to cut it, or a negative
    // value on failure, so comparing that length is what detects truncation.
    const int n = std::snprintf(out, outSize, "%s\\%s\\%s", root ? root : "", folder, name);
    return n >= 0 && size_t(n) <= CSoundManagerPC::PATH_MAX_LENGTH && size_t(n) < outSize;
}

// The whole file through the file system: size, open, one read at 0, close.
bool ReadMusicFile(const char* path, std::vector<uint8_t>& out)
{
    VMRFILESYSTEM::CFileSystem* fs = GetFileSystem();
    uint32_t size = 0;
    if (fs->GetFileSize(path, &size) != VMRFILESYSTEM::FS_OK || size == 0)
        return false;
    int32_t handle = 0;
    if (fs->Open(0, path, &handle, false) != VMRFILESYSTEM::FS_OK)
        return false;
    out.resize(size);
    const int32_t read = fs->Read(handle, out.data(), size, 0, nullptr, nullptr, nullptr);
    // Closed before the result is looked at, so a failed read does not leave the handle open.
    fs->Close(handle);
    return read == VMRFILESYSTEM::FS_OK;
}

} // namespace

CSoundManagerPC* GetSoundManager()
{
    if (!g_SoundManager)
        g_SoundManager = new CSoundManagerPC();
    return g_SoundManager;
}

// Works on locals and fills the members after the last step has succeeded. A failed attempt
// releases the event system, leaves the members null and may be repeated; on a ready manager the
// call changes nothing and returns true.
bool CSoundManagerPC::Init()
{
    if (Ready)
        return true;
    audio::EventSystem* events = nullptr;
    if (Failed(audio::EventSystem::Create(&events)))
        return false;
    audio::System* system = nullptr;
    events->GetSystemObject(&system);

    // From here each step runs while ok still holds, so the first failure skips the rest. Channel
    // count, speaker mode and buffer size have to be set before events->Init starts the output.
    bool ok = !Failed(system->SetSoftwareChannels(CHANNELS));
    uint32_t version = 0;
    ok = ok && !Failed(system->GetVersion(&version));
    if (ok && version < REQUIRED_VERSION)
    {
        std::fprintf(stderr,
                     "Error!  You are using an old version of FMOD %08x.  This program requires %08x\n",
                     version, REQUIRED_VERSION);
        ok = false;
    }
    uint32_t caps = 0;
    audio::SpeakerMode speakers = audio::SpeakerMode::Stereo;
    ok = ok && !Failed(system->GetDriverCaps(0, &caps, &speakers));
    ok = ok && !Failed(system->SetSpeakerMode(speakers));
    // An emulated driver mixes without hardware help, so it gets 10 blocks of 1024 samples: more
    // delay in exchange for fewer gaps.
    if (ok && (caps & audio::CAPS_EMULATED))
        ok = !Failed(system->SetDspBufferSize(1024, 10));
    ok = ok && !Failed(system->Set3DSettings(1.0f, 1.0f, 1.0f));
    ok = ok && !Failed(events->Init(CHANNELS, INIT_FLAGS, 0));
    audio::ChannelGroup* music = nullptr;
    audio::SoundGroup* sfx = nullptr;
    ok = ok && !Failed(system->CreateChannelGroup("MUSIC", &music));
    ok = ok && !Failed(system->CreateSoundGroup("SFX", &sfx));
    if (!ok)
    {
        events->Release();
        return false;
    }
    EventSystem = events;
    AudioSystem = system;
    MusicGroup = music;
    SfxGroup = sfx;
    Ready = true;
    MusicGroup->SetVolume(MusicVolume);
    SfxGroup->SetVolume(EffectsVolume);
    return true;
}

void CSoundManagerPC::Update()
{
    if (!Ready)
        return;
    // Lowering the master volume lifts the listener out of reach of every 3D sound.
    audio::Vector position = ListenerPosition;
    // At master volume 0.75 and ListenerLift 1 the listener rises 0.25 * 200000 = 50000 units. The
    // shift is made on a copy, so it does not add up from frame to frame.
    position.y += (1.0f - MasterVolume) * ListenerLift * LISTENER_LIFT;
    const audio::Vector still;
    AudioSystem->Set3DListenerAttributes(0, &position, &still, &ListenerForward, &ListenerUp);
    MusicGroup->SetVolume(MusicVolume * MasterVolume);
    SfxGroup->SetVolume(EffectsVolume * MasterVolume);
    EventSystem->Update();
}

// Deletes the records, since the map does not own what it points to. Takes TableLock, which is not
// recursive, so the caller must not hold it.
void CSoundManagerPC::FreeRecords()
{
    std::lock_guard<std::mutex> guard(TableLock);
    for (uint32_t i = 0; i < Sounds.GetCount(); ++i)
        delete Sounds.ValueAtAs<SSoundRecord>(i);
    Sounds.Clear();
}

// Ends with delete this, so the caller's pointer is dead afterwards. It also works when Init never
// succeeded, because EventSystem is then still null.
void CSoundManagerPC::Release()
{
    if (EventSystem)
        EventSystem->Release(); // every sound, group and reverb goes with it
    EventSystem = nullptr;
    AudioSystem = nullptr;
    FreeRecords();
    if (g_SoundManager == this)
        g_SoundManager = nullptr;
    delete this;
}

// Returns the number to pass as bank to DefineSound and PlaySound. A number of 0 or more does not
// prove that the file loaded: after a failure the entry stays null and DefineSound refuses it.
int32_t CSoundManagerPC::LoadBank(const char* fileName)
{
    if (!Ready)
        return 0;
    int32_t index = 0;
    {
        // The number is reserved under the lock and the file is loaded outside it, so two loader
        // threads get different entries and a slow load does not hold up lookups.
        std::lock_guard<std::mutex> guard(TableLock);
        if (BankCount >= MAX_BANKS)
        {
            Failed(audio::Result::TableFull);
            return -1; // refused: nothing is written past the table
        }
        index = int32_t(BankCount++); // the index is taken even when the load fails
    }
    char path[PATH_MAX_LENGTH + 1];
    if (!fileName || !plat::os::IsSafeDataPath(fileName) ||
        !BuildSoundPath("Sfx", fileName, path, sizeof path))
    {
        Failed(audio::Result::BadParameter);
        return index;
    }
    audio::Sound* bank = nullptr;
    if (Failed(AudioSystem->CreateSound(path, audio::MODE_DEFAULT, nullptr, &bank)))
        return index;
    std::lock_guard<std::mutex> guard(TableLock);
    Banks[index] = bank;
    return index;
}

// Defining an id twice keeps the first record and its settings. The lock is held from the Contains
// test to the Insert, so two threads cannot both find the id free.
void CSoundManagerPC::DefineSound(uint32_t subSound, bool is3D, bool looping, int32_t bank, float minDistance,
                                  float maxDistance)
{
    if (!Ready)
        return;
    const uint32_t id = SoundId(subSound, bank);
    std::lock_guard<std::mutex> guard(TableLock);
    if (Sounds.Contains(id))
        return;
    if (bank < 0 || uint32_t(bank) >= BankCount || !Banks[bank])
    {
        std::fprintf(stderr, "Sound %08x not defined: bank %d is not loaded\n", id, bank);
        return;
    }
    audio::Sound* sound = nullptr;
    if (Failed(Banks[bank]->GetSubSound(int32_t(subSound & 0xFFFF), &sound)))
        return;
    uint32_t mode = is3D ? audio::MODE_3D | audio::MODE_LINEAR_ROLLOFF : audio::MODE_2D;
    mode |= looping ? audio::MODE_LOOP_NORMAL : audio::MODE_LOOP_OFF;
    mode |= audio::MODE_HARDWARE;
    // From here on a failed setting is printed but does not stop the definition: the record is
    // made all the same.
    Failed(sound->SetMode(mode));
    if (looping)
        Failed(sound->SetLoopCount(-1));
    if (is3D)
        Failed(sound->Set3DMinMaxDistance(minDistance, maxDistance));
    Failed(sound->SetSoundGroup(SfxGroup));
    SSoundRecord* record = new SSoundRecord;
    record->Sound = sound;
    record->Id = id;
    record->Is3D = is3D;
    record->Looping = looping;
    Sounds.Insert(id, record);
}

// Locks for the lookup alone. The map keeps the record, so the pointer is valid until UnloadAll or
// Release deletes it.
SSoundRecord* CSoundManagerPC::GetSound(uint32_t id)
{
    std::lock_guard<std::mutex> guard(TableLock);
    return Sounds.FindAs<SSoundRecord>(id);
}

SSoundRecord* CSoundManagerPC::PlaySound(uint32_t subSound, bool startPaused, bool reuseChannel, int32_t bank)
{
    if (!Ready)
        return nullptr;
    SSoundRecord* record = GetSound(SoundId(subSound, bank));
    if (!record)
        return nullptr;
    // A copy is handed over, so the record keeps its earlier channel when the call fails. Without
    // a valid earlier channel, reuseChannel has no effect and a free one is taken.
    audio::Channel channel = record->Channel;
    const audio::ChannelIndex index =
        reuseChannel && channel.IsValid() ? audio::ChannelIndex::Reuse : audio::ChannelIndex::Free;
    if (AudioSystem->PlaySound(index, record->Sound, startPaused, &channel) != audio::Result::Ok)
        return nullptr; // no free channel
    record->Channel = channel;
    return record;
}

void CSoundManagerPC::SetLoopCount(uint32_t subSound, int32_t count, int32_t bank)
{
    if (!Ready)
        return;
    SSoundRecord* record = GetSound(SoundId(subSound, bank));
    if (!record)
        return;
    record->Sound->SetLoopCount(count);
    // A count of -1, endless looping, also switches the mode and the flag; other counts leave both
    // as they were.
    if (count == -1)
    {
        record->Sound->SetMode(audio::MODE_LOOP_NORMAL);
        record->Looping = true;
    }
}

// The slot is emptied before the new name is checked, so a refused or missing file leaves it
// without a track.
bool CSoundManagerPC::LoadMusic(const char* fileName, int32_t slot)
{
    if (!Ready || !IsSlot(slot))
        return false;
    SMusicSlot& music = Music[slot];
    if (music.Sound)
    {
        music.Channel.Stop();
        music.Sound->Release();
        music.Sound = nullptr;
        music.Channel = audio::Channel();
    }
    // Names that do not fit are refused whole, never cut into another path.
    char path[PATH_MAX_LENGTH + 1];
    if (!fileName || std::strlen(fileName) > MUSIC_NAME_MAX || !plat::os::IsSafeDataPath(fileName) ||
        !BuildSoundPath("Music", fileName, path, sizeof path))
    {
        Failed(audio::Result::BadParameter);
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!ReadMusicFile(path, bytes))
    {
        Failed(audio::Result::FileNotFound);
        return false;
    }
    audio::CreateSoundInfo info;
    info.Length = uint32_t(bytes.size());
    // With MODE_OPEN_MEMORY the first argument of CreateSound is the file's bytes instead of a
    // path, and info.Length is their number.
    const uint32_t mode =
        audio::MODE_LOOP_NORMAL | audio::MODE_2D | audio::MODE_HARDWARE | audio::MODE_OPEN_MEMORY;
    audio::Sound* sound = nullptr;
    if (Failed(AudioSystem->CreateSound(reinterpret_cast<const char*>(bytes.data()), mode, &info, &sound)))
        return false;
    music.Sound = sound;
    return true;
}

// False means that the slot is already playing or could not start. An empty slot gives true
// although nothing sounds.
bool CSoundManagerPC::PlayMusic(int32_t slot)
{
    if (!Ready || !IsSlot(slot))
        return false;
    SMusicSlot& music = Music[slot];
    bool playing = false;
    music.Channel.IsPlaying(&playing);
    if (playing)
        return false;
    if (!music.Sound)
        return true;
    music.Sound->SetLoopCount(-1);
    audio::Channel channel;
    // Started paused, put into MusicGroup and then let go, so the first samples already follow the
    // music volume.
    if (Failed(AudioSystem->PlaySound(audio::ChannelIndex::Free, music.Sound, true, &channel)))
        return false; // nothing started: every channel is busy
    channel.SetChannelGroup(MusicGroup);
    channel.SetPaused(false);
    music.Channel = channel;
    return true;
}

void CSoundManagerPC::SetMusicVolume(float volume, int32_t slot)
{
    if (!Ready || !IsSlot(slot) || !Music[slot].Sound)
        return;
    // The channel's own factor, on top of the group volume. The slot does not store it and
    // PlayMusic takes a new channel, so it has to be set after PlayMusic.
    Music[slot].Channel.SetVolume(volume);
}

void CSoundManagerPC::StopMusic(int32_t slot)
{
    if (!Ready || !IsSlot(slot))
        return;
    Music[slot].Channel.Stop();
}

// Ready stays true, so loading can go on without another Init. Bank numbers start again from 0,
// and bank numbers, records and music sounds from before are no longer valid.
void CSoundManagerPC::UnloadAll()
{
    if (!Ready)
        return;
    MusicGroup->Stop();
    FreeRecords(); // the records' sounds belong to their banks
    {
        std::lock_guard<std::mutex> guard(TableLock);
        for (uint32_t i = 0; i < BankCount; ++i)
        {
            if (Banks[i])
                Banks[i]->Release();
            Banks[i] = nullptr;
        }
        BankCount = 0;
    }
    for (SMusicSlot& music : Music)
    {
        if (music.Sound)
            music.Sound->Release();
    }
    EventSystem->Unload();
    // The level keeps no hold on its reverb zones: without this they would
    // stay at their places into the next track.
    AudioSystem->ReleaseAllReverbs();
    for (SMusicSlot& music : Music)
        music = SMusicSlot();
}

// Goes from project to group to event and returns null at the first step that fails. The file name
// is passed on as given, without the PATH_SOUND folder that LoadBank puts in front.
audio::Event* CSoundManagerPC::LoadEventProject(const char* projectFile, const char* groupName,
                                                const char* eventName)
{
    if (!Ready)
        return nullptr;
    if (!projectFile || !groupName || !eventName || std::strlen(projectFile) > PATH_MAX_LENGTH ||
        !plat::os::IsSafeDataPath(projectFile))
    {
        Failed(audio::Result::BadParameter);
        return nullptr;
    }
    audio::EventProject* project = nullptr;
    if (Failed(EventSystem->Load(projectFile, &project)))
        return nullptr;
    audio::EventGroup* group = nullptr;
    if (Failed(project->GetGroup(groupName, false, &group)))
        return nullptr;
    audio::Event* event = nullptr;
    if (Failed(group->GetEvent(eventName, 0, &event)))
        return nullptr;
    return event;
}

void CSoundManagerPC::SetReverb(int32_t preset)
{
    if (!Ready)
        return;
    const audio::ReverbProperties properties = GetReverbPreset(preset);
    EventSystem->SetReverbAmbientProperties(&properties);
}

audio::ReverbProperties CSoundManagerPC::GetReverbPreset(int32_t preset)
{
    return audio::GetReverbPresetProperties(preset);
}

audio::EventSystem* CSoundManagerPC::GetSystem()
{
    return Ready ? EventSystem : nullptr;
}
