#pragma once
#include "engine/render/BuiltinShaders.h"

#include <cstddef>

namespace VELMOR
{

// The programs of the shaders that mesh and grid-layer drawing select (and
// of their fixed slots), generated from one feature row per name: the vertex
// stream, skin, morph, second texture coordinates, light, shadow inputs, and
// for pixel shaders the texture units they read and what they add. Built once.
//
// Lighting, as every lit pair computes it per channel and clamped to 0..1:
//   light = ambient (vc[6]) + colour (vc[7]) * max(0, N . -L (vc[5]))
//   pixel = texture(s0) * light, alpha the texture's,
// N the world normal (vc[9-11], or vc[40-42] after the bones). A morphed
// part turns N as the morph turned its surface (the faces of the drawn and
// of the unmorphed positions); where N turns (morph, normal map) the direct
// light follows with pc[22] (L) and pc[61] (colour). A lightmap multiplies
// the light by texture(s1, second coordinates); a shadow map (s8,
// coordinates from vc[17-20] on the part's position, vector pc[5]: epsilon,
// bias, exponent, ambient; exponent 0 for none; "SH2" also s9, vc[21-24],
// pc[6]) takes the shadowed share of colour * N.L away. Occlusion and detail
// (times 2) layers multiply the texture, each on the next unit the name
// counts; tangent ("PNT") names then read a tangent-space normal map on the
// next unit, its frame taken from the screen derivatives of position and
// coordinates (a texel with blue under 0.25, as an empty unit reads, leaves
// N). Units a name counts beyond these are not read. Tree shadows move
// their coordinates along u by pc[1].w, the material float their drawers wave.
// Specular names add the highlight pc[61] * pc[4].x * max(0, N.H)^pc[4].z,
// H halfway between -L (pc[22]) and the eye, the eye being the point vc[1-4]
// takes to clip x = y = w = 0. Reflections add pc[3].y of the reflection
// maps along the mirrored view: s10 looking up, s11 looking down, each the
// paraboloid of its hemisphere ("ParabolicReflectionsVS" draws them so).
// Last, fog: vc[49] = (k, a - k s, a, b) gives f = a + k (depth - s) kept
// between a and b, depth the clip w, and the colour goes to pc[19] by f.
//
// Grid-layer cells (format 0 read as format 1) carry a weight in the
// normal's fourth short: "DrawLayerSpecular" (and the cheaper "OPT", pass 16)
// take the cell texture's alpha times it, "ParallaxMapping" moves the
// coordinates by the height in the texture's alpha, "Threshold_Shadow_s1"
// lays black over the ground as opaque as the cell is dark (one minus its
// first channel, nothing below 30 / 255) times the weight, and
// "Threshold_ShadowDrop_s1" writes that darkness into the shadow buffer.
// Kinds 18, 27 and 29 read the screen-sized targets at the pixel (shadow
// buffer s1, back-buffer copy s3, glow blur s4, slot texture s2, the
// environment pc[10], pc[11]): their rows say how.
const SBuiltinShader* GetMeshShaders(size_t& count);

} // namespace VELMOR
