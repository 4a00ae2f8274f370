#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/AudioTypes.h"
#include "platform/audio/Channel.h"
#include "platform/audio/ReverbEffect.h"
#include "platform/audio/SampleData.h"

namespace plat::audio
{

class Sound;
class ChannelGroup;
class SoundGroup;
class Reverb;

// Where the mix goes, chosen at start-up: an SDL audio device (SDL's dummy
// driver when SDL_AUDIODRIVER=dummy), or nowhere, with the caller pulling
// the mix through System::Mix (tests).
enum class Backend
{
    Device,
    Manual,
};
void SetBackend(Backend backend);
Backend GetBackend();

// Extra information for CreateSound.
struct CreateSoundInfo
{
    uint32_t Length = 0; // bytes of the memory block with MODE_OPEN_MEMORY
};

// Our software mixer: up to 128 voices, 2D and 3D, into interleaved stereo
// float at a fixed rate. Every public call takes the system's lock, and so
// does the mixing, so loader threads, the main thread and SDL's audio
// thread may all call in. Files are decoded before the lock is taken.
class System
{
public:
    static Result Create(System** out);

    Result GetVersion(uint32_t* version) const;
    Result SetSoftwareChannels(int32_t count);
    Result GetDriverCaps(int32_t driver, uint32_t* caps, SpeakerMode* mode) const;
    Result SetSpeakerMode(SpeakerMode mode);
    Result SetDspBufferSize(uint32_t frames, int32_t count);
    Result Set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale);
    Result Init(int32_t maxChannels, uint32_t flags);
    Result Close();
    Result Release(); // closes, frees everything and deletes the system
    Result Update();

    // A file path as the game writes it (resolved through the path layer),
    // or a memory block with MODE_OPEN_MEMORY. FSB4 banks and Ogg Vorbis.
    Result CreateSound(const char* nameOrData, uint32_t mode, const CreateSoundInfo* info, Sound** out);
    // A sound from samples decoded elsewhere (a movie's sound track), taken over.
    Result CreateSoundFromSamples(SampleData&& samples, uint32_t mode, Sound** out);
    Result PlaySound(ChannelIndex index, Sound* sound, bool paused, Channel* channel);
    Result CreateChannelGroup(const char* name, ChannelGroup** out);
    Result CreateSoundGroup(const char* name, SoundGroup** out);
    Result CreateReverb(Reverb** out);
    Result ReleaseAllReverbs();
    // The positional reverbs made so far, in the order they were made.
    uint32_t GetReverbCount() const;
    Reverb* GetReverb(uint32_t index) const;
    Result SetReverbAmbientProperties(const ReverbProperties* properties);
    Result GetReverbAmbientProperties(ReverbProperties* properties) const;
    Result Set3DListenerAttributes(int32_t listener, const Vector* position, const Vector* velocity,
                                   const Vector* forward, const Vector* up);
    Result Get3DListenerAttributes(int32_t listener, Vector* position, Vector* velocity, Vector* forward,
                                   Vector* up) const;
    Result GetChannelsPlaying(int32_t* count) const;

    uint32_t GetOutputRate() const { return OutputRate; }
    // Renders frames of interleaved stereo into out. The audio device calls
    // it from its own thread; with the Manual backend the caller does.
    void Mix(float* out, uint32_t frames);

    static constexpr int32_t MAX_CHANNELS = 128;
    static constexpr uint32_t OUTPUT_RATE = 48000;
    static constexpr uint32_t MIX_CHUNK = 1024;
    static constexpr uint32_t MAX_REVERBS = 64;
    static constexpr uint32_t VOLUME_RAMP =
        64; // frames a gain change is spread over, so that it does not click
    static constexpr float SPEED_OF_SOUND = 340.0f; // units per second at distance factor 1

private:
    friend class Sound;
    friend class Channel;
    friend class ChannelGroup;
    friend class SoundGroup;
    friend class Reverb;

    struct SVoice
    {
        uint32_t Generation = 1;
        bool Playing = false;
        bool Paused = false;
        Sound* Snd = nullptr;
        double Position = 0.0; // frames into the sample
        float Volume = 1.0f;
        float Frequency = 44100.0f;
        float Pan = 0.0f;
        bool Is3D = false;
        bool LinearRolloff = false;
        bool Looping = false;
        int32_t LoopsLeft = 0; // -1: for ever
        Vector Position3D;
        Vector Velocity3D;
        float MinDistance = 1.0f;
        float MaxDistance = 10000.0f;
        float DirectOcclusion = 0.0f;
        float ReverbOcclusion = 0.0f;
        ChannelGroup* Group = nullptr;
        float Lowpass[2] = {0.0f, 0.0f};
        bool GainsSet = false;                    // the first mix takes its gains at once; later changes ramp
        float Gain[3] = {0.0f, 0.0f, 0.0f};       // left, right and reverb send as last mixed
        float GainTarget[3] = {0.0f, 0.0f, 0.0f}; // where the ramp goes
        float GainStep[3] = {0.0f, 0.0f, 0.0f};   // per frame
        uint32_t RampLeft = 0;                    // frames until Gain reaches GainTarget
    };

    System() = default;
    ~System();

    SVoice* FindVoice(const Channel& handle);
    const SVoice* FindVoice(const Channel& handle) const;
    void StopVoice(SVoice& voice);
    void StartVoice(SVoice& voice, Sound* sound, bool paused);
    void ReleaseSoundLocked(Sound* sound);
    // Takes a new sound into the system's list (deleted when the system is not ready).
    Result AddSound(Sound* sound, Sound** out);
    void MixChunk(float* out, uint32_t frames);
    void MixVoice(SVoice& voice, float* out, float* reverbIn, uint32_t frames, bool reverbOn);
    float UpdateReverbLocked(); // hands the blend to the effect; answers its wet level
    void CloseLocked();
    static void DeviceCallback(void* user, uint8_t* stream, int length);

    mutable std::mutex Lock;
    bool Ready = false;
    int32_t VoiceCount = MAX_CHANNELS;
    uint32_t InitFlags = 0;
    uint32_t OutputRate = OUTPUT_RATE;
    uint32_t DeviceFrames = MIX_CHUNK;
    uint32_t Device = 0; // SDL device id, 0 when none
    float DopplerScale = 1.0f;
    float DistanceFactor = 1.0f;
    float RolloffScale = 1.0f;
    Vector ListenerPosition;
    Vector ListenerVelocity;
    Vector ListenerForward{0.0f, 0.0f, 1.0f};
    Vector ListenerUp{0.0f, 1.0f, 0.0f};
    SVoice Voices[MAX_CHANNELS];
    std::vector<Sound*> Sounds; // top-level sounds, owned
    std::vector<ChannelGroup*> ChannelGroups;
    std::vector<SoundGroup*> SoundGroups;
    std::vector<Reverb*> Reverbs;
    ReverbProperties Ambient;
    ReverbEffect ReverbDsp;
    std::vector<float> ReverbInput; // MIX_CHUNK values
};

} // namespace plat::audio
