/*
 * Converts effects from nominal units to SDL's and plays them on an SDL haptic device, or logs the
 * calls in a recording backend. MakeSdlHapticEffect picks the SDL effect type from the kind and
 * the device's features. The SDL backend queries those features once and uses them for support
 * checks, creation and updates alike, so an effect of one kind keeps one SDL type for its whole
 * life.
 */
#include "platform/os/Haptics.h"

#include <SDL2/SDL.h>

#include <algorithm>

namespace plat::os
{

bool RecordingHapticBackend::Supports(HapticKind kind) const
{
    return kind == HapticKind::Constant ? SupportsConstant : SupportsSpring;
}

int RecordingHapticBackend::Create(const SHapticEffect& effect)
{
    // A refused creation is not logged and uses up no id.
    if (!Supports(effect.Kind))
        return -1;
    const int id = NextId++;
    Calls.push_back({Op::Create, id, effect, 0.0f});
    return id;
}

bool RecordingHapticBackend::Update(int id, const SHapticEffect& effect)
{
    // The id is not checked: an update under an unknown or destroyed id is logged too and reports
    // success.
    Calls.push_back({Op::Update, id, effect, 0.0f});
    return true;
}

void RecordingHapticBackend::Destroy(int id)
{
    Calls.push_back({Op::Destroy, id, {}, 0.0f});
}

void RecordingHapticBackend::SetGain(float gain)
{
    Calls.push_back({Op::Gain, -1, {}, gain});
}

void RecordingHapticBackend::SetAutoCenter(bool on)
{
    Calls.push_back({Op::AutoCenter, -1, {}, on ? 1.0f : 0.0f});
}

const SHapticEffect* RecordingHapticBackend::Last(int id) const
{
    // Searching from the newest call finds the latest state. Destroy calls are passed over, so a
    // destroyed effect can still be read. The pointer goes into Calls, and the next logged call
    // may invalidate it.
    for (auto it = Calls.rbegin(); it != Calls.rend(); ++it)
        if (it->Id == id && (it->What == Op::Create || it->What == Op::Update))
            return &it->Effect;
    return nullptr;
}

size_t RecordingHapticBackend::CountOf(Op what) const
{
    return static_cast<size_t>(
        std::count_if(Calls.begin(), Calls.end(), [what](const SCall& call) { return call.What == what; }));
}

int16_t HapticLevelToSdl(int level)
{
    // 5000 gives 16383 and -10000 gives -32767; 12000 would give 39320 and is held at 32767, where
    // a bare cast would turn it negative.
    const long scaled = static_cast<long>(level) * 32767 / HAPTIC_NOMINAL_MAX;
    return static_cast<int16_t>(std::clamp(scaled, -32768L, 32767L));
}

uint16_t HapticMagnitudeToSdl(unsigned magnitude)
{
    // Envelope levels share the positive half of the force level's scale, hence the limit of
    // 32767: 2500 gives 8191.
    const unsigned long scaled = static_cast<unsigned long>(magnitude) * 32767u / HAPTIC_NOMINAL_MAX;
    return static_cast<uint16_t>(std::min(scaled, 32767ul));
}

uint16_t HapticSaturationToSdl(unsigned saturation)
{
    // Saturations use the full unsigned range: 5000 gives 32767 and 10000 gives 65535.
    const unsigned long scaled = static_cast<unsigned long>(saturation) * 65535u / HAPTIC_NOMINAL_MAX;
    return static_cast<uint16_t>(std::min(scaled, 65535ul));
}

uint16_t HapticRumbleToSdl(unsigned magnitude)
{
    // A motor's speed takes SDL's whole 16-bit scale.
    const unsigned long scaled = static_cast<unsigned long>(magnitude) * 65535u / HAPTIC_NOMINAL_MAX;
    return static_cast<uint16_t>(std::min(scaled, 65535ul));
}

namespace
{
Uint32 SdlLength(uint32_t length)
{
    return length == 0xFFFFFFFFu ? SDL_HAPTIC_INFINITY : length;
}
} // namespace

void MakeSdlHapticEffect(const SHapticEffect& effect, unsigned features, SDL_HapticEffect* out)
{
    SDL_HapticEffect& sdl = *out;
    sdl = SDL_HapticEffect{};
    if (effect.Kind == HapticKind::Spring)
    {
        sdl.type = SDL_HAPTIC_SPRING;
        sdl.condition.type = SDL_HAPTIC_SPRING;
        sdl.condition.direction.type = SDL_HAPTIC_CARTESIAN;
        sdl.condition.direction.dir[0] = 1;
        sdl.condition.length = SdlLength(effect.Length);
        // SDL keeps condition values for up to three axes; each gets the same ones.
        for (int axis = 0; axis < 3; ++axis)
        {
            sdl.condition.right_sat[axis] = HapticSaturationToSdl(effect.RightSaturation);
            sdl.condition.left_sat[axis] = HapticSaturationToSdl(effect.LeftSaturation);
            sdl.condition.right_coeff[axis] = HapticLevelToSdl(effect.RightCoeff);
            sdl.condition.left_coeff[axis] = HapticLevelToSdl(effect.LeftCoeff);
            sdl.condition.deadband[axis] = HapticSaturationToSdl(effect.Deadband);
            sdl.condition.center[axis] = HapticLevelToSdl(effect.Center);
        }
        return;
    }
    // Only constant forces get this far. The rumble has no envelope, so attack and fade are lost
    // here.
    if (!(features & SDL_HAPTIC_CONSTANT))
    {
        // A motor has no direction, so the sign is dropped: -5000 and 5000 both give 32767.
        const uint16_t size = HapticRumbleToSdl(static_cast<unsigned>(std::abs(int(effect.Level))));
        sdl.type = SDL_HAPTIC_LEFTRIGHT;
        sdl.leftright.length = SdlLength(effect.Length);
        sdl.leftright.large_magnitude = size;
        sdl.leftright.small_magnitude = size;
        return;
    }
    sdl.type = SDL_HAPTIC_CONSTANT;
    sdl.constant.type = SDL_HAPTIC_CONSTANT;
    sdl.constant.direction.type = SDL_HAPTIC_CARTESIAN;
    sdl.constant.direction.dir[0] = 1;
    sdl.constant.length = SdlLength(effect.Length);
    sdl.constant.level = HapticLevelToSdl(effect.Level);
    // SDL's envelope times are 16 bits wide. Limiting before the cast makes 70000 ms 65535, where
    // the cast alone would wrap it to 4464.
    sdl.constant.attack_length = static_cast<Uint16>(std::min<uint32_t>(effect.AttackLength, 0xFFFF));
    sdl.constant.attack_level = HapticMagnitudeToSdl(effect.AttackLevel);
    sdl.constant.fade_length = static_cast<Uint16>(std::min<uint32_t>(effect.FadeLength, 0xFFFF));
    sdl.constant.fade_level = HapticMagnitudeToSdl(effect.FadeLevel);
}

namespace
{
// SDL's haptic device. A pad that can only rumble plays the constant force
// as a rumble of the force's size.
class SdlHapticBackend : public IHapticBackend
{
public:
    // The backend takes over the open device and closes it in its destructor.
    explicit SdlHapticBackend(SDL_Haptic* haptic) : Haptic(haptic), Features(SDL_HapticQuery(haptic)) {}
    ~SdlHapticBackend() override { SDL_HapticClose(Haptic); }

