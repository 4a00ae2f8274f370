/*
 * Drives a joystick's force feedback from a small map of named variables. CreateJoystick opens a
 * device, builds the constant effect and, on a wheel, a spring, and ties the variables to the
 * constant effect through VariableEffect. PlayForceEffect and SilenceForce alter only the range
 * and step of the triangle wave; the effect changes when the variables next update and
 * ApplyForceVariables writes them into it, and UploadForce then sends it. The spring bypasses the
 * variables: SetSpringStrength sends it directly. ReleaseForceFeedback has to run while the
 * joystick still exists, because the feedback interface comes from it.
 */
#include "engine/kernel/ForceFeedback.h"

#include <ois/OISEffect.h>
#include <ois/OISException.h>
#include <ois/OISForceFeedback.h>
#include <ois/OISInputManager.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "platform/os/InputDevices.h"

namespace
{
// The "Force" triangle: from 0 between -10000 and 10000 in steps of 800.
constexpr double FORCE_INITIAL = 0.0;
constexpr double FORCE_LIMIT = 10000.0;
constexpr double FORCE_STEP = 800.0;
// A joystick other than a wheel takes its force on this scale.
constexpr double JOYSTICK_FORCE_SCALE = 65535.0;
// 40000 / (frequency x 50) per frame.
constexpr double FORCE_WAVE_RATE = 40000.0;
constexpr double FORCE_WAVE_FRAMES = 50.0;
// What a device takes for a spring's coefficients and saturations.
constexpr int SPRING_COEFF_LIMIT = 10000;
constexpr int SPRING_SATURATION_LIMIT = 10000;
constexpr int SPRING_SATURATION_CREATED = 10000;
constexpr int SPRING_SATURATION_PLAYING = 5000;

// Hashed once at start-up. These are the keys CreateJoystick inserts under, so FindForceVariable
// with the same text reaches the same entries.
const uint32_t FORCE_ID = HashName("Force");
const uint32_t ATTACK_FACTOR_ID = HashName("AttackFactor");

// Truncates towards zero and saturates at the field's limits.
double TruncateInto(double value, double low, double high)
{
    // NaN fails both comparisons below and would reach the integer cast, whose result is then
    // undefined.
    if (std::isnan(value))
        return 0.0;
    value = std::trunc(value);
    return value < low ? low : (value > high ? high : value);
}

int16_t SaturateInt16(double value)
{
    return static_cast<int16_t>(TruncateInto(value, -32768.0, 32767.0));
}

// A negative value becomes 0, so a caller that wants a size passes the absolute value.
uint16_t SaturateUint16(double value)
{
    return static_cast<uint16_t>(TruncateInto(value, 0.0, 65535.0));
}

int16_t SpringCoefficient(double value)
{
    return static_cast<int16_t>(TruncateInto(value, -SPRING_COEFF_LIMIT, SPRING_COEFF_LIMIT));
}

uint16_t SpringSaturation(double value)
{
    return static_cast<uint16_t>(TruncateInto(value, 0.0, SPRING_SATURATION_LIMIT));
}

// The cast relies on CreateJoystick storing a TriangleVariable under this key and nothing else.
TriangleVariable* ForceOf(const CSortedMap& variables)
{
    return static_cast<TriangleVariable*>(variables.Find(FORCE_ID));
}
} // namespace

// Reset also goes through here, so an initial value outside the current range is clamped as well.
void LimitedVariable::SetValue(double value)
{
    Value = value < Minimum ? Minimum : (value > Maximum ? Maximum : value);
}

void TriangleVariable::Update()
{
    const double next = Value + Step;
    // With the limits at 10000 and a step of 800, 9600 would go to 10400: the value stops at
    // 10000, the step becomes -800 and the next update gives 9200. A range narrowed since the last
    // update pulls the value in the same way.
    if (next > Maximum)
    {
        Value = Maximum;
        Step = -Step;
    }
    else if (next < Minimum)
    {
        Value = Minimum;
        Step = -Step;
    }
    else
        Value = next;
}

// Moves all variables on before the apply function reads them, so the effect gets values of one
// frame. Active is left for the caller to check, and nothing is sent to the device here.
void SVariableEffect::Update()
{
    if (!Variables)
        return;
    for (uint32_t i = 0; i < Variables->GetCount(); ++i)
        Variables->ValueAtAs<Variable>(i)->Update();
    if (Apply && Effect)
        Apply(*Effect, *Variables);
}

