/*
 * Mixes playing sounds into stereo float output and owns the sounds, groups and reverbs behind
 * them, with a fixed array of voices. New sounds are decoded outside the lock and listed under it;
 * PlaySound then starts one in a voice slot and hands back a slot-and-generation handle. Mix works
 * in chunks: the reverb blend is settled first, unpaused voices add to the output and the reverb
 * input, the reverb runs, and the sum is clamped. Calling threads and the audio thread share this
 * state through Lock, and Init must succeed before sounds can be created or played.
 */
#include "platform/audio/System.h"

#include "platform/audio/ChannelGroup.h"
#include "platform/audio/FsbReader.h"
#include "platform/audio/OggDecoder.h"
#include "platform/audio/Reverb.h"
#include "platform/audio/Sound.h"
#include "platform/audio/SoundFile.h"
#include "platform/audio/SoundGroup.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace plat::audio
{
namespace
{

// Init reads this when it starts a system; changing it later does not affect a device already
// open, because Close goes by Device instead.
std::atomic<Backend> g_Backend{Backend::Device};

Vector Sub(const Vector& a, const Vector& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float Dot(const Vector& a, const Vector& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float Length(const Vector& a)
{
    return std::sqrt(Dot(a, a));
}

Vector Cross(const Vector& a, const Vector& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

bool IsFinite(const Vector& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Full gain up to minDistance, then one of two curves. With a minimum of 10 and a maximum of 50,
// the linear curve gives 20 / 40 = 0.5 at distance 30 and 0 from 50 on. The inverse curve with
// rolloff 1 gives 10 / 40 = 0.25 at distance 40.
float DistanceGain(float d, float minDistance, float maxDistance, bool linear, float rolloff)
{
    if (d <= minDistance)
        return 1.0f;
    if (linear)
    {
        if (d >= maxDistance)
            return 0.0f;
        return (maxDistance - d) / (maxDistance - minDistance);
    }
    // Inverse roll-off stops falling at the maximum distance.
    const float clamped = std::min(d, maxDistance);
    const float denominator = minDistance + rolloff * (clamped - minDistance);
    // The test avoids dividing by zero, for instance when minDistance and rolloff are both 0.
    return denominator > 0.0f ? std::min(1.0f, minDistance / denominator) : 1.0f;
}

// Moves a voice on by `amount` frames, wrapping loops; false when it ran
// off the end of its sample.
bool AdvancePosition(double& position, bool looping, int32_t& loopsLeft, const SampleData& s, double amount)
{
    position += amount;
    for (;;)
    {
        // A count of 0 turns looping off, so after the last repeat the voice plays on past LoopEnd
        // to the end of the sample.
        const bool loopOn = looping && loopsLeft != 0;
        const double end = loopOn ? double(s.LoopEnd) : double(s.FrameCount);
        if (position < end)
            return true;
        if (!loopOn)
            return false;
        const double length = double(s.LoopEnd - s.LoopStart);
        if (loopsLeft < 0)
        {
            // An endless loop wraps in one step however far it overshot: with a loop from 100 to
            // 300, position 310 becomes 110.
            position = double(s.LoopStart) + std::fmod(position - end, length);
            return true;
        }
        // A counted loop goes back one length at a time, because each pass must use up one repeat
        // and the last one changes which end applies.
        position -= length;
        --loopsLeft;
    }
}

} // namespace

void SetBackend(Backend backend)
{
    g_Backend = backend;
}

Backend GetBackend()
{
    return g_Backend;
}

const char* ErrorString(Result result)
{
    switch (result)
    {
    case Result::Ok:
        return "No errors.";
    case Result::BadParameter:
        return "An invalid parameter was passed.";
    case Result::InvalidHandle:
        return "The channel has stopped or was reused.";
    case Result::NotReady:
        return "The sound system is not initialised.";
    case Result::AlreadyReady:
        return "The sound system is already initialised.";
    case Result::FileNotFound:
        return "File not found.";
    case Result::FileBad:
        return "Error loading file: its sizes or offsets are damaged.";
    case Result::Format:
        return "Unsupported file or audio format.";
    case Result::NoFreeChannel:
        return "Every channel is in use.";
    case Result::TableFull:
        return "A fixed table of the sound system is full.";
    case Result::EventNotFound:
        return "The requested event or group does not exist.";
    case Result::Output:
        return "The audio output could not be opened.";
    }
    // Reached by values outside the listed cases, such as an integer cast to Result.
    return "Unknown error.";
}

// The caller gets a system that is not ready yet and must end it with Release, as the destructor
// is private.
Result System::Create(System** out)
{
    if (!out)
        return Result::BadParameter;
    *out = new System();
    return Result::Ok;
}

System::~System()
{
    // After Release this second Close finds Ready false and returns at once.
    Close();
}

Result System::GetVersion(uint32_t* version) const
{
    if (!version)
        return Result::BadParameter;
    *version = LAYER_VERSION;
    return Result::Ok;
}

Result System::SetSoftwareChannels(int32_t count)
{
    std::lock_guard<std::mutex> guard(Lock);
    if (Ready)
        return Result::AlreadyReady;
    // The range keeps VoiceCount within the Voices array; the count can only change before Init or
    // after Close.
    if (count < 1 || count > MAX_CHANNELS)
        return Result::BadParameter;
    VoiceCount = count;
    return Result::Ok;
}

Result System::GetDriverCaps(int32_t driver, uint32_t* caps, SpeakerMode* mode) const
{
    if (driver != 0)
        return Result::BadParameter;
    if (caps)
        *caps = CAPS_EMULATED;
    if (mode)
        *mode = SpeakerMode::Stereo;
    return Result::Ok;
}

Result System::SetSpeakerMode(SpeakerMode mode)
{
    // Stereo alone is accepted, since the mix is written as two interleaved channels.
    return mode == SpeakerMode::Stereo ? Result::Ok : Result::BadParameter;
}

Result System::SetDspBufferSize(uint32_t frames, int32_t count)
{
    std::lock_guard<std::mutex> guard(Lock);
    if (Ready)
        return Result::AlreadyReady;
    // The upper bound also keeps the value within the 16-bit samples field that Init fills.
    if (frames < 64 || frames > 16384 || count < 1)
        return Result::BadParameter;
    DeviceFrames = frames;
    return Result::Ok;
}

Result System::Set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale)
{
    // The comparisons are negated so that NaN, which fails them, is rejected as well.
    if (!(dopplerScale >= 0.0f) || !(distanceFactor > 0.0f) || !(rolloffScale >= 0.0f))
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Lock);
    DopplerScale = dopplerScale;
    DistanceFactor = distanceFactor;
    RolloffScale = rolloffScale;
    return Result::Ok;
}

Result System::Init(int32_t maxChannels, uint32_t flags)
{
    std::unique_lock<std::mutex> guard(Lock);
    if (Ready)
        return Result::AlreadyReady;
    if (maxChannels < 1)
        return Result::BadParameter;
    // The smallest limit wins: 64 software channels with maxChannels 32 leave 32. The result stays
    // in VoiceCount, so a later Init starts from 32 unless SetSoftwareChannels is called in
    // between.
    VoiceCount = std::min(VoiceCount, std::min(maxChannels, MAX_CHANNELS));
    InitFlags = flags;
    OutputRate = OUTPUT_RATE;
    // The effect and its input buffer are prepared before Ready is set, because MixChunk uses both
    // once it is. The buffer holds one full chunk, the longest run MixChunk is given.
    ReverbDsp.Prepare(OutputRate);
    ReverbDsp.SetProperties(Ambient);
    ReverbInput.assign(MIX_CHUNK, 0.0f);

    if (GetBackend() == Backend::Device)
    {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return Result::Output;
        SDL_AudioSpec want{};
        want.freq = int(OutputRate);
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = uint16_t(DeviceFrames);
        want.callback = &System::DeviceCallback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // Allowing no changes makes SDL convert for the hardware, so the callback can count on
        // stereo float at OutputRate. The device opens paused.
        const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (id == 0)
        {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return Result::Output;
        }
        Device = id;
    }
    Ready = true;
    const uint32_t device = Device;
    guard.unlock();
    // Started after the unlock, since the callback takes the same lock in Mix.
    if (device)
        SDL_PauseAudioDevice(device, 0);
    return Result::Ok;
}

Result System::Close()
{
    uint32_t device = 0;
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (!Ready)
            return Result::Ok;
        device = Device;
        // Cleared under the lock, so a second Close cannot close the same device id again.
        Device = 0;
    }
    // Closing waits for the audio thread, which may be waiting for the lock.
    if (device)
    {
        SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    std::lock_guard<std::mutex> guard(Lock);
    CloseLocked();
    return Result::Ok;
}

void System::CloseLocked()
{
    // Voices stop first because they point at the sounds and groups deleted below; stopping also
    // makes the callers' channel handles stale. Pointers to sounds, groups and reverbs that
    // callers still keep are invalid afterwards. The caller holds Lock.
    for (SVoice& v : Voices)
        StopVoice(v);
    for (Sound* s : Sounds)
        delete s;
    Sounds.clear();
    for (ChannelGroup* g : ChannelGroups)
        delete g;
    ChannelGroups.clear();
    for (SoundGroup* g : SoundGroups)
        delete g;
    SoundGroups.clear();
    for (Reverb* r : Reverbs)
        delete r;
    Reverbs.clear();
    Ready = false;
}

Result System::Release()
{
    Close();
    delete this;
    return Result::Ok;
}

Result System::Update()
{
    std::lock_guard<std::mutex> guard(Lock);
    // Mixing is driven by Mix, so this only reports whether the system is ready.
    return Ready ? Result::Ok : Result::NotReady;
}

Result System::CreateSound(const char* nameOrData, uint32_t mode, const CreateSoundInfo* info, Sound** out)
{
    if (!out)
        return Result::BadParameter;
    *out = nullptr;
    if (!nameOrData)
        return Result::BadParameter;
    {
        // This is only an early way out. The system may close while the file is being decoded, so
        // AddSound checks Ready again before it lists the sound.
        std::lock_guard<std::mutex> guard(Lock);
        if (!Ready)
            return Result::NotReady;
    }

    // Read and decode without the lock: the mixer keeps playing meanwhile.
    std::vector<uint8_t> file;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    if (mode & MODE_OPEN_MEMORY)
    {
        if (!info)
            return Result::BadParameter;
        // Here nameOrData is the data itself, not a string, and its size comes from info because
        // binary data has no terminator to search for.
        bytes = reinterpret_cast<const uint8_t*>(nameOrData);
        size = info->Length;
    }
    else
    {
        const Result r = ReadSoundFile(nameOrData, file);
        if (r != Result::Ok)
            return r;
        bytes = file.data();
        size = file.size();
    }

    Sound* sound = new Sound(this);
    // The memory flag only says where the bytes came from, so the sound does not keep it. A mode
    // with neither 2D nor 3D becomes 2D.
    sound->Mode = mode & ~MODE_OPEN_MEMORY;
    if (!(sound->Mode & (MODE_2D | MODE_3D)))
        sound->Mode |= MODE_2D;
    std::string error;
    // The format is chosen by the first four bytes, not by the file name, so memory blocks and
    // files take the same route.
    if (size >= 4 && std::memcmp(bytes, "FSB4", 4) == 0)
    {
        std::vector<SampleData> samples;
        if (!ReadFsb4(bytes, size, samples, error))
        {
            delete sound;
            return Result::FileBad;
        }
        // Each sample of a bank becomes a sub-sound with its own data, while the parent stays
        // without frames and cannot be played itself. Only the parent goes into Sounds.
        for (SampleData& data : samples)
        {
            Sound* sub = new Sound(this);
            sub->Parent = sound;
            // Looping follows the bank's sample, not the caller: a caller asking for
            // MODE_LOOP_NORMAL still gets MODE_LOOP_OFF for a sample whose Loop is false.
            sub->Mode = (sound->Mode & ~(MODE_LOOP_OFF | MODE_LOOP_NORMAL)) |
                        (data.Loop ? MODE_LOOP_NORMAL : MODE_LOOP_OFF);
            // StartVoice takes distances from the Sound rather than from its Data, so they are
            // copied across.
            sub->MinDistance = data.MinDistance;
            sub->MaxDistance = data.MaxDistance;
            sub->Data = std::move(data);
            sound->SubSounds.push_back(sub);
        }
    }
    else if (size >= 4 && std::memcmp(bytes, "OggS", 4) == 0)
    {
        if (!DecodeOggVorbis(bytes, size, sound->Data, error))
        {
            delete sound;
            return Result::FileBad;
        }
    }
    else
    {
        delete sound;
        // Under four bytes there is no signature to compare, which counts as damage; a longer file
        // with an unknown signature is an unsupported format.
        return size < 4 ? Result::FileBad : Result::Format;
    }

    return AddSound(sound, out);
}

// Takes ownership either way: the sound is listed, or deleted when the system is not ready. In
// that case *out keeps the null that the callers stored beforehand.
Result System::AddSound(Sound* sound, Sound** out)
{
    std::lock_guard<std::mutex> guard(Lock);
    if (!Ready)
    {
        delete sound;
        return Result::NotReady;
    }
    Sounds.push_back(sound);
    *out = sound;
    return Result::Ok;
}

Result System::CreateSoundFromSamples(SampleData&& samples, uint32_t mode, Sound** out)
{
    if (!out)
        return Result::BadParameter;
    *out = nullptr;
    // The vector must hold exactly one value per channel and frame, so 1000 stereo frames need
    // 2000; MixVoice indexes it from FrameCount alone. A rejected call leaves the samples with the
    // caller, because they are moved only further down.
    if ((samples.Channels != 1 && samples.Channels != 2) || samples.FrameCount == 0 ||
        samples.FrameCount > MAX_SAMPLE_FRAMES || samples.Frequency < MIN_SAMPLE_RATE ||
        samples.Frequency > MAX_SAMPLE_RATE ||
        samples.Samples.size() != size_t(samples.FrameCount) * samples.Channels)
        return Result::Format;
    Sound* sound = new Sound(this);
    sound->Mode = mode & ~MODE_OPEN_MEMORY;
    if (!(sound->Mode & (MODE_2D | MODE_3D)))
        sound->Mode |= MODE_2D;
    sound->Data = std::move(samples);
    return AddSound(sound, out);
}

// Resets a slot for a new play from the sound's defaults. Generation is left alone, as only
// StopVoice changes it. The caller holds Lock.
void System::StartVoice(SVoice& v, Sound* sound, bool paused)
{
    const SampleData& s = sound->Data;
    v.Playing = true;
    v.Paused = paused;
    v.Snd = sound;
    v.Position = 0.0;
    v.Volume = s.DefaultVolume;
    v.Frequency = float(s.Frequency);
    v.Pan = s.DefaultPan;
    v.Is3D = (sound->Mode & MODE_3D) != 0;
    v.LinearRolloff = (sound->Mode & MODE_LINEAR_ROLLOFF) != 0;
    v.Looping = (sound->Mode & MODE_LOOP_NORMAL) != 0;
    // LoopsLeft counts the jumps back: 2 plays the loop three times in all, and -1 never runs out.
    v.LoopsLeft = v.Looping ? sound->LoopCount : 0;
    v.Position3D = Vector{};
    v.Velocity3D = Vector{};
    v.MinDistance = sound->MinDistance;
    v.MaxDistance = sound->MaxDistance;
    v.DirectOcclusion = 0.0f;
    v.ReverbOcclusion = 0.0f;
    v.Group = nullptr;
    // Clears the filter's memory, so the slot's previous sound does not leak into the first frames
    // of this one.
    v.Lowpass[0] = v.Lowpass[1] = 0.0f;
    v.GainsSet = false;
    v.RampLeft = 0;
}

void System::StopVoice(SVoice& v)
{
    // Returning early for an idle voice keeps it to one generation step per play.
    if (!v.Playing)
        return;
    v.Playing = false;
    v.Snd = nullptr;
    v.Group = nullptr;
    ++v.Generation; // every handle to it goes stale
}

// Turns a handle into its voice, or null if that play is over. A handle with generation 1 stops
// matching once its voice stops and the slot moves to 2, even if another sound plays there by
// then. The result can be used only while Lock is held.
System::SVoice* System::FindVoice(const Channel& handle)
{
    if (handle.Owner != this || handle.Index >= uint32_t(MAX_CHANNELS))
        return nullptr;
    SVoice& v = Voices[handle.Index];
    return v.Playing && v.Generation == handle.Generation ? &v : nullptr;
}

const System::SVoice* System::FindVoice(const Channel& handle) const
{
    return const_cast<System*>(this)->FindVoice(handle);
}

Result System::PlaySound(ChannelIndex index, Sound* sound, bool paused, Channel* channel)
{
    if (!sound || !channel)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Lock);
    if (!Ready)
        return Result::NotReady;
    if (sound->Owner != this || sound->Data.FrameCount == 0)
        return Result::BadParameter; // a bank plays through its sub-sounds
    // Reuse restarts a live voice in place without StopVoice, so its generation stays the same and
    // other copies of the handle now control the new sound. A stale handle falls through to the
    // search for a free slot.
    SVoice* voice = index == ChannelIndex::Reuse ? FindVoice(*channel) : nullptr;
    uint32_t slot = voice ? channel->Index : 0;
    if (!voice)
    {
        // Takes the lowest idle slot. Paused voices count as playing and keep theirs, and no
        // running voice is cut off to make room. Slots from VoiceCount up are never given out,
        // because MixChunk does not visit them.
        for (int32_t i = 0; i < VoiceCount; ++i)
        {
            if (!Voices[i].Playing)
            {
                voice = &Voices[i];
                slot = uint32_t(i);
                break;
            }
        }
    }
    if (!voice)
        return Result::NoFreeChannel;
    StartVoice(*voice, sound, paused);
    *channel = Channel(this, slot, voice->Generation);
    return Result::Ok;
}

Result System::CreateChannelGroup(const char* name, ChannelGroup** out)
{
    if (!out)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Lock);
    if (!Ready)
        return Result::NotReady;
    *out = new ChannelGroup(this, name);
    ChannelGroups.push_back(*out);
    return Result::Ok;
}

Result System::CreateSoundGroup(const char* name, SoundGroup** out)
{
    if (!out)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Lock);
    if (!Ready)
        return Result::NotReady;
    *out = new SoundGroup(this, name);
    SoundGroups.push_back(*out);
    return Result::Ok;
}