    bool Supports(HapticKind kind) const override
    {
        if (kind == HapticKind::Spring)
            return (Features & SDL_HAPTIC_SPRING) != 0;
        // A device with only rumble motors counts as supporting constant forces, because
        // MakeSdlHapticEffect falls back to a left/right effect for it.
        return (Features & (SDL_HAPTIC_CONSTANT | SDL_HAPTIC_LEFTRIGHT)) != 0;
    }

    int Create(const SHapticEffect& effect) override
    {
        if (!Supports(effect.Kind))
            return -1;
        SDL_HapticEffect sdl;
        MakeSdlHapticEffect(effect, Features, &sdl);
        const int id = SDL_HapticNewEffect(Haptic, &sdl);
        if (id < 0)
            return -1;
        // SDL_HapticNewEffect only puts the effect on the device; this starts it, for one run.
        SDL_HapticRunEffect(Haptic, id, 1);
        return id;
    }

    bool Update(int id, const SHapticEffect& effect) override
    {
        // SDL cannot change an effect's type in an update, so an id must stay with the kind it was
        // created for.
        SDL_HapticEffect sdl;
        MakeSdlHapticEffect(effect, Features, &sdl);
        return SDL_HapticUpdateEffect(Haptic, id, &sdl) == 0;
    }

    void Destroy(int id) override { SDL_HapticDestroyEffect(Haptic, id); }

    void SetGain(float gain) override
    {
        // SDL takes the gain as 0 to 100, so 0.5 becomes 50. Devices without gain control ignore
        // the call.
        if (Features & SDL_HAPTIC_GAIN)
            SDL_HapticSetGain(Haptic, static_cast<int>(std::clamp(gain, 0.0f, 1.0f) * 100.0f));
    }

    void SetAutoCenter(bool on) override
    {
        if (Features & SDL_HAPTIC_AUTOCENTER)
            SDL_HapticSetAutocenter(Haptic, on ? 100 : 0);
    }

private:
    SDL_Haptic* Haptic;
    unsigned Features;
};
} // namespace

std::unique_ptr<IHapticBackend> OpenSdlHaptic(_SDL_Joystick* joystick)
{
    // SDL's haptic subsystem must be running before this is called. SDL_JoystickIsHaptic can also
    // return a negative error, which the comparison with SDL_TRUE rejects.
    if (!joystick || SDL_WasInit(SDL_INIT_HAPTIC) == 0 || SDL_JoystickIsHaptic(joystick) != SDL_TRUE)
        return nullptr;
    SDL_Haptic* haptic = SDL_HapticOpenFromJoystick(joystick);
    if (!haptic)
        return nullptr;
    return std::make_unique<SdlHapticBackend>(haptic);
}

} // namespace plat::os
