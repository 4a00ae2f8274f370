#include "engine/render/BuiltinShaders.h"

#include "engine/render/MeshShaders.h"

#include <cstring>
#include <vector>

namespace VELMOR
{
namespace
{
// Thirteen taps of sampler 0 along one axis: the offsets pc[7]-pc[10] hold
// eight (u, v) pairs, the first six mirrored about vTex0, the last two the
// centre; their weights are pc[11] and pc[12].
const char GAUSSIAN_BLUR[] = R"(// A 13-tap separable Gaussian of sampler 0 (one axis a pass).
void main()
{
    float w[8] = float[8](pc[11].x, pc[11].y, pc[11].z, pc[11].w, pc[12].x, pc[12].y, pc[12].z, pc[12].w);
    vec2 o[8] = vec2[8](pc[7].xy, pc[7].zw, pc[8].xy, pc[8].zw, pc[9].xy, pc[9].zw, pc[10].xy, pc[10].zw);
    vec4 sum = vec4(0.0);
    for (int k = 0; k < 6; ++k)
        sum += w[k] * (texture(s0, vTex0.xy + o[k]) + texture(s0, vTex0.xy - o[k]));
    sum += w[6] * texture(s0, vTex0.xy + o[6]) + w[7] * texture(s0, vTex0.xy + o[7]);
    zvOutput(sum);
}
)";

// These programs' callers send matrices as stored, rows in consecutive
// registers: a position (row vector) times the view-projection is the sum of
// vc[1]-vc[4] weighted by its coordinates. Mesh drawing sends the transpose
// instead and its programs (MeshShaders) take dot products; both give p * M.
// These vertex programs also draw with mesh pixel programs (the 2D layer with
// "Modulate_s1"), so they give them no fog, weight, normal or morph (vTex1, vTex3, vTex6-7).
const char TEXTURED_CLIP_PROGRAM[] =
    R"(// Coloured, textured geometry through the view-projection (vc[1]-vc[4]);
// clip x, y and w to vTex5 for the programs that read the screen-sized targets.
void main()
{
    vec4 p = vec4(aPosition.xyz, 1.0);
    vec4 clip = p.x * vc[1] + p.y * vc[2] + p.z * vc[3] + vc[4];
    zvPosition(clip);
    vColor0 = aColor0;
    vTex0 = aTexCoord0;
    vTex5 = vec4(clip.xyw, 0.0);
    vTex1 = vTex3 = vTex6 = vTex7 = vec4(0.0);
}
)";

// The strip effects' layers in world x-z: the first scrolled and scaled by
// vc[39] (offset u, v, scale u, v) into vTex0, the second turned and scaled
// by the uv transform (vc[38]: scale u sin r, scale v cos r, offset u, v)
// into vTex2; clip x, y and w to vTex5 for the screen-space samplers.
const char WATER_PROGRAM[] =
    R"(// Strip effects: two layers laid on the ground in x-z (vc[39], vc[38]).
void main()
{
    vec4 p = vec4(aPosition.xyz, 1.0);
    vec4 clip = p.x * vc[1] + p.y * vc[2] + p.z * vc[3] + vc[4];
    zvPosition(clip);
    vColor0 = aColor0;
    vTex0 = vec4(p.xz * vc[39].zw + vc[39].xy, 0.0, 0.0);
    vTex2 = vec4(p.x * vc[38].y - p.z * vc[38].x + vc[38].z, p.x * vc[38].x + p.z * vc[38].y + vc[38].w, 0.0, 0.0);
    vTex5 = vec4(clip.xyw, 0.0);
    vTex1 = vTex3 = vTex6 = vTex7 = vec4(0.0);
}
)";

// The two layers weighted by pc[5].x and pc[5].y times the vertex colour,
// with pc[6].x of the sky map (s2) at the screen position.
#define ZV_WATER_LAYERS                                                                                      \
    "    vec2 q = vec2(vTex5.x / vTex5.z * 0.5 + 0.5, 0.5 - vTex5.y / vTex5.z * 0.5);\n"                     \
    "    vec4 c = (texture(s0, vTex0.xy) * pc[5].x + texture(s1, vTex2.xy) * pc[5].y) * vColor0;\n"          \
    "    c.rgb = mix(c.rgb, texture(s2, q).rgb, clamp(pc[6].x, 0.0, 1.0));\n"