Result System::CreateReverb(Reverb** out)
{
    if (!out)
        return Result::BadParameter;
    *out = nullptr;
    std::lock_guard<std::mutex> guard(Lock);
    if (!Ready)
        return Result::NotReady;
    // The cap bounds the work of UpdateReverbLocked, which walks the whole list for each chunk.
    if (Reverbs.size() >= MAX_REVERBS)
        return Result::TableFull;
    *out = new Reverb(this);
    Reverbs.push_back(*out);
    return Result::Ok;
}

uint32_t System::GetReverbCount() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return uint32_t(Reverbs.size());
}

Reverb* System::GetReverb(uint32_t index) const
{
    std::lock_guard<std::mutex> guard(Lock);
    // An index past the end gives null, so callers can walk the list without a matching count. The
    // pointer is good only until the reverb is deleted, for example by ReleaseAllReverbs.
    return index < Reverbs.size() ? Reverbs[index] : nullptr;
}

Result System::ReleaseAllReverbs()
{
    std::lock_guard<std::mutex> guard(Lock);
    // Callers' reverb pointers are invalid after this, and the next mix uses the ambient settings
    // alone.
    for (Reverb* r : Reverbs)
        delete r;
    Reverbs.clear();
    return Result::Ok;
}

Result System::SetReverbAmbientProperties(const ReverbProperties* properties)
{
    if (!properties)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Lock);
    // Heard from the next mix on, because the blend is worked out afresh for each chunk.
    Ambient = *properties;
    return Result::Ok;
}

