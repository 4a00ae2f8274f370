#include "engine/world/ParticleTypes.h"

namespace VELMOR
{

SParticleSettings* CopyParticleSettings(const SParticleSettings& source)
{
    auto* copy = new SParticleSettings(source);
    copy->SizeTable = copy->SizeStorage;
    copy->ColourTable = copy->ColourStorage;
    return copy;
}

} // namespace VELMOR
