/*
 * Turns OIS effects into backend records and keeps the backend's id in the effect's own handle,
 * where a negative value means it is not on the device. Construction announces the kinds the
 * backend supports. After that upload creates or updates, modify only updates, and remove destroys
 * the effect and resets the handle, so a later upload creates it anew.
 */
#include "platform/os/HapticForceFeedback.h"

#include <ois/OISEffect.h>

namespace plat::os
{
namespace
{
// OIS times its effects in microseconds, the backend in milliseconds.
uint32_t OisTimeToMs(unsigned int microseconds)
{
    // The endless marker is tested first because dividing it would make it a finite time. The
    // division truncates: 1999 becomes 1 ms and 999 becomes 0.
    return microseconds == OIS::Effect::OIS_INFINITE ? 0xFFFFFFFFu : microseconds / 1000u;
}
} // namespace

HapticForceFeedback::HapticForceFeedback(std::unique_ptr<IHapticBackend> backend) : Haptic(std::move(backend))
{
    // The parameter has already been moved from, so the member is asked; the backend must not be
    // null.
    if (Haptic->Supports(HapticKind::Constant))
        _addEffectTypes(OIS::Effect::ConstantForce, OIS::Effect::Constant);
    if (Haptic->Supports(HapticKind::Spring))
        _addEffectTypes(OIS::Effect::ConditionalForce, OIS::Effect::Spring);
    _setGainSupport(true);
    _setAutoCenterSupport(true);
}

bool HapticForceFeedback::Translate(const OIS::Effect& effect, SHapticEffect& out)
{
    // Fields of the other kind keep their defaults. The record is overwritten even when the result
    // is false.
    out = SHapticEffect{};
    out.Length = OisTimeToMs(effect.replay_length);
    if (effect.force == OIS::Effect::ConstantForce && effect.type == OIS::Effect::Constant)
    {
        // The cast relies on the force and type checked above, as getForceEffect returns only the
        // base type.
        const auto* constant = static_cast<const OIS::ConstantEffect*>(effect.getForceEffect());
        out.Kind = HapticKind::Constant;
        out.Level = constant->level;
        out.AttackLevel = constant->envelope.attackLevel;
        out.AttackLength = OisTimeToMs(constant->envelope.attackLength);
        out.FadeLevel = constant->envelope.fadeLevel;
        out.FadeLength = OisTimeToMs(constant->envelope.fadeLength);
        return true;
    }
    if (effect.force == OIS::Effect::ConditionalForce && effect.type == OIS::Effect::Spring)
    {
        const auto* spring = static_cast<const OIS::ConditionalEffect*>(effect.getForceEffect());
        out.Kind = HapticKind::Spring;
        out.RightCoeff = spring->rightCoeff;
        out.LeftCoeff = spring->leftCoeff;
        out.RightSaturation = spring->rightSaturation;
        out.LeftSaturation = spring->leftSaturation;
        out.Deadband = spring->deadband;
        out.Center = spring->center;
        return true;
    }
    return false;
}

void HapticForceFeedback::setMasterGain(float level)
{
    Haptic->SetGain(level);
}

void HapticForceFeedback::setAutoCenterMode(bool on)
{
    Haptic->SetAutoCenter(on);
}

void HapticForceFeedback::upload(const OIS::Effect* effect)
{
    SHapticEffect record;
    if (!effect || !Translate(*effect, record))
        return;
    // A refused creation stores -1, so the next upload tries to create the effect again.
    if (effect->_handle >= 0)
        Haptic->Update(effect->_handle, record);
    else
        effect->_handle = Haptic->Create(record);
}

void HapticForceFeedback::modify(const OIS::Effect* effect)
{
    SHapticEffect record;
    if (effect && effect->_handle >= 0 && Translate(*effect, record))
        Haptic->Update(effect->_handle, record);
}

void HapticForceFeedback::remove(const OIS::Effect* effect)
{
    if (!effect || effect->_handle < 0)
        return;
    Haptic->Destroy(effect->_handle);
    effect->_handle = -1;
}

} // namespace plat::os
