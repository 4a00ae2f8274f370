#pragma once
#include <cstdint>

#include "engine/world/ParticleTypes.h"

namespace VELMOR
{

// The setters of an emitter's settings with the values derived from them.
// The particle script, the presets and the game code that adjusts spawned
// emitters all go through them.

// The life of a settings record with 65536 / life and 1 / life. A life of
// 0 or less (or one too short to count) becomes 2^-16 with both derived
// values 2^32: such particles die in their first frame.
constexpr float PARTICLE_SHORTEST_LIFE = 1.52587890625e-05f; // 2^-16
constexpr float PARTICLE_SHORTEST_LIFE_RATE = 4294967296.0f; // 2^32
// What a rate becomes that has nothing to step through.
constexpr float PARTICLE_IDLE_RATE = 0.0001f;
// The mode argument that leaves the mode bits alone.
constexpr int32_t PARTICLE_KEEP_MODE = -1;

void SetParticleSettingsLife(SParticleSettings* settings, float life);
// As SetParticleSettingsLife, then the size and colour spans follow the life.
void SetEmitterLife(SParticleSettings* settings, float life);
// With colours, a count above the colour capacity changes nothing; else the
// colours are copied. A mode other than PARTICLE_KEEP_MODE replaces the
// colour bits 0x8, 0x10 and 0x80.
void SetEmitterColorTable(SParticleSettings* settings, uint32_t count, const uint32_t* colours, int32_t mode);
// A mode other than PARTICLE_KEEP_MODE replaces "FADE" and "SWITCH".
void SetEmitterColorFadeTime(SParticleSettings* settings, float span, int32_t mode);
// A count above the size capacity changes nothing.
void SetEmitterSizeTable(SParticleSettings* settings, uint32_t count, const float* sizes);
void SetEmitterSizeFadeTime(SParticleSettings* settings, float span);
void SetEmitterAcceleration(SParticleSettings* settings, float acceleration);
// Rows or columns of 0 count as 1 for the cell size.
void SetEmitterTextureInfo(SParticleSettings* settings, uint16_t rows, uint16_t columns, uint16_t frames,
                           uint16_t firstFrame);
// The mode replaces the frame bits "SEQUENCE" and "RANDOM".
void SetEmitterTextureSwitchTime(SParticleSettings* settings, float time, uint32_t mode);
void SetEmitterStartAngle(SParticleSettings* settings, float angle, bool random);
// Rotation is turned on when the speed held before was not 0.
void SetEmitterRotationSpeed(SParticleSettings* settings, float speed);
// The mode replaces "ONE_SINGLE_SHOOT" and "CONTINUOUS_SHOOT".
void SetEmitterEmissionLimit(SParticleSettings* settings, uint16_t emissionCap, uint16_t aliveLimit,
                             uint32_t mode);
void SetEmitterDepthWrite(SParticleSettings* settings, bool on);

} // namespace VELMOR
