#pragma once
#include "engine/render/BuiltinShaders.h"

#include <cstddef>

namespace VELMOR
{

// The programs of the shaders that mesh drawing selects (and of its fixed
// slots), generated from one feature row per name: the vertex stream, skin,
// morph, second texture coordinates, light, shadow and reflection inputs,
// and for pixel shaders the texture units they read. Built once.
//
// Lighting, as every lit pair computes it per channel and clamped to 0..1:
//   light = ambient (vc[6]) + colour (vc[7]) * max(0, N . -L (vc[5]))
//   pixel = texture(s0) * light, alpha the texture's,
// N the world normal (vc[9-11], or vc[40-42] after the bones). A lightmap
// multiplies the light by texture(s1, second coordinates); a shadow map (s8,
// coordinates from vc[17-20] on the part's position, vector pc[5]: epsilon,
// bias, exponent, ambient; exponent 0 for none) takes the shadowed share of
// colour * N.L away (pc[61] holds the colour). Reflections add
// texture(s10) * pc[3].y; detail and occlusion layers multiply the texture.
const SBuiltinShader* GetMeshShaders(size_t& count);

} // namespace VELMOR