Result System::GetReverbAmbientProperties(ReverbProperties* properties) const
{
    if (!properties)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Lock);
    *properties = Ambient;
    return Result::Ok;
}

Result System::Set3DListenerAttributes(int32_t listener, const Vector* position, const Vector* velocity,
                                       const Vector* forward, const Vector* up)
{
    if (listener != 0)
        return Result::BadParameter;
    // All the vectors are checked before one is stored, so a rejected call changes nothing. A null
    // pointer leaves that attribute as it was.
    if ((position && !IsFinite(*position)) || (velocity && !IsFinite(*velocity)) ||
        (forward && !IsFinite(*forward)) || (up && !IsFinite(*up)))
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Lock);
    if (position)
        ListenerPosition = *position;
    if (velocity)
        ListenerVelocity = *velocity;
    if (forward)
        ListenerForward = *forward;
    if (up)
        ListenerUp = *up;
    return Result::Ok;
}

Result System::Get3DListenerAttributes(int32_t listener, Vector* position, Vector* velocity, Vector* forward,
                                       Vector* up) const
{
    if (listener != 0)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Lock);
    if (position)
        *position = ListenerPosition;
    if (velocity)
        *velocity = ListenerVelocity;
    if (forward)
        *forward = ListenerForward;
    if (up)
        *up = ListenerUp;
    return Result::Ok;
}

