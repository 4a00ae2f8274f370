#pragma once
#include <cstdint>
#include <memory>
#include <vector>

struct _SDL_Joystick;
union SDL_HapticEffect;

namespace plat::os
{

enum class HapticKind : uint8_t
{
    Constant, // a constant force along the device's axis
    Spring,   // a force that centres the device
};

// One force-feedback effect in the units of the OIS interface: levels and
// coefficients -10000 to 10000, saturations 0 to 10000, times in ms.
struct SHapticEffect
{
    HapticKind Kind = HapticKind::Constant;
    uint32_t Length = 0xFFFFFFFFu; // play time; all ones plays until stopped
    // Constant force.
    int16_t Level = 0;
    uint16_t AttackLevel = 0;
    uint32_t AttackLength = 0;
    uint16_t FadeLevel = 0;
    uint32_t FadeLength = 0;
    // Spring.
    int16_t RightCoeff = 0;
    int16_t LeftCoeff = 0;
    uint16_t RightSaturation = 0;
    uint16_t LeftSaturation = 0;
    uint16_t Deadband = 0;
    int16_t Center = 0;
};

constexpr int HAPTIC_NOMINAL_MAX = 10000;

// Where force-feedback effects go: SDL's haptics for a real device, a
// recording backend in tests.
class IHapticBackend
{
public:
    virtual ~IHapticBackend() = default;
    virtual bool Supports(HapticKind kind) const = 0;
    // Creates and starts an effect; its id, or -1 when the device refuses it.
    virtual int Create(const SHapticEffect& effect) = 0;
    virtual bool Update(int id, const SHapticEffect& effect) = 0;
    virtual void Destroy(int id) = 0;
    virtual void SetGain(float gain) = 0;
    virtual void SetAutoCenter(bool on) = 0;
};

// Keeps every call for a test to read.
class RecordingHapticBackend : public IHapticBackend
{
public:
    enum class Op : uint8_t
    {
        Create,
        Update,
        Destroy,
        Gain,
        AutoCenter,
    };
    struct SCall
    {
        Op What;
        int Id;
        SHapticEffect Effect;
        float Value; // gain, or 1 / 0 for auto-centring
    };

    bool Supports(HapticKind kind) const override;
    int Create(const SHapticEffect& effect) override;
    bool Update(int id, const SHapticEffect& effect) override;
    void Destroy(int id) override;
    void SetGain(float gain) override;
    void SetAutoCenter(bool on) override;

    // The effect last created or updated under an id; null when none.
    const SHapticEffect* Last(int id) const;
    size_t CountOf(Op what) const;

    std::vector<SCall> Calls;
    bool SupportsConstant = true;
    bool SupportsSpring = true;

private:
    int NextId = 0;
};

// SDL's haptics of a joystick; null when the device has none.
std::unique_ptr<IHapticBackend> OpenSdlHaptic(_SDL_Joystick* joystick);

// The conversions to SDL's units (full 16-bit scales), saturating.
int16_t HapticLevelToSdl(int level);
uint16_t HapticMagnitudeToSdl(unsigned magnitude); // envelope levels
uint16_t HapticSaturationToSdl(unsigned saturation);
uint16_t HapticRumbleToSdl(unsigned magnitude); // a rumble motor's speed

// The SDL effect for a device with these SDL_HAPTIC_* features. Without a
// constant force, the constant force is played as a rumble of its size.
void MakeSdlHapticEffect(const SHapticEffect& effect, unsigned features, SDL_HapticEffect* out);

} // namespace plat::os