// Restores values only: a triangle keeps its current limits, step and direction.
void SVariableEffect::Reset()
{
    if (!Variables)
        return;
    for (uint32_t i = 0; i < Variables->GetCount(); ++i)
        Variables->ValueAtAs<Variable>(i)->Reset();
    if (Apply && Effect)
        Apply(*Effect, *Variables);
}

Variable* FindForceVariable(const CSortedMap& variables, const char* name)
{
    return static_cast<Variable*>(variables.Find(HashName(name)));
}

void ApplyForceVariables(OIS::Effect& effect, const CSortedMap& variables)
{
    // The cast below is valid only for a constant force, so other kinds are left untouched.
    if (effect.force != OIS::Effect::ConstantForce)
        return;
    const auto* forceVariable = static_cast<const Variable*>(variables.Find(FORCE_ID));
    const auto* attackVariable = static_cast<const Variable*>(variables.Find(ATTACK_FACTOR_ID));
    // A missing force counts as 0, and a missing attack factor as 1, which makes the attack level
    // equal to the force.
    const double force = forceVariable ? forceVariable->GetValue() : 0.0;
    const double attackFactor = attackVariable ? attackVariable->GetValue() : 1.0;
    auto* constant = static_cast<OIS::ConstantEffect*>(effect.getForceEffect());
    // A force past the 16-bit range saturates: wrapped, the wave would jump sign.
    constant->level = SaturateInt16(force);
    // The envelope levels are unsigned sizes while the level keeps its sign: a force of -6000 with
    // factor 1 gives level -6000, attack 6000 and fade 6000.
    constant->envelope.attackLevel = SaturateUint16(std::fabs(force * attackFactor));
    constant->envelope.fadeLevel = SaturateUint16(std::fabs(force));
}

void CInputManager::CreateJoystick()
{
    // The effects are removed through the old joystick's interface, so this comes before that
    // joystick is destroyed.
    ReleaseForceFeedback();
    if (Joystick && InputSystem)
    {
        try
        {
            InputSystem->destroyInputObject(Joystick);
        }
        catch (const std::exception&)
        {
        }
    }
    Joystick = nullptr;
    JoystickInUse = false;
    if (!InputSystem || InputSystem->getNumberOfDevices(OIS::OISJoyStick) <= 0)
        return;

    // Turns a failed open into null so that the next choice can be tried. The true asks for
    // buffered input, which is what makes the event callbacks fire.
    auto open = [this](const std::string& vendor) -> OIS::JoyStick*
    {
        try
        {
            return static_cast<OIS::JoyStick*>(
                InputSystem->createInputObject(OIS::OISJoyStick, true, vendor));
        }
        catch (const std::exception&)
        {
            return nullptr;
        }
    };
    // The preferred one when it is attached, else the first.
    OIS::JoyStick* joystick = nullptr;
    if (PreferredJoystickName && PreferredJoystickName[0])
        joystick = open(std::string(PreferredJoystickName,
                                    strnlen(PreferredJoystickName, PREFERRED_JOYSTICK_NAME_SIZE - 1)));
    if (!joystick)
        joystick = open(plat::os::OIS_SDL_VENDOR);
    if (!joystick)
        joystick = open(std::string());
    if (!joystick)
        return;
    Joystick = joystick;
    Joystick->setEventCallback(this);
    // An empty preference is filled with the name of the device that opened, cut to fit with its
    // terminator. A name already there is kept even if another device had to be used.
    if (PreferredJoystickName && !PreferredJoystickName[0])
    {
        const std::string& name = Joystick->vendor();
        const size_t length = std::min(name.size(), static_cast<size_t>(PREFERRED_JOYSTICK_NAME_SIZE - 1));
        std::memcpy(PreferredJoystickName, name.data(), length);
        PreferredJoystickName[length] = '\0';
    }

    // Null when the device has no force feedback; no effects or variables are then made, and the
    // force methods find nothing to act on.
    Feedback = static_cast<OIS::ForceFeedback*>(Joystick->queryInterface(OIS::Interface::ForceFeedback));
    if (Feedback)
    {
        ConstantEffect = new OIS::Effect(OIS::Effect::ConstantForce, OIS::Effect::Constant);
        auto* constant = static_cast<OIS::ConstantEffect*>(ConstantEffect->getForceEffect());
        constant->level = 0;
        constant->envelope = OIS::Envelope();
        // ReleaseForceFeedback deletes these variables. It emptied the map above, so both keys are
        // free.
        ForceVariables.Insert(FORCE_ID,
                              new TriangleVariable(FORCE_INITIAL, -FORCE_LIMIT, FORCE_LIMIT, FORCE_STEP));
        ForceVariables.Insert(ATTACK_FACTOR_ID, new Constant(1.0));
        VariableEffect.Effect = ConstantEffect;
        VariableEffect.Variables = &ForceVariables;
        VariableEffect.Apply = &ApplyForceVariables;
        // Writes the initial force of 0 into the effect before its first upload.
        VariableEffect.Reset();
        VariableEffect.Active = true;
        Feedback->upload(ConstantEffect);

        if (IsJoystickWheel())
        {
            SpringEffect = new OIS::Effect(OIS::Effect::ConditionalForce, OIS::Effect::Spring);
            auto* spring = static_cast<OIS::ConditionalEffect*>(SpringEffect->getForceEffect());
            spring->rightCoeff = spring->leftCoeff = SpringCoefficient(SpringScale);
            // Both sides saturate alike; a saturation is a size, never negative.
            spring->rightSaturation = spring->leftSaturation = SpringSaturation(SPRING_SATURATION_CREATED);
            Feedback->upload(SpringEffect);
        }
    }
    // The triangle was made with its full range, so it is flattened here to keep the device still
    // until PlayForceEffect is called.
    SilenceForce();
    JoystickInUse = false;
}