Result System::GetChannelsPlaying(int32_t* count) const
{
    if (!count)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Lock);
    int32_t n = 0;
    // Paused voices are counted too, as they still hold their slots.
    for (const SVoice& v : Voices)
        n += v.Playing ? 1 : 0;
    *count = n;
    return Result::Ok;
}

void System::ReleaseSoundLocked(Sound* sound)
{
    for (SVoice& v : Voices)
    {
        // Sub-sounds are matched through Parent, so releasing a bank also silences its samples
        // before their data goes. Testing Playing first matters, because an idle voice has a null
        // Snd.
        if (v.Playing && (v.Snd == sound || v.Snd->Parent == sound))
            StopVoice(v);
    }
    // Finds nothing to erase for a sub-sound, which is never in this list.
    Sounds.erase(std::remove(Sounds.begin(), Sounds.end(), sound), Sounds.end());
    delete sound;
}

void System::DeviceCallback(void* user, uint8_t* stream, int length)
{
    System* self = static_cast<System*>(user);
    // SDL gives the length in bytes, and a stereo float frame takes 8, so 8192 bytes are 1024
    // frames.
    self->Mix(reinterpret_cast<float*>(stream), uint32_t(length) / (2 * sizeof(float)));
}

void System::Mix(float* out, uint32_t frames)
{
    std::lock_guard<std::mutex> guard(Lock);
    while (frames > 0)
    {
        // Requests are split to fit ReverbInput: 2500 frames become 1024, 1024 and 452. The lock
        // is held across all the pieces, so changes from other threads land between calls.
        const uint32_t n = std::min(frames, MIX_CHUNK);
        // Voices add to the buffer, so it must start at zero; this is also the silence heard when
        // the system is not ready.
        std::fill(out, out + 2 * n, 0.0f);
        if (Ready)
            MixChunk(out, n);
        out += 2 * n;
        frames -= n;
    }
}

