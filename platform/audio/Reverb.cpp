/*
 * Stores the settings of one reverb zone and hands them back on request. Each setter and getter
 * checks its arguments first, then copies under the owning System's lock, so a group of values set
 * together is also read together. The calls must not be made while that lock is already held, as a
 * std::mutex does not allow the same thread to take it twice.
 */
#include "platform/audio/Reverb.h"

#include "platform/audio/System.h"

#include <algorithm>
#include <cmath>

namespace plat::audio
{

Result Reverb::SetProperties(const ReverbProperties* properties)
{
    if (!properties)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Owner->Lock);
    Properties = *properties;
    return Result::Ok;
}

Result Reverb::GetProperties(ReverbProperties* properties) const
{
    if (!properties)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Owner->Lock);
    *properties = Properties;
    return Result::Ok;
}

Result Reverb::Set3DAttributes(const Vector* position, float minDistance, float maxDistance)
{
    // The finite checks are needed because NaN would slip through both comparisons. Equal
    // distances are refused too, so the span between them is always above zero after a successful
    // call.
    if (!std::isfinite(minDistance) || !std::isfinite(maxDistance) || minDistance < 0.0f ||
        maxDistance <= minDistance)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Owner->Lock);
    // A null position keeps the old one, so the distances can change alone.
    if (position)
        Position = *position;
    MinDistance = minDistance;
    MaxDistance = maxDistance;
    return Result::Ok;
}

Result Reverb::Get3DAttributes(Vector* position, float* minDistance, float* maxDistance) const
{
    std::lock_guard<std::mutex> guard(Owner->Lock);
    if (position)
        *position = Position;
    if (minDistance)
        *minDistance = MinDistance;
    if (maxDistance)
        *maxDistance = MaxDistance;
    return Result::Ok;
}

Result Reverb::SetActive(bool active)
{
    std::lock_guard<std::mutex> guard(Owner->Lock);
    Active = active;
    return Result::Ok;
}

Result Reverb::GetActive(bool* active) const
{
    if (!active)
        return Result::BadParameter;
    std::lock_guard<std::mutex> guard(Owner->Lock);
    *active = Active;
    return Result::Ok;
}

Result Reverb::Release()
{
    // The owner is copied out and the zone leaves the list before it is deleted, so no stale
    // pointer stays behind. The guard unlocks a mutex that lives in the System, which remains
    // valid after this object is gone.
    System* owner = Owner;
    std::lock_guard<std::mutex> guard(owner->Lock);
    auto& list = owner->Reverbs;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    delete this;
    return Result::Ok;
}

} // namespace plat::audio