// Also runs when nothing was created: the deletes then get null and the loop has no entries.
void CInputManager::ReleaseForceFeedback()
{
    if (Feedback)
    {
        if (ConstantEffect)
            Feedback->remove(ConstantEffect);
        if (SpringEffect)
            Feedback->remove(SpringEffect);
    }
    delete ConstantEffect;
    delete SpringEffect;
    ConstantEffect = nullptr;
    SpringEffect = nullptr;
    // The variables were allocated in CreateJoystick and must be deleted before Clear drops the
    // pointers to them.
    for (uint32_t i = 0; i < ForceVariables.GetCount(); ++i)
        delete ForceVariables.ValueAtAs<Variable>(i);
    ForceVariables.Clear();
    // Drops the pointer to the deleted effect and clears Active, so CaptureInput stops updating
    // it.
    VariableEffect = SVariableEffect{};
    Feedback = nullptr;
}

// Only flattens the wave: the value falls to 0 at the next variable update, and the device hears
// of it at the upload after that.
void CInputManager::SilenceForce()
{
    if (TriangleVariable* force = ForceOf(ForceVariables))
    {
        force->SetRange(0.0, 0.0);
        force->SetStep(0.0);
    }
    TimedForceRemaining = 0.0f;
}

void CInputManager::UploadForce()
{
    if (Feedback && ConstantEffect)
        Feedback->upload(ConstantEffect);
}

void CInputManager::PlayForceEffect(float strength, float frequency, float duration)
{
    // Forces start only while the joystick was the last device used; a key press clears the flag.
    if (!JoystickInUse)
        return;
    // A running timed force is only replaced when asked (negative duration).
    if (TimedForceRemaining > 0.0f && duration >= 0.0f)
        return;
    if (TriangleVariable* force = ForceOf(ForceVariables))
    {
        const double scale = IsJoystickWheel() ? static_cast<double>(ForceScale) : JOYSTICK_FORCE_SCALE;
        // For a joystick that is no wheel, strength 0.5 gives trunc(32767.5) = 32767. Strength 1
        // gives 65535, and ApplyForceVariables then cuts the level at 32767, which flattens the
        // wave's peaks.
        const double limit = std::trunc(static_cast<double>(strength) * scale);
        force->SetRange(-limit, limit);
        // Frequency 10 gives 40000 / 500 = 80 per frame. Zero would divide by zero, so it stops
        // the wave where it stands.
        force->SetStep(
            frequency == 0.0f ? 0.0 : FORCE_WAVE_RATE / (static_cast<double>(frequency) * FORCE_WAVE_FRAMES));
    }
    TimedForceRemaining = std::fabs(duration);
}

// The spring is already on the device, so it is modified rather than uploaded again. With a
// SpringScale of 8000, strength 0.5 gives coefficients of 4000.
void CInputManager::SetSpringStrength(float strength)
{
    if (!JoystickInUse || !SpringEffect || !Feedback)
        return;
    auto* spring = static_cast<OIS::ConditionalEffect*>(SpringEffect->getForceEffect());
    spring->rightCoeff = spring->leftCoeff = SpringCoefficient(static_cast<double>(strength) * SpringScale);
    spring->rightSaturation = spring->leftSaturation = SpringSaturation(SPRING_SATURATION_PLAYING);
    Feedback->modify(SpringEffect);
}

// Sets the force back to its initial value in the effect; the device gets it with the next upload.
void CInputManager::ResetForceEffect()
{
    if (Joystick && VariableEffect.Effect)
        VariableEffect.Reset();
}