// Blends the active zones by how deep the listener is inside each. With distances 10 and 50, a
// listener 20 away gets weight 30 / 40 = 0.75, and the ambient settings supply the other 0.25.
float System::UpdateReverbLocked()
{
    ReverbProperties blend{0.0f, 0.0f, 0.0f, 0.0f};
    float zoneWeight = 0.0f;
    for (const Reverb* r : Reverbs)
    {
        if (!r->Active)
            continue;
        const float d = Length(Sub(ListenerPosition, r->Position));
        float w = 0.0f;
        if (d <= r->MinDistance)
            w = 1.0f;
        else if (d < r->MaxDistance)
            w = (r->MaxDistance - d) / (r->MaxDistance - r->MinDistance);
        if (w <= 0.0f)
            continue;
        blend.WetLevel += w * r->Properties.WetLevel;
        blend.DecayTime += w * r->Properties.DecayTime;
        blend.Damping += w * r->Properties.Damping;
        blend.PreDelay += w * r->Properties.PreDelay;
        zoneWeight += w;
    }
    // Overlapping zones share the listener; the ambient reverb fills the rest.
    if (zoneWeight > 1.0f)
    {
        // Weights of 1 and 0.5 are scaled to 2/3 and 1/3, so overlapping zones average instead of
        // adding up.
        blend.WetLevel /= zoneWeight;
        blend.DecayTime /= zoneWeight;
        blend.Damping /= zoneWeight;
        blend.PreDelay /= zoneWeight;
        zoneWeight = 1.0f;
    }
    const float a = 1.0f - zoneWeight;
    blend.WetLevel += a * Ambient.WetLevel;
    blend.DecayTime += a * Ambient.DecayTime;
    blend.Damping += a * Ambient.Damping;
    blend.PreDelay += a * Ambient.PreDelay;
    ReverbDsp.SetProperties(blend);
    return blend.WetLevel;
}

