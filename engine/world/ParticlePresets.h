#pragma once
#include <cstdint>

#include "engine/world/ParticleTypes.h"

namespace VELMOR
{

// The built-in effects. Each preset assumes the default settings of a new
// template and changes only what its effect needs; the level then adjusts
// a few values of its own (draw group, glow, shader kind).

// The kind bit that makes the sparks line particles.
constexpr uint32_t SPARK_KIND_LINES = PARTICLE_LINES;

void InitSparkEmitter(SParticleSettings* settings, uint32_t kind);
void InitSlipStreamEmitter(SParticleSettings* settings);
void InitPowerDriftEmitter(SParticleSettings* settings);
void InitSmokeEmitter(SParticleSettings* settings);
void InitWaterFoamEmitter(SParticleSettings* settings);
void InitSmokeDirtEmitter(SParticleSettings* settings);
void InitWaterVaporEmitter(SParticleSettings* settings);
void InitWaterVaporOverEmitter(SParticleSettings* settings);
void InitDebrisEmitter(SParticleSettings* settings);
void InitWaterSplashEmitter(SParticleSettings* settings);
void InitRainDropEmitter(SParticleSettings* settings);

} // namespace VELMOR