const SBuiltinShader BUILTIN_SHADERS[] = {
    // Screen quads (under the identity view-projection their callers set) and
    // unlit mesh parts (shader kinds 20 and 24, layer shadows) both draw with
    // it, so it takes the matrix as mesh drawing sends it, transposed.
    {"PassThrough_P_t1", false, R"(// Positions through the view-projection (vc[1]-vc[4], transposed), the
// coordinates and the colour as they come.
void main()
{
    vec4 p = vec4(aPosition.xyz, 1.0);
    vec4 clip = vec4(dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3]), dot(p, vc[4]));
    zvPosition(clip);
    vTex0 = aTexCoord0;
    vColor0 = aColor0;
    vTex5 = vec4(clip.xyw, 0.0);
    vTex1 = vTex3 = vTex6 = vTex7 = vec4(0.0);
}
)"},
    {"BasicColor_P", false, R"(// Coloured geometry through the view-projection (vc[1]-vc[4]).
void main()
{
    vec4 p = vec4(aPosition.xyz, 1.0);
    zvPosition(p.x * vc[1] + p.y * vc[2] + p.z * vc[3] + vc[4]);
    vColor0 = aColor0;
    vTex1 = vTex3 = vTex6 = vTex7 = vec4(0.0);
}
)"},
    {"BasicColor_P_t1", false, TEXTURED_CLIP_PROGRAM},
    // The particles of shader kind 30 draw with it too.
    {"ParticleShadowed", false, TEXTURED_CLIP_PROGRAM},
    // The crowd's quads, lit and shadowed by their pixel programs.
    {"Crowd", false, TEXTURED_CLIP_PROGRAM},
    {"CrowdShadow", false, TEXTURED_CLIP_PROGRAM},
    {"CopyTexture", false, R"(// The unit-square screen quad over the whole target; vc[48] holds the
// half-pixel step (-1 / width, 1 / height).
void main()
{
    vec2 p = vec2(aPosition.x * 2.0 - 1.0, 1.0 - aPosition.y * 2.0) + vc[48].xy;
    zvPosition(vec4(p, 0.0, 1.0));
    vTex0 = aTexCoord0;
}
)"},
    {"SimpleTex_s1", true, R"(// The texture of sampler 0 times the model colour pc[23], whose colour
// bytes hold a quarter of their intensity (0x40 leaves the texel as it is).
void main()
{
    zvOutput(texture(s0, vTex0.xy) * vec4(pc[23].rgb * (255.0 / 64.0), pc[23].a));
}
)"},
    {"SimpleTex_s1op", true, R"(// The texture of sampler 0, opaque.
void main()
{
    zvOutput(vec4(texture(s0, vTex0.xy).rgb, 1.0));
}
)"},
    {"SimpleTexc_s1", true, R"(// The texture of sampler 0 times the vertex colour.
void main()
{
    zvOutput(texture(s0, vTex0.xy) * vColor0);
}
)"},
    {"ParticleShadowed", true, R"(// The particle's texture times its colour, darkened by half the
// screen-space shadow buffer (sampler 1, shadow in its alpha) where it lies.
void main()
{
    vec2 q = vec2(vTex5.x / vTex5.z * 0.5 + 0.5, 0.5 - vTex5.y / vTex5.z * 0.5);
    vec4 c = texture(s0, vTex0.xy) * vColor0;
    zvOutput(vec4(c.rgb * (1.0 - 0.5 * texture(s1, q).a), c.a));
}
)"},
    {"Crowd", true, R"(// A spectator: the sheet texel (s0) tinted by the gradient (s2) at the
// spot its colour bytes pick (u by red, v by green, shifted by pc[4].x, the
// sheet's row of the gradient), lit by the vertex alpha (the facing against
// the sun) plus pc[23].w, and darkened by half the shadow buffer (s1).
void main()
{
    vec4 texel = texture(s0, vTex0.xy);
    vec3 tint = texture(s2, vec2(vColor0.r, fract(vColor0.g + pc[4].x))).rgb;
    float light = clamp(vColor0.a + pc[23].w, 0.0, 1.0);
    vec2 q = vec2(vTex5.x / vTex5.z * 0.5 + 0.5, 0.5 - vTex5.y / vTex5.z * 0.5);
    float shade = 1.0 - 0.5 * texture(s1, q).a;
    zvOutput(vec4(texel.rgb * tint * (0.25 + light) * shade, texel.a));
}
)"},
    {"CrowdShadow", true, R"(// A spectator's silhouette into the screen-space shadow buffer.
void main()
{
    zvOutput(vec4(0.0, 0.0, 0.0, texture(s0, vTex0.xy).a));
}
)"},
    {"BasicARGBColor", true, R"(// The colour constant pc[23].
void main()
{
    zvOutput(pc[23]);
}
)"},
    {"BasicC0", true, R"(// Pixel constant 0.
void main()
{
    zvOutput(pc[0]);
}
)"},
    {"BasicC0Modulate", true, R"(// The vertex colour times pixel constant 0.
void main()
{
    zvOutput(vColor0 * pc[0]);
}
)"},
    {"Simple_P_s0", true, R"(// The vertex colour.
void main()
{
    zvOutput(vColor0);
}
)"},
    {"ColorDownFilter2x", true,
     R"(// A weighted average of sampler 0 around vTex0: the four taps at +-pc[7].xy
// and +-pc[7].zw weigh pc[11].x each, the four at +-pc[8].zw and +-pc[9].xy
// pc[11].y, the four at +-pc[10].xy and +-pc[10].zw pc[11].z. The sum is
// scaled to a total weight of 1, so any weights keep a flat picture flat.
vec4 zvTaps(vec2 o)
{
    return texture(s0, vTex0.xy + o) + texture(s0, vTex0.xy - o);
}
void main()
{
    vec4 w = pc[11];
    vec4 inner = zvTaps(pc[7].xy) + zvTaps(pc[7].zw);
    vec4 across = w.y != 0.0 ? zvTaps(pc[8].zw) + zvTaps(pc[9].xy) : vec4(0.0);
    vec4 down = w.z != 0.0 ? zvTaps(pc[10].xy) + zvTaps(pc[10].zw) : vec4(0.0);
    float total = 4.0 * (w.x + w.y + w.z);
    zvOutput((w.x * inner + w.y * across + w.z * down) / max(total, 1e-6));
}
)"},
    {"ColorDownFilter4x", true, R"(// A 4 x 4 weighted average of sampler 0 around vTex0: the offsets of
// pc[7]-pc[10] and their opposites; the four inner taps (pc[7]) weigh
// pc[11].x, the eight edge taps (pc[8].zw, pc[9].xy, pc[10]) pc[11].y and
// the four corners (pc[8].xy, pc[9].zw) pc[11].z, scaled to a total of 1.
vec4 zvTaps(vec2 o)
{
    return texture(s0, vTex0.xy + o) + texture(s0, vTex0.xy - o);
}
void main()
{
    vec4 w = pc[11];
    vec4 inner = zvTaps(pc[7].xy) + zvTaps(pc[7].zw);
    vec4 edges = zvTaps(pc[8].zw) + zvTaps(pc[9].xy) + zvTaps(pc[10].xy) + zvTaps(pc[10].zw);
    vec4 corners = zvTaps(pc[8].xy) + zvTaps(pc[9].zw);
    float total = 4.0 * w.x + 8.0 * w.y + 4.0 * w.z;
    zvOutput((w.x * inner + w.y * edges + w.z * corners) / max(total, 1e-6));
}
)"},
    {"GaussianBlur7x", true, GAUSSIAN_BLUR},
    {"GaussianBlur", true, GAUSSIAN_BLUR},
    {"PostColorCombine", true, R"(// The frame's composite. Samplers: 0 the scene, 1 the blurred bloom, 2 the
// bloom blurred one way, 3 the glow, 7 the grain noise (slot 8).
//   bloom    = max(s1 - pc[21].z, 0) x pc[21].w      (threshold t2, weight p2)
//   colour   = pc[13].w x T13(scene + bloom) + pc[14].w x T14(glow)
//   T(x)     = x (b + c x) / (1 + a x), (a, b, c) = pc[13].xyz or pc[14].xyz,
//              which is x itself at (0, 1, 0) (the tint's mix m = 1)
//   colour   = mix(colour x pc[29].rgb, luminance, pc[29].a) x pc[9].rgb
//   colour  *= 1 + (noise - 0.5) x pc[30].x, noise at vTex0 x pc[30].w x 64
//   out      = colour x pc[31].rgb, alpha the scene's x pc[31].a
// Every term scales with the picture, so black stays black. The identity:
// bloom weight 0, glow weight B 0, glow weight A 1, tint mixes 1, grade
// (1, 1, 1, 0), grade gains 0.5, grain amount 0, post colour (1, 1, 1, 1).
// pc[4] and pc[28] (the depth ranges) are for programs that read a depth.
vec3 zvTone(vec3 x, vec3 k)
{
    return x * (k.y + k.z * x) / (vec3(1.0) + k.x * x);
}
void main()
{
    vec3 scene = texture(s0, vTex0.xy).rgb;
    vec3 bloom = max(texture(s1, vTex0.xy).rgb - vec3(pc[21].z), vec3(0.0)) * pc[21].w;
    vec3 glow = texture(s3, vTex0.xy).rgb;
    vec3 c = pc[13].w * zvTone(scene + bloom, pc[13].xyz) + pc[14].w * zvTone(glow, pc[14].xyz);
    float luminance = dot(c, vec3(0.299, 0.587, 0.114));
    c = mix(c * pc[29].rgb, vec3(luminance), pc[29].a) * pc[9].rgb;
    float noise = texture(s7, vTex0.xy * pc[30].w * 64.0).r;
    c *= 1.0 + (noise - 0.5) * pc[30].x;
    zvOutput(vec4(clamp(c * pc[31].rgb, 0.0, 1.0), texture(s0, vTex0.xy).a * pc[31].a));
}
)"},
    {"DrawShadowBufferLayer", true,
     R"(// The screen-space shadow buffer over the scene: its darkness (the alpha
// its shadows leave; cleared, 0: none) from the sharp buffer on s0 and the
// blurred one on s1, weighted by pc[7].x and pc[7].y, as black of that
// opacity times pc[23].w.
void main()
{
    float sharp = texture(s0, vTex0.xy).a;
    float blurred = texture(s1, vTex0.xy).a;
    float shade = clamp(pc[7].x * sharp + pc[7].y * blurred, 0.0, 1.0);
    zvOutput(vec4(0.0, 0.0, 0.0, shade * pc[23].w));
}
)"},
    {"DrawShadowBufferLayerOver", true,
     R"(// As "DrawShadowBufferLayer", for the layers over the bridges: only where
// the sharp buffer is darker than the blurred one does the shadow fall, so
// the soft edge of a shadow under a bridge is not laid over it.
void main()
{
    float sharp = texture(s0, vTex0.xy).a;
    float blurred = texture(s1, vTex0.xy).a;
    float shade = clamp(pc[7].x * sharp + pc[7].y * min(sharp, blurred), 0.0, 1.0);
    zvOutput(vec4(0.0, 0.0, 0.0, shade * pc[23].w));
}
)"},
    {"SFX_Skid", false, TEXTURED_CLIP_PROGRAM},
    {"SFX_Skid", true, R"(// A skid mark: the texture's half (s0) in the strip colour, over the
// back-buffer copy (s3) bent by the normal map (s1). The vertex alpha packs
// the mark's alpha (low four bits) and shade (high four); pc[2].x fades it.
void main()
{
    float code = floor(vColor0.a * 255.0 + 0.5);
    float alpha = mod(code, 16.0) / 15.0;
    float shade = floor(code / 16.0) / 15.0;
    vec2 q = vec2(vTex5.x / vTex5.z * 0.5 + 0.5, 0.5 - vTex5.y / vTex5.z * 0.5);
    vec2 bend = (texture(s1, vTex0.xy).xy - 0.5) * 0.02;
    vec3 under = texture(s3, q + bend).rgb;
    vec4 t = texture(s0, vTex0.xy);
    vec3 mark = t.rgb * vColor0.rgb * (0.5 + 0.5 * under);
    zvOutput(vec4(mark, t.a * alpha * mix(1.0, 0.5, shade) * pc[2].x));
}
)"},
    {"Water", false, WATER_PROGRAM},
    {"WaterSb", false, WATER_PROGRAM},
    {"Water", true,
     "// Strip effects: two scrolling layers and the sky map.\nvoid main()\n{\n" ZV_WATER_LAYERS
     "    zvOutput(c);\n}\n"},
    {"WaterS", true,
     "// Strip effects in the shade: as Water, darkened by half the screen-space\n"
     "// shadow buffer (s4, shadow in its alpha).\nvoid main()\n{\n" ZV_WATER_LAYERS
     "    zvOutput(vec4(c.rgb * (1.0 - 0.5 * texture(s4, q).a), c.a));\n}\n"},
    {"WaterSb", true,
     "// Flowing water: as WaterS, the second layer's alpha carried by pc[5].z.\nvoid "
     "main()\n{\n" ZV_WATER_LAYERS "    zvOutput(vec4(c.rgb * (1.0 - 0.5 * texture(s4, q).a), c.a * "
     "clamp(pc[5].z, 0.0, 1.0)));\n}\n"},
};
} // namespace

namespace
{
// The hand-written programs, then the generated mesh programs.
const std::vector<SBuiltinShader>& AllShaders()
{
    static const std::vector<SBuiltinShader> all = []
    {
        std::vector<SBuiltinShader> v(std::begin(BUILTIN_SHADERS), std::end(BUILTIN_SHADERS));
        size_t n = 0;
        const SBuiltinShader* mesh = GetMeshShaders(n);
        v.insert(v.end(), mesh, mesh + n);
        return v;
    }();
    return all;
}
} // namespace

const SBuiltinShader* GetBuiltinShaders(size_t& count)
{
    count = AllShaders().size();
    return AllShaders().data();
}

const SBuiltinShader* FindBuiltinShader(const char* name, bool pixel)
{
    for (const SBuiltinShader& s : AllShaders())
        if (s.Pixel == pixel && std::strcmp(s.Name, name) == 0)
            return &s;
    return nullptr;
}

} // namespace VELMOR
