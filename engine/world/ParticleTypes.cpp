/*
 * Duplicates a particle settings record: the whole struct is assigned first, then both table
 * pointers are aimed at the copy's own arrays.
 */
#include "engine/world/ParticleTypes.h"

namespace VELMOR
{

SParticleSettings* CopyParticleSettings(const SParticleSettings& source)
{
    auto* copy = new SParticleSettings;
    CopyParticleSettingsInto(*copy, source);
    return copy;
}

void CopyParticleSettingsInto(SParticleSettings& copy, const SParticleSettings& source)
{
    copy = source;
    copy.SizeTable = copy.SizeStorage;
    copy.ColourTable = copy.ColourStorage;
}

} // namespace VELMOR