void System::MixChunk(float* out, uint32_t frames)
{
    // The blend comes first because its wet level decides whether voices send to the reverb at
    // all.
    const bool reverbOn = UpdateReverbLocked() > 0.0f;
    if (reverbOn)
        std::fill(ReverbInput.begin(), ReverbInput.begin() + frames, 0.0f);
    for (int32_t i = 0; i < VoiceCount; ++i)
    {
        SVoice& v = Voices[i];
        if (v.Playing && !v.Paused)
            MixVoice(v, out, ReverbInput.data(), frames, reverbOn);
    }
    if (reverbOn)
        ReverbDsp.Process(ReverbInput.data(), out, frames);
    else if (!ReverbDsp.IsSilent())
        ReverbDsp.Clear();
    // Clamped only after everything is summed, since several loud voices together can pass full
    // scale.
    for (uint32_t i = 0; i < 2 * frames; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

// Adds one voice to the chunk: it works out left, right and reverb gains, sets up a ramp towards
// them, then resamples frame by frame. Volume, position and pitch are read once per chunk. The
// voice may be stopped on return.
void System::MixVoice(SVoice& v, float* out, float* reverbIn, uint32_t frames, bool reverbOn)
{
    const SampleData& s = v.Snd->Data;
    float volume = v.Volume;
    if (v.Group)
        volume *= v.Group->Volume;
    if (v.Snd->Group)
        volume *= v.Snd->Group->Volume;

    float pan = v.Pan;
    float direct = volume;
    float send = 0.0f;
    double pitch = 1.0;
    if (v.Is3D)
    {
        const Vector rel = Sub(v.Position3D, ListenerPosition);
        const float d = Length(rel);
        const float gain =
            volume * DistanceGain(d, v.MinDistance, v.MaxDistance, v.LinearRolloff, RolloffScale);
        // The two occlusions act separately: with gain 0.8 and direct occlusion 0.5, the direct
        // sound drops to 0.4 while the reverb send can stay at 0.8.
        direct = gain * (1.0f - std::clamp(v.DirectOcclusion, 0.0f, 1.0f));
        send = reverbOn ? gain * (1.0f - std::clamp(v.ReverbOcclusion, 0.0f, 1.0f)) : 0.0f;
        pan = 0.0f;
        // A sound right at the listener has no direction, so it stays centred at its normal pitch
        // and the divisions by d are skipped.
        if (d > 1e-6f)
        {
            // With the default up (0, 1, 0) and forward (0, 0, 1) this gives (1, 0, 0), so +x is
            // on the right. Pan is the cosine of the angle to it: a sound at (3, 0, 4) gets 3 / 5
            // = 0.6. Parallel up and forward give no right side, and pan stays 0.
            const Vector right = Cross(ListenerUp, ListenerForward);
            const float rightLength = Length(right);
            if (rightLength > 1e-6f)
                pan = std::clamp(Dot(rel, right) / (d * rightLength), -1.0f, 1.0f);
            if (DopplerScale > 0.0f)
            {
                // u points from the sound to the listener.
                const Vector u{-rel.x / d, -rel.y / d, -rel.z / d};
                const float c = SPEED_OF_SOUND * DistanceFactor;
                // Positive vs means the sound approaches, and positive vl means the listener moves
                // away. With c at 340, an approach at 34 gives 340 / 306, about 1.11. Capping vs
                // at 0.9c keeps the divisor positive.
                const float vs = std::min(Dot(v.Velocity3D, u) * DopplerScale, 0.9f * c);
                const float vl = std::max(Dot(ListenerVelocity, u) * DopplerScale, -0.9f * c);
                pitch = std::clamp(double(c - vl) / double(c - vs), 0.1, 10.0);
            }
        }
    }
    pan = std::clamp(pan, -1.0f, 1.0f);
    // The centre plays at full level on both sides, and panning only lowers the far side: 0.5
    // gives left 0.5 and right 1.
    const float gainL = direct * std::min(1.0f, 1.0f - pan);
    const float gainR = direct * std::min(1.0f, 1.0f + pan);
    // Source frames per output frame: 44100 Hz into 48000 Hz gives 0.91875. A negative frequency
    // becomes 0 and holds the position.
    const double step = std::max(0.0, double(v.Frequency) * pitch / double(OutputRate));

    const float target[3] = {gainL, gainR, send};
    if (!v.GainsSet)
    {
        for (int k = 0; k < 3; ++k)
            v.Gain[k] = v.GainTarget[k] = target[k];
        v.RampLeft = 0;
        v.GainsSet = true;
    }
    else if (target[0] != v.GainTarget[0] || target[1] != v.GainTarget[1] || target[2] != v.GainTarget[2])
    {
        // A new volume, pan or position glides there instead of jumping, which would click.
        for (int k = 0; k < 3; ++k)
        {
            v.GainTarget[k] = target[k];
            // Starts from the gain reached so far, even in the middle of a ramp: from 0.2 to 1.0
            // the step is 0.8 / 64 = 0.0125.
            v.GainStep[k] = (target[k] - v.Gain[k]) / float(VOLUME_RAMP);
        }
        v.RampLeft = VOLUME_RAMP;
    }

    // Waits for the ramp to finish, so that a fade to zero is heard to its end.
    if (v.RampLeft == 0 && v.Gain[0] == 0.0f && v.Gain[1] == 0.0f && v.Gain[2] == 0.0f)
    {
        // Silent: keep its place in the sample without mixing it.
        if (!AdvancePosition(v.Position, v.Looping, v.LoopsLeft, s, step * frames))
            StopVoice(v);
        return;
    }

    const bool lowpass = (InitFlags & INIT_OCCLUSION_LOWPASS) && v.DirectOcclusion > 0.0f;
    // The filter's smoothing factor: occlusion 0 gives 1, which passes the signal unchanged, and
    // full occlusion gives 0.15, which dulls it most.
    const float alpha = 1.0f - 0.85f * std::clamp(v.DirectOcclusion, 0.0f, 1.0f);
    const bool stereo = s.Channels == 2;
    const float scale = 1.0f / 32768.0f;
    for (uint32_t i = 0; i < frames; ++i)
    {
        const uint32_t i0 = uint32_t(v.Position);
        const float frac = float(v.Position - double(i0));
        const bool loopOn = v.Looping && v.LoopsLeft != 0;
        uint32_t i1 = i0 + 1;
        // The second point for interpolation must stay inside the sample. In a loop from 100 to
        // 300, frame 299 blends towards frame 100, so the seam is smooth; without a loop the last
        // frame repeats.
        if (i1 >= (loopOn ? s.LoopEnd : s.FrameCount))
            i1 = loopOn ? s.LoopStart : i0;
        float left;
        float right;
        if (stereo)
        {
            const int16_t* a = &s.Samples[size_t(i0) * 2];
            const int16_t* b = &s.Samples[size_t(i1) * 2];
            left = (float(a[0]) + (float(b[0]) - float(a[0])) * frac) * scale;
            right = (float(a[1]) + (float(b[1]) - float(a[1])) * frac) * scale;
        }
        else
        {
            const float a = s.Samples[i0];
            const float b = s.Samples[i1];
            left = right = (a + (b - a) * frac) * scale;
        }
        if (v.RampLeft > 0)
        {
            --v.RampLeft;
            // The last step copies the target exactly. Rounding in the added steps could otherwise
            // leave a tiny remainder, and the silence test above compares with exactly 0.
            for (int k = 0; k < 3; ++k)
                v.Gain[k] = v.RampLeft == 0 ? v.GainTarget[k] : v.Gain[k] + v.GainStep[k];
        }
        // The send is the mono average, taken before the low-pass, so direct occlusion does not
        // dull what reaches the reverb.
        if (reverbOn && v.Gain[2] != 0.0f)
            reverbIn[i] += 0.5f * (left + right) * v.Gain[2];
        if (lowpass)
        {
            v.Lowpass[0] += alpha * (left - v.Lowpass[0]);
            v.Lowpass[1] += alpha * (right - v.Lowpass[1]);
            left = v.Lowpass[0];
            right = v.Lowpass[1];
        }
        out[2 * i] += left * v.Gain[0];
        out[2 * i + 1] += right * v.Gain[1];
        if (!AdvancePosition(v.Position, v.Looping, v.LoopsLeft, s, step))
        {
            // StopVoice clears Snd and frees the slot, so mixing must end here; the rest of the
            // chunk gets nothing more from this voice.
            StopVoice(v);
            return;
        }
    }
}

} // namespace plat::audio
