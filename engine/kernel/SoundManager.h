#pragma once
#include <cstdint>
#include <mutex>

#include "engine/kernel/SortedMap.h"
#include "platform/audio/AudioTypes.h"
#include "platform/audio/Channel.h"

namespace plat::audio
{
class ChannelGroup;
class Event;
class EventSystem;
class Sound;
class SoundGroup;
class System;
} // namespace plat::audio

// A defined sound effect: a sub-sound of a bank under its id.
struct SSoundRecord
{
    plat::audio::Sound* Sound = nullptr; // the bank's sub-sound
    plat::audio::Channel Channel;        // the channel it last played on (stale before the first play)
    uint32_t Id = 0;                     // sub-sound | bank << 16
    bool Is3D = false;
    bool Looping = false;
};

// The engine's sound interface.
class CSoundManager
{
public:
    virtual bool Init() = 0;
    virtual void Update() = 0;
    virtual void Release() = 0;
    virtual int32_t LoadBank(const char* fileName) = 0;
    virtual void DefineSound(uint32_t subSound, bool is3D, bool looping, int32_t bank, float minDistance,
                             float maxDistance) = 0;
    virtual SSoundRecord* GetSound(uint32_t id) = 0;
    virtual SSoundRecord* PlaySound(uint32_t subSound, bool startPaused, bool reuseChannel, int32_t bank) = 0;
    virtual void SetLoopCount(uint32_t subSound, int32_t count, int32_t bank) = 0;
    virtual bool LoadMusic(const char* fileName, int32_t slot) = 0;
    virtual bool PlayMusic(int32_t slot) = 0;
    virtual void SetMusicVolume(float volume, int32_t slot) = 0;
    virtual void StopMusic(int32_t slot) = 0;
    virtual void UnloadAll() = 0;
    virtual plat::audio::Event* LoadEventProject(const char* projectFile, const char* groupName,
                                                 const char* eventName) = 0;
    virtual void SetReverb(int32_t preset) = 0;
    virtual plat::audio::ReverbProperties GetReverbPreset(int32_t preset) = 0;
    virtual plat::audio::EventSystem* GetSystem() = 0;

protected:
    ~CSoundManager() = default; // Release deletes the one manager
};

// The implementation over our audio layer (platform/audio).
class CSoundManagerPC final : public CSoundManager
{
public:
    struct SMusicSlot
    {
        plat::audio::Sound* Sound = nullptr;
        plat::audio::Channel Channel;
    };

    static constexpr uint32_t MAX_BANKS = 8;
    static constexpr uint32_t MUSIC_SLOTS = 2;
    static constexpr int32_t CHANNELS = 128;
    static constexpr float LISTENER_LIFT = 200000.0f; // units the listener rises at master volume 0
    static constexpr uint32_t MUSIC_NAME_MAX = 63;
    static constexpr uint32_t PATH_MAX_LENGTH = 259;
    static constexpr uint32_t REQUIRED_VERSION = 0x00010100;
    static constexpr uint32_t INIT_FLAGS =
        plat::audio::INIT_OCCLUSION_LOWPASS | plat::audio::INIT_VOL0_VIRTUAL;

    CSoundManagerPC() = default;
    CSoundManagerPC(const CSoundManagerPC&) = delete;
    CSoundManagerPC& operator=(const CSoundManagerPC&) = delete;

    bool Init() override;
    void Update() override;
    void Release() override;
    int32_t LoadBank(const char* fileName) override;
    void DefineSound(uint32_t subSound, bool is3D, bool looping, int32_t bank, float minDistance,
                     float maxDistance) override;
    SSoundRecord* GetSound(uint32_t id) override;
    SSoundRecord* PlaySound(uint32_t subSound, bool startPaused, bool reuseChannel, int32_t bank) override;
    void SetLoopCount(uint32_t subSound, int32_t count, int32_t bank) override;
    bool LoadMusic(const char* fileName, int32_t slot) override;
    bool PlayMusic(int32_t slot) override;
    void SetMusicVolume(float volume, int32_t slot) override;
    void StopMusic(int32_t slot) override;
    void UnloadAll() override;
    plat::audio::Event* LoadEventProject(const char* projectFile, const char* groupName,
                                         const char* eventName) override;
    void SetReverb(int32_t preset) override;
    plat::audio::ReverbProperties GetReverbPreset(int32_t preset) override;
    plat::audio::EventSystem* GetSystem() override;

    // Written directly by the race, the menus and the options page.
    plat::audio::Vector ListenerPosition;
    plat::audio::Vector ListenerForward{0.0f, 0.0f, 1.0f};
    plat::audio::Vector ListenerUp{0.0f, 1.0f, 0.0f};
    plat::audio::System* AudioSystem = nullptr;      // the event system's low-level system
    plat::audio::ChannelGroup* MusicGroup = nullptr; // "MUSIC"
    plat::audio::SoundGroup* SfxGroup = nullptr;     // "SFX"
    CSortedMap Sounds;                               // sound id -> SSoundRecord*, owned
    plat::audio::Sound* Banks[MAX_BANKS] = {};       // null where a load failed
    uint32_t BankCount = 0;
    bool Ready = false;
    SMusicSlot Music[MUSIC_SLOTS];
    float MusicVolume = 1.0f;
    float EffectsVolume = 0.8f;
    float ListenerLift = 1.0f; // factor on the lift at lowered master volume
    float MasterVolume = 1.0f;
    plat::audio::EventSystem* EventSystem = nullptr;

private:
    ~CSoundManagerPC() = default;
    void FreeRecords();
    static bool IsSlot(int32_t slot) { return slot >= 0 && uint32_t(slot) < MUSIC_SLOTS; }

    // Loader threads write the map and the bank table while the main thread may look up.
    std::mutex TableLock;
};

// The one sound manager, created on first use (not ready until Init).
CSoundManagerPC* GetSoundManager();
