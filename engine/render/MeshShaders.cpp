#include "engine/render/MeshShaders.h"

#include <string>
#include <vector>

namespace VELMOR
{
namespace
{
// What the vertex programs hand on, laid out alike in every program so that
// any selected pair agrees: vColor0 the light (alpha 1), vColor1 the second
// shadow map's coordinates, vTex0 coordinates and tiled coordinates, vTex1
// second coordinates, weight and fog factor, vTex2 shadow coordinates, vTex3
// world normal and N.L, vTex4 towards the eye (world), vTex5 clip x, y and
// w, vTex6 and vTex7 the world position drawn and unmorphed.

// Vertex features.
constexpr uint32_t SKIN = 1u << 0;   // blended by the bones of vc[51 + 3i], weights and indices of the stream
constexpr uint32_t MORPH = 1u << 1;  // second stream adds a Short4N offset, 4095 = 1.0
constexpr uint32_t UV2 = 1u << 2;    // texture coordinate 1 to vTex1.xy (lightmaps, second layers)
constexpr uint32_t LIT = 1u << 3;    // vColor0 := light 0 on the world normal; else white
constexpr uint32_t SHADOW = 1u << 4; // shadow-map coordinates from vc[17-20] (and vc[21-24] for "SH2")
constexpr uint32_t TILE = 1u << 5;   // tiled coordinates (vc[39]) to vTex0.zw
constexpr uint32_t DEPTH = 1u << 6;  // clip depth and w to vTex0 for depth passes
constexpr uint32_t PARABOLOID = 1u << 7; // drawn into a reflection map: the paraboloid of the map's camera
// Pixel features.
constexpr uint32_t LIGHTMAP = 1u << 8;    // light times the texture of sampler 1 on vTex1
constexpr uint32_t AO = 1u << 9;          // occlusion texture on the next sampler
constexpr uint32_t REFLECT = 1u << 10;    // reflection maps of samplers 10 (up) and 11 (down) added
constexpr uint32_t DETAIL = 1u << 11;     // tiled detail layer on the next sampler, times 2
constexpr uint32_t UNLIT = 1u << 12;      // no light
constexpr uint32_t SECOND_MAP = 1u << 15; // "SH2": the second shadow map as well
constexpr uint32_t SPECULAR = 1u << 16;   // the highlight of light 0 (pc[4], pc[22], pc[61])
constexpr uint32_t SPEC_ONLY = 1u << 17;  // the highlight alone, without the texture's diffuse share
constexpr uint32_t LAYER = 1u << 19;      // grid-layer cells: alpha times the vertex weight
constexpr uint32_t PARALLAX = 1u << 20;   // texture coordinates moved by the height in the texture's alpha
constexpr uint32_t CHEAP = 1u << 21;      // interpolated vectors used without normalising them again
constexpr uint32_t NORMAL_MAP = 1u << 22; // tangents ("PNT"): a normal map on the next sampler
constexpr uint32_t SWAY = 1u << 23;       // coordinates moved along u by pc[1].w (waved float 7)

// What a pixel program computes; the mesh body takes its feature flags.
enum EBody : uint8_t
{
    BODY_MESH,
    BODY_NOT_SUPPORTED,
    BODY_SHADOW_COPY, // projected shadows into the screen-space shadow buffer
    BODY_DEFORMER,    // kind 18: the background seen through the part, moved by its texture
    BODY_RLR_OBJECTS, // kind 27: shadow buffer, slot texture, back-buffer copy and glow
    BODY_WET,         // kind 29: the back-buffer copy reflected by a wet surface
    BODY_THRESHOLD,   // kind 26: baked layer shadows over the ground
    BODY_SHADOW_DROP, // layer shadows into the screen-space shadow buffer
    BODY_LAYER_DEBUG,
};

enum EStream : uint8_t
{
    STREAM_NONE,
    STREAM_P,
    STREAM_PW,
    STREAM_PN,
    STREAM_PNT,
    STREAM_PNW,
    STREAM_PNTW,
};

struct SMeshShaderFeatures
{
    const char* Name;
    bool Pixel;
    EStream Stream;   // what the vertex stream holds
    uint8_t Samplers; // pixel shaders: the texture units the name counts
    uint32_t Flags;
    EBody Body = BODY_MESH;
};

// Every vertex and pixel shader that mesh and grid-layer drawing select or
// use by slot and that has no hand-written program.
const SMeshShaderFeatures MESH_SHADER_FEATURES[] = {
    {"NdotL_PN_t1", false, STREAM_PN, 0, LIT},
    {"NdotL_PN_t1_S", false, STREAM_PN, 0, MORPH | LIT},
    {"PassThrough_PN_t2_LM", false, STREAM_PN, 0, UV2},
    {"NdotLSpecular_PN_t1", false, STREAM_PN, 0, LIT},
    {"NdotLSpecular_PN_t1OPT", false, STREAM_PN, 0, LIT},
    {"NdotLSpecular_PN_t2_LM", false, STREAM_PN, 0, UV2 | LIT},
    {"PassThrough_P_t1_SH1", false, STREAM_P, 0, SHADOW},
    {"NdotL_PNW_t1_W", false, STREAM_PNW, 0, SKIN | LIT},
    {"PassThrough_PN_t1", false, STREAM_PN, 0, 0},
    {"NdotL_PN_t2_LM_SH", false, STREAM_PN, 0, UV2 | LIT | SHADOW},
    {"NdotL_PN_t1_SH", false, STREAM_PN, 0, LIT | SHADOW},
    {"CarPaint_PN_t1", false, STREAM_PN, 0, LIT},
    {"CarPaint_PN_t1_SH1", false, STREAM_PN, 0, LIT | SHADOW},
    {"CarPaint_PN_t1_P", false, STREAM_PN, 0, MORPH | LIT},
    {"CarPaint_PN_t1_SH1_P", false, STREAM_PN, 0, MORPH | LIT | SHADOW},
    {"CarGlass_PN_t1", false, STREAM_PN, 0, LIT},
    {"CarGlass_PNT_t1", false, STREAM_PNT, 0, LIT},
    {"CarGlass_PN_t1_SH1", false, STREAM_PN, 0, LIT | SHADOW},
    {"CarGlass_PNT_t1_SH1", false, STREAM_PNT, 0, LIT | SHADOW},
    {"CarGlass_PN_t1_SH2", false, STREAM_PN, 0, LIT | SHADOW | SECOND_MAP},
    {"CarGlass_PNT_t1_SH2", false, STREAM_PNT, 0, LIT | SHADOW | SECOND_MAP},
    {"PassDepth_P", false, STREAM_P, 0, DEPTH},
    {"PassDepth_PW", false, STREAM_PW, 0, SKIN | DEPTH},
    {"Skin_PNTW_t1", false, STREAM_PNTW, 0, SKIN | LIT},
    {"Skin_PNTW_t1_S", false, STREAM_PNTW, 0, SKIN | MORPH | LIT},
    {"Skin_PNTW_t1_SH1", false, STREAM_PNTW, 0, SKIN | LIT | SHADOW},
    {"PassThrough_P_t2", false, STREAM_P, 0, UV2},
    {"Ashikhmin_PN_t1", false, STREAM_PN, 0, LIT},
    {"Ashikhmin_PNT_t1", false, STREAM_PNT, 0, LIT},
    {"Ashikhmin_PNT_t1_SH1", false, STREAM_PNT, 0, LIT | SHADOW},
    {"Ashikhmin_PNTW_t1", false, STREAM_PNTW, 0, SKIN | LIT},
    {"Ashikhmin_PNTW_t1_SH1", false, STREAM_PNTW, 0, SKIN | LIT | SHADOW},
    {"Asphalt_PN_t2_LM", false, STREAM_PN, 0, UV2 | LIT | TILE},
    {"Asphalt_PNT_t2_LM", false, STREAM_PNT, 0, UV2 | LIT | TILE},
    {"Asphalt_PN_t1", false, STREAM_PN, 0, LIT | TILE},
    {"AsphaltLight_PN_t1_SH1", false, STREAM_PN, 0, LIT | SHADOW | TILE},
    {"AsphaltLight_PN_t2_LM_SH1", false, STREAM_PN, 0, UV2 | LIT | SHADOW | TILE},
    {"AsphaltLight_PN_t2_LM_SH1_VSM", false, STREAM_PN, 0, UV2 | LIT | SHADOW | TILE},
    {"Mix_PN_t1", false, STREAM_PN, 0, LIT | TILE},
    {"Mix_PN_t1_SH1", false, STREAM_PN, 0, LIT | SHADOW | TILE},
    {"Mix_PN_t1_SH2", false, STREAM_PN, 0, LIT | SHADOW | TILE | SECOND_MAP},
    {"Mix_PNT_t1", false, STREAM_PNT, 0, LIT | TILE},
    {"Mix_PNT_t1_SH1", false, STREAM_PNT, 0, LIT | SHADOW | TILE},
    {"Mix_PNT_t1_SH2", false, STREAM_PNT, 0, LIT | SHADOW | TILE | SECOND_MAP},
    {"Mix_PNTW_t1_SH2", false, STREAM_PNTW, 0, SKIN | LIT | SHADOW | TILE | SECOND_MAP},
    {"Mix_PN_t2", false, STREAM_PN, 0, UV2 | LIT | TILE},
    {"Mix_PN_t2_LM", false, STREAM_PN, 0, UV2 | LIT | TILE},
    {"Mix_PN_t2_LM_SH1", false, STREAM_PN, 0, UV2 | LIT | SHADOW | TILE},
    {"Mix_PNT_t2", false, STREAM_PNT, 0, UV2 | LIT | TILE},
    {"Mix_PNT_t2_LM", false, STREAM_PNT, 0, UV2 | LIT | TILE},
    {"Mix_PNT_t2_LM_SH1", false, STREAM_PNT, 0, UV2 | LIT | SHADOW | TILE},
    {"Mix_PNT_t2_SH1", false, STREAM_PNT, 0, UV2 | LIT | SHADOW | TILE},
    {"Mix_PN_t2_SH1", false, STREAM_PN, 0, UV2 | LIT | SHADOW | TILE},
    {"ParabolicReflectionsVS", false, STREAM_PN, 0, LIT | PARABOLOID},
    {"MultiEffect_PN", false, STREAM_PN, 0, LIT},
    {"ParallaxMapping", false, STREAM_PN, 0, LIT},
    {"RLRObjectsRender", false, STREAM_PN, 0, LIT},
    {"RLRObjectsRenderMirror", false, STREAM_PN, 0, LIT},
    {"ProjectShadow", false, STREAM_PN, 0, 0},
    {"ProjectShadowOver", false, STREAM_PN, 0, 0},
    {"NotSupported", true, STREAM_NONE, 0, 0, BODY_NOT_SUPPORTED},
    {"NotSupported2", true, STREAM_NONE, 0, 0, BODY_NOT_SUPPORTED},
    {"Modulate_s1", true, STREAM_NONE, 1, 0},
    {"Modulate_s2_LM", true, STREAM_NONE, 2, LIGHTMAP},
    {"ModulateSpec_s2_LM", true, STREAM_NONE, 2, LIGHTMAP | SPECULAR},
    {"Glass_s2", true, STREAM_NONE, 2, REFLECT | SPECULAR},
    {"Glass_s3_LM", true, STREAM_NONE, 3, LIGHTMAP | REFLECT | SPECULAR},
    {"Metal_s1", true, STREAM_NONE, 1, REFLECT | SPECULAR},
    {"Metal_s2_LM", true, STREAM_NONE, 2, LIGHTMAP | REFLECT | SPECULAR},
    {"MetalGlass_s2", true, STREAM_NONE, 2, REFLECT | SPECULAR},
    {"MetalGlass_s3_LM", true, STREAM_NONE, 3, LIGHTMAP | REFLECT | SPECULAR},
    {"CarPaint_PN_s5_AO", true, STREAM_NONE, 5, AO | REFLECT | SPECULAR},
    {"CarPaint_PN_s6_AO_SH1", true, STREAM_NONE, 6, AO | SHADOW | REFLECT | SPECULAR},
    {"CarGlass_PN_s2", true, STREAM_NONE, 2, REFLECT | SPECULAR},
    {"CarGlass_PNT_s3", true, STREAM_NONE, 3, REFLECT | SPECULAR | NORMAL_MAP},
    {"CarGlass_PN_s3_SH1", true, STREAM_NONE, 3, SHADOW | REFLECT | SPECULAR},
    {"CarGlass_PNT_s4_SH1", true, STREAM_NONE, 4, SHADOW | REFLECT | SPECULAR | NORMAL_MAP},
    {"CarGlassInterior_PN_s3_SH1", true, STREAM_NONE, 3, SHADOW | REFLECT},
    {"CarGlassInterior_PNT_s4_SH1", true, STREAM_NONE, 4, SHADOW | REFLECT | NORMAL_MAP},
    {"Modulate_s2_LM_SH", true, STREAM_NONE, 2, LIGHTMAP | SHADOW},
    {"Modulate_s1_SH", true, STREAM_NONE, 1, SHADOW},
    {"SimpleTex_s1_SH1", true, STREAM_NONE, 1, SHADOW | UNLIT},
    {"Skin_PNT_t1_s5", true, STREAM_NONE, 5, NORMAL_MAP},
    {"Skin_PNTW_t1_s6", true, STREAM_NONE, 6, NORMAL_MAP},
    {"TreeShadows_P_s2", true, STREAM_NONE, 2, LIGHTMAP | SWAY},
    {"TreeShadows_P_s2_VSM", true, STREAM_NONE, 2, LIGHTMAP | SWAY},
    {"Ashikhmin_PNT_s6", true, STREAM_NONE, 6, SPECULAR | NORMAL_MAP},
    {"Ashikhmin_PNT_s7_SH1", true, STREAM_NONE, 7, SHADOW | SPECULAR | NORMAL_MAP},
    {"Asphalt_PNT_t2_s6_LM", true, STREAM_NONE, 6, LIGHTMAP | NORMAL_MAP},
    {"AsphaltLight_PN_s1_SH1", true, STREAM_NONE, 1, SHADOW},
    {"AsphaltLight_PN_s2_LM_SH1", true, STREAM_NONE, 2, LIGHTMAP | SHADOW},
    {"AsphaltLight_PN_s2_LM_SH1_VSM", true, STREAM_NONE, 2, LIGHTMAP | SHADOW},
    {"AsphaltStripes_PNT_t2_s6_LM", true, STREAM_NONE, 6, LIGHTMAP | NORMAL_MAP},
    {"AsphaltStripes_PNT_t1_s3", true, STREAM_NONE, 3, NORMAL_MAP},
    {"Alpha_PN_s4_AO", true, STREAM_NONE, 4, AO},
    {"Alpha_PN_s5_AO_SH1", true, STREAM_NONE, 5, AO | SHADOW},
    {"Alpha_PN_s6_AO_SH2", true, STREAM_NONE, 6, AO | SHADOW | SECOND_MAP},
    {"Alpha_PNT_s5_AO", true, STREAM_NONE, 5, AO | NORMAL_MAP},
    {"Alpha_PNT_s6_AO_SH1", true, STREAM_NONE, 6, AO | SHADOW | NORMAL_MAP},
    {"Alpha_PNT_s7_AO_SH2", true, STREAM_NONE, 7, AO | SHADOW | SECOND_MAP | NORMAL_MAP},
    {"Alpha_PN_s4_LM", true, STREAM_NONE, 4, LIGHTMAP},
    {"Alpha_PN_s5_LM_SH1", true, STREAM_NONE, 5, LIGHTMAP | SHADOW},
    {"Alpha_PNT_s6_LM_SH1", true, STREAM_NONE, 6, LIGHTMAP | SHADOW | NORMAL_MAP},
    {"Alpha_PNT_s5_LM", true, STREAM_NONE, 5, LIGHTMAP | NORMAL_MAP},
    {"MixAlpha_PN_s5_LM", true, STREAM_NONE, 5, LIGHTMAP | DETAIL},
    {"MixAlpha_PN_s6_LM_SH1", true, STREAM_NONE, 6, LIGHTMAP | SHADOW | DETAIL},
    {"MixAlpha_PNT_s6_LM", true, STREAM_NONE, 6, LIGHTMAP | DETAIL | NORMAL_MAP},
    {"MixAlpha_PNT_s7_LM_SH1", true, STREAM_NONE, 7, LIGHTMAP | SHADOW | DETAIL | NORMAL_MAP},
    {"MixAlpha_PN_s5_SH1", true, STREAM_NONE, 5, SHADOW | DETAIL},
    {"MixAlpha_PNT_s6_SH1", true, STREAM_NONE, 6, SHADOW | DETAIL | NORMAL_MAP},
    {"MixAlpha_PN_s4", true, STREAM_NONE, 4, DETAIL},
    {"MixAlpha_PNT_s5", true, STREAM_NONE, 5, DETAIL | NORMAL_MAP},
    {"MixAlpha_PN_s5_AO", true, STREAM_NONE, 5, AO | DETAIL},
    {"MixAlpha_PNT_s6_AO", true, STREAM_NONE, 6, AO | DETAIL | NORMAL_MAP},
    // Drawn into the reflection maps, which hold no reflections of their own.
    {"ParabolicReflectionsPS", true, STREAM_NONE, 1, 0},
    {"MultiEffect_s1", true, STREAM_NONE, 1, SPECULAR},
    {"MultiEffectDiffuse_s1", true, STREAM_NONE, 1, 0},
    {"MultiEffectSpec_s1", true, STREAM_NONE, 1, SPECULAR | SPEC_ONLY},
    {"RLRObjectsRender", true, STREAM_NONE, 5, 0, BODY_RLR_OBJECTS},
    {"ProjectShadow", true, STREAM_NONE, 0, 0, BODY_SHADOW_COPY},
    {"BackgroundDeformer", true, STREAM_NONE, 4, 0, BODY_DEFORMER},
    {"DrawWetReflection", true, STREAM_NONE, 4, 0, BODY_WET},
    // Grid-layer cells.
    {"ParallaxMapping", true, STREAM_NONE, 1, LAYER | PARALLAX},
    {"Threshold_Shadow_s1", true, STREAM_NONE, 1, 0, BODY_THRESHOLD},
    {"Threshold_ShadowDrop_s1", true, STREAM_NONE, 1, 0, BODY_SHADOW_DROP},
    {"DrawLayerSpecular", true, STREAM_NONE, 1, LAYER | SPECULAR},
    {"DrawLayerSpecularOPT", true, STREAM_NONE, 1, LAYER | SPECULAR | CHEAP},
    {"LayerDebug", true, STREAM_NONE, 1, 0, BODY_LAYER_DEBUG},
};

bool HasNormal(EStream s)
{
    return s >= STREAM_PN;
}

const char NORMALISE_FUNCTION[] = R"(vec3 zvNormalise(vec3 v)
{
    return v / max(length(v), 1e-6);
}
)";

// The eye is the point that vc[1-4] takes to clip x = y = w = 0, found as the
// vector orthogonal to those three rows; a parallel projection has none, and
// its view runs against clip z. Taken to the world by the rows w0-w2.
const char VIEW_FUNCTION[] = R"(vec3 zvViewVector(vec4 p, vec4 w0, vec4 w1, vec4 w2)
{
    vec4 a = vc[1], b = vc[2], c = vc[4];
    vec4 e = vec4(dot(a.yzw, cross(b.yzw, c.yzw)), -dot(a.xzw, cross(b.xzw, c.xzw)),
                  dot(a.xyw, cross(b.xyw, c.xyw)), -dot(a.xyz, cross(b.xyz, c.xyz)));
    vec3 v = abs(e.w) > 1e-6 * length(e.xyz) ? e.xyz / e.w - p.xyz : -vc[3].xyz;
    return vec3(dot(v, w0.xyz), dot(v, w1.xyz), dot(v, w2.xyz));
}
)";

// Fog from vc[49] = (k, a - k s, a, b): a + k (depth - s), kept between a and b.
const char FOG_FUNCTION[] = R"(float zvFog(float depth)
{
    vec4 f = vc[49];
    return clamp(clamp(f.x * depth + f.y, min(f.z, f.w), max(f.z, f.w)), 0.0, 1.0);
}
)";

// The reflection maps' cameras look straight up or down with a right angle of
// view, so clip x, y and w are the camera-space position; the map holds the
// paraboloid of the hemisphere in front, depth the distance over vc[25].y (the
// far plane). What lies behind is pushed past the far plane.
const char PARABOLOID_FUNCTION[] = R"(vec4 zvParaboloidClip(vec4 clip)
{
    vec3 v = clip.xyw;
    float l = max(length(v), 1e-6);
    vec3 d = v / l;
    float z = d.z > 0.0 ? l / max(vc[25].y, 1.0) : 2.0;
    return vec4(d.xy / (1.0 + max(d.z, 0.0)), z, 1.0);
}
)";

std::string VertexSource(const SMeshShaderFeatures& f)
{
    const bool skin = f.Flags & SKIN;
    const bool normal = HasNormal(f.Stream);
    std::string s = "// " + std::string(f.Name) + ": generated from its feature row.\n";
    s += "// Matrices as mesh drawing sends them, transposed: a position's clip\n"
         "// coordinate j is its dot product with vc[1 + j], its world coordinate's\n"
         "// with vc[9 + j].\n";
    const bool depth = f.Flags & DEPTH;
    if (!depth)
        s += std::string(NORMALISE_FUNCTION) + VIEW_FUNCTION + FOG_FUNCTION;
    if (f.Flags & PARABOLOID)
        s += PARABOLOID_FUNCTION;
    s += "void main()\n{\n    vec4 p = vec4(aPosition.xyz, 1.0);\n";
    s += normal ? "    vec3 n = aNormal.xyz;\n    float weight = aNormal.w;\n"
                : "    vec3 n = vec3(0.0, 1.0, 0.0);\n    float weight = 1.0;\n";
    s += "    vec4 rest = p;\n";
    if (f.Flags & MORPH)
        s += "    // Morph offsets: Short4N with 4095 standing for 1.0.\n"
             "    p.xyz += aPosition1.xyz * (32767.0 / 4095.0);\n";
    if (skin)
        s += "    // Bones i at vc[51 + 3i] (three columns each, 68 at most) take the\n"
             "    // vertex into the space of vc[1-4]; vc[40-42] take that space to the world.\n"
             "    vec4 b0 = vec4(0.0), b1 = vec4(0.0), b2 = vec4(0.0);\n"
             "    float ws = 0.0;\n"
             "    for (int k = 0; k < 4; ++k)\n"
             "    {\n"
             "        float w = aBlendWeight[k];\n"
             "        int r = 51 + 3 * clamp(int(aBlendIndices[k] + 0.5), 0, 67);\n"
             "        b0 += w * vc[r];\n"
             "        b1 += w * vc[r + 1];\n"
             "        b2 += w * vc[r + 2];\n"
             "        ws += w;\n"
             "    }\n"
             "    if (ws > 0.0)\n"
             "    {\n"
             "        b0 /= ws;\n"
             "        b1 /= ws;\n"
             "        b2 /= ws;\n"
             "        p = vec4(dot(p, b0), dot(p, b1), dot(p, b2), 1.0);\n"
             "        rest = vec4(dot(rest, b0), dot(rest, b1), dot(rest, b2), 1.0);\n"
             "        n = vec3(dot(n, b0.xyz), dot(n, b1.xyz), dot(n, b2.xyz));\n"
             "    }\n"
             "    vec4 w0 = vc[40], w1 = vc[41], w2 = vc[42];\n";
    else
        s += "    vec4 w0 = vc[9], w1 = vc[10], w2 = vc[11];\n";
    s += "    vec4 clip = vec4(dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3]), dot(p, vc[4]));\n";
    if (depth)
        return s + "    zvPosition(clip);\n    vTex0 = vec4(clip.z, clip.w, 0.0, 0.0);\n"
                   "    // Colour 0 is what a draw without a pixel program writes: the shadow\n"
                   "    // maps' depth and its square.\n"
                   "    float depth = clip.w != 0.0 ? clip.z / clip.w : 0.0;\n"
                   "    vColor0 = vec4(depth, depth * depth, 0.0, 1.0);\n}\n";
    s += (f.Flags & PARABOLOID) ? "    zvPosition(zvParaboloidClip(clip));\n" : "    zvPosition(clip);\n";
    s += "    vec3 wn = zvNormalise(vec3(dot(n, w0.xyz), dot(n, w1.xyz), dot(n, w2.xyz)));\n";
    // vc[38] = (U offset, V offset, U scale, V scale), the scales negated by flips.
    s += "    vec2 uv = aTexCoord0.xy * vc[38].zw + vc[38].xy;\n";
    s += (f.Flags & TILE) ? "    vTex0 = vec4(uv, aTexCoord0.xy * vc[39].xy);\n"
                          : "    vTex0 = vec4(uv, 0.0, 0.0);\n";
    s += "    // Second coordinates, the weight (the normal's fourth short), the fog.\n";
    s += (f.Flags & UV2) ? "    vTex1 = vec4(aTexCoord1.xy, weight, zvFog(clip.w));\n"
                         : "    vTex1 = vec4(0.0, 0.0, weight, zvFog(clip.w));\n";
    s += "    // Towards the eye, the screen position, the world positions drawn and unmorphed.\n"
         "    vTex4 = vec4(zvViewVector(p, w0, w1, w2), 0.0);\n"
         "    vTex5 = vec4(clip.xyw, 0.0);\n"
         "    vTex6 = vec4(dot(p, w0), dot(p, w1), dot(p, w2), 1.0);\n"
         "    vTex7 = vec4(dot(rest, w0), dot(rest, w1), dot(rest, w2), 1.0);\n";
    if (f.Flags & LIT)
        s += "    // Light 0: direction vc[5] (as it travels), ambient vc[6], colour vc[7].\n"
             "    float d = max(dot(wn, -vc[5].xyz), 0.0);\n"
             "    vColor0 = vec4(clamp(vc[6].rgb + vc[7].rgb * d, 0.0, 1.0), 1.0);\n"
             "    vTex3 = vec4(wn, d);\n";
    else
        s += "    vColor0 = vec4(1.0);\n"
             "    vTex3 = vec4(wn, 0.0);\n";
    if (f.Flags & SHADOW)
    {
        // The shadow matrices are the part's world matrix times the light's.
        s += "    vTex2 = vec4(dot(p, vc[17]), dot(p, vc[18]), dot(p, vc[19]), dot(p, vc[20]));\n";
        if (f.Flags & SECOND_MAP)
            s += "    vColor1 = vec4(dot(p, vc[21]), dot(p, vc[22]), dot(p, vc[23]), dot(p, vc[24]));\n";
    }
    s += "}\n";
    return s;
}

// Shadow term of one map: its sampler, its coordinates and its vector
// (epsilon, bias, exponent, ambient); an exponent of 0 means no shadow.
const char SHADOW_FUNCTION[] = R"(float zvShadow(sampler2D map, vec4 c, vec4 v)
{
    if (v.z <= 0.0 || c.w <= 0.0)
        return 1.0;
    vec3 q = c.xyz / c.w;
    float occluder = texture(map, vec2(q.x * 0.5 + 0.5, 0.5 - q.y * 0.5)).r;
    float lit = clamp(exp(v.z * (occluder - q.z + v.y)), 0.0, 1.0);
    return mix(v.w, 1.0, lit);
}
)";

// The normal turned as the morph turned the surface: the faces of the drawn
// (vTex6) and the unmorphed (vTex7) world positions, from their screen
// derivatives; equal positions leave the normal as it is.
const char MORPH_NORMAL_FUNCTION[] = R"(vec3 zvMorphNormal(vec3 n)
{
    vec3 drawn = cross(dFdx(vTex6.xyz), dFdy(vTex6.xyz));
    vec3 rest = cross(dFdx(vTex7.xyz), dFdy(vTex7.xyz));
    if (dot(drawn, drawn) < 1e-24 || dot(rest, rest) < 1e-24)
        return n;
    rest = normalize(rest);
    drawn = normalize(drawn);
    rest = dot(rest, n) < 0.0 ? -rest : rest;
    drawn = dot(drawn, rest) < 0.0 ? -drawn : drawn;
    return zvNormalise(n + drawn - rest);
}
)";

// A tangent-space normal map's texel (red along u, green along v, blue out
// of the surface) turns n; the frame comes from the screen derivatives of the
// world position and the coordinates, so no stream needs tangents. A texel
// whose blue is under 0.25 (no unit there: it reads black) leaves n.
const char NORMAL_MAP_FUNCTION[] = R"(vec3 zvNormalMap(vec3 n, vec2 uv, vec3 texel)
{
    vec3 dp1 = dFdx(vTex6.xyz), dp2 = dFdy(vTex6.xyz);
    vec2 du1 = dFdx(uv), du2 = dFdy(uv);
    vec3 t = cross(dp2, n) * du1.x + cross(n, dp1) * du2.x;
    vec3 b = cross(dp2, n) * du1.y + cross(n, dp1) * du2.y;
    float size = max(dot(t, t), dot(b, b));
    if (texel.b < 0.25 || size < 1e-24)
        return n;
    float s = (dot(n, cross(dp1, dp2)) < 0.0 ? -1.0 : 1.0) * inversesqrt(size);
    return zvNormalise(mat3(t * s, b * s, n) * (texel * 2.0 - 1.0));
}
)";

// Light 0's highlight: colour (pc[61]) * pc[4].x * max(0, N.H)^pc[4].z, H
// halfway between the light (pc[22], as it travels) and the eye (vTex4);
// none on faces turned from the light.
const char SPECULAR_FUNCTION[] = R"(vec3 zvSpecular(vec3 n)
{
    vec3 l = -zvNormalise(pc[22].xyz);
    if (dot(n, l) <= 0.0)
        return vec3(0.0);
    vec3 h = zvNormalise(zvNormalise(vTex4.xyz) + l);
    return pc[61].rgb * pc[4].x * pow(max(dot(n, h), 1e-6), pc[4].z);
}
)";

// The reflection maps: looking up on s10, looking down on s11, each the
// paraboloid of its hemisphere as "ParabolicReflectionsVS" draws it (the up
// map's picture runs x and z, the down map's x and -z).
const char REFLECT_FUNCTION[] = R"(vec3 zvReflection(vec3 n)
{
    vec3 r = reflect(-zvNormalise(vTex4.xyz), n);
    if (r.y >= 0.0)
        return texture(s10, vec2(0.5 + 0.5 * r.x / (1.0 + r.y), 0.5 + 0.5 * r.z / (1.0 + r.y))).rgb;
    return texture(s11, vec2(0.5 + 0.5 * r.x / (1.0 - r.y), 0.5 - 0.5 * r.z / (1.0 - r.y))).rgb;
}
)";

// Where the pixel lies on the screen-sized targets (shadow buffer, back-buffer
// copy, glow), in texture coordinates.
const char SCREEN_FUNCTION[] = R"(vec2 zvScreen()
{
    return vec2(vTex5.x / vTex5.z * 0.5 + 0.5, 0.5 - vTex5.y / vTex5.z * 0.5);
}
)";

// Ground cells: u runs along world x, v along world z. The height in the
// texture's alpha (0.5 the surface) moves the coordinates towards the eye, by
// 0.04 of a cell per unit of height at most.
const char PARALLAX_FUNCTION[] = R"(vec2 zvParallax(vec2 uv)
{
    vec3 v = zvNormalise(vTex4.xyz);
    float h = texture(s0, uv).a - 0.5;
    return uv + h * 0.04 * v.xz / max(v.y, 0.2);
}
)";

// The baked darkness of a shadow layer's cell: one minus its texture's alpha,
// nothing below 30 / 255 (the grain of the compressed pictures). The layer
// shares the ground's cell textures, whose colour is the ground's and whose
// alpha is the shadow layer's picture.
const char DARKNESS_FUNCTION[] = R"(float zvDarkness(vec2 uv)
{
    float dark = 1.0 - texture(s0, uv).a;
    return dark < 30.0 / 255.0 ? 0.0 : dark;
}
)";

std::string Sampler(int unit)
{
    return "s" + std::to_string(unit);
}

std::string MeshPixelBody(const SMeshShaderFeatures& f)
{
    const bool lit = !(f.Flags & UNLIT);
    // Units after the base: lightmap, occlusion, detail, normal map, as many
    // as the name counts.
    int next = (f.Flags & LIGHTMAP) ? 2 : 1;
    const int ao = (f.Flags & AO) && next < f.Samplers ? next++ : -1;
    const int detail = (f.Flags & DETAIL) && next < f.Samplers ? next++ : -1;
    const int normalMap = (f.Flags & NORMAL_MAP) && next < f.Samplers ? next++ : -1;
    std::string s = NORMALISE_FUNCTION;
    if (f.Flags & SHADOW)
        s += SHADOW_FUNCTION;
    if (lit)
        s += MORPH_NORMAL_FUNCTION;
    if (lit && normalMap >= 0)
        s += NORMAL_MAP_FUNCTION;
    if (f.Flags & SPECULAR)
        s += SPECULAR_FUNCTION;
    if (f.Flags & REFLECT)
        s += REFLECT_FUNCTION;
    if (f.Flags & PARALLAX)
        s += PARALLAX_FUNCTION;
    s += "void main()\n{\n";
    s += (f.Flags & PARALLAX) ? "    vec2 uv = zvParallax(vTex0.xy);\n" : "    vec2 uv = vTex0.xy;\n";
    if (f.Flags & SWAY)
        s += "    // Trees: their drawers wave material float 7 (pc[1].w) as 0.04 sin(frames / 50).\n"
             "    uv.x += pc[1].w;\n";
    s += "    vec4 base = texture(s0, uv);\n";
    s += (f.Flags & CHEAP) ? "    vec3 n = vTex3.xyz;\n" : "    vec3 n = zvNormalise(vTex3.xyz);\n";
    if (lit)
    {
        s += "    vec3 light = vColor0.rgb;\n"
             "    // A morphed surface's turn and the normal map change the direct light\n"
             "    // (pc[22], pc[61]).\n"
             "    vec3 turned = zvMorphNormal(n);\n";
        if (normalMap >= 0)
            s += "    turned = zvNormalMap(turned, uv, texture(" + Sampler(normalMap) + ", uv).rgb);\n";
        s += "    vec3 toLight = -zvNormalise(pc[22].xyz);\n"
             "    light = clamp(light + pc[61].rgb * (max(dot(turned, toLight), 0.0) - max(dot(n, toLight), "
             "0.0)),\n"
             "                  0.0, 1.0);\n"
             "    n = turned;\n";
    }
    else
        s += "    vec3 light = vec3(1.0);\n";
    if (f.Flags & LIGHTMAP)
        s += "    light *= texture(s1, vTex1.xy).rgb;\n";
    if (ao >= 0)
        s += "    base.rgb *= texture(" + Sampler(ao) + ", uv).rgb;\n";
    if (detail >= 0)
        s += "    base.rgb *= texture(" + Sampler(detail) + ", vTex0.zw).rgb * 2.0;\n";
    if (f.Flags & SHADOW)
    {
        // Shadow takes away the direct light (pc[61], times N.L in vTex3.w).
        s += "    float shade = zvShadow(s8, vTex2, pc[5]);\n";
        if (f.Flags & SECOND_MAP)
            s += "    shade *= zvShadow(s9, vColor1, pc[6]);\n";
        s += "    light = clamp(light - pc[61].rgb * vTex3.w * (1.0 - shade), 0.0, 1.0);\n";
    }
    // The vertex colour's alpha: 1 from mesh programs, the 2D layer's own from its.
    s += (f.Flags & SPEC_ONLY) ? "    vec4 color = vec4(0.0, 0.0, 0.0, base.a * vColor0.a);\n"
                               : "    vec4 color = vec4(base.rgb * light, base.a * vColor0.a);\n";
    if (f.Flags & SPECULAR)
        s += (f.Flags & SHADOW) ? "    color.rgb += zvSpecular(n) * shade;\n"
                                : "    color.rgb += zvSpecular(n);\n";
    if (f.Flags & REFLECT)
        s += "    // Reflection strength: the material's pc[3].y.\n"
             "    color.rgb += zvReflection(n) * pc[3].y;\n";
    if (f.Flags & LAYER)
        s += (f.Flags & PARALLAX) ? "    // The texture's alpha was the height: the weight alone.\n"
                                    "    color.a = vTex1.z;\n"
                                  : "    // Cells: the texture's alpha times the vertex weight.\n"
                                    "    color.a *= vTex1.z;\n";
    // The model colour's alpha (pc[23].a, 1 without one) fades the whole
    // part: the drawer blends by it for a model set under full alpha.
    s += "    color.a *= pc[23].a;\n";
    s += "    // Fog: its colour pc[19] by the vertex's fog factor.\n"
         "    color.rgb = mix(color.rgb, pc[19].rgb, vTex1.w);\n";
    s += "    zvOutput(color);\n}\n";
    return s;
}

std::string PixelSource(const SMeshShaderFeatures& f)
{
    std::string s = "// " + std::string(f.Name) + ": generated from its feature row.\n";
    switch (f.Body)
    {
    case BODY_MESH:
        return s + MeshPixelBody(f);
    case BODY_NOT_SUPPORTED:
        return s + "void main()\n{\n    zvOutput(vec4(1.0, 0.0, 1.0, 1.0));\n}\n";
    case BODY_SHADOW_COPY:
        return s + "void main()\n{\n    zvOutput(vec4(0.0, 0.0, 0.0, 0.5));\n}\n";
    case BODY_DEFORMER:
        // Kind 18: s0 the part's texture, s1 the shadow buffer, s3 the back-buffer copy;
        // pc[12].x = 1 when there is no copy to show.
        return s + SCREEN_FUNCTION +
               "// The background seen through the part, moved by its texture's red and\n"
               "// green (pc[1].x of a texture), less the shadow buffer's share pc[1].y.\n"
               "// Without a copy (pc[12].x set) alpha 0: the frame behind stays.\n"
               "void main()\n{\n"
               "    vec4 base = texture(s0, vTex0.xy);\n"
               "    vec2 q = zvScreen() + (base.rg - 0.5) * pc[1].x;\n"
               "    vec3 c = texture(s3, q).rgb * (1.0 - texture(s1, q).a * pc[1].y);\n"
               "    zvOutput(vec4(c, pc[12].x < 0.5 ? base.a : 0.0));\n}\n";
    case BODY_RLR_OBJECTS:
        // Kind 27: s1 shadow buffer, s2 slot texture, s3 back-buffer copy, s4 glow blur;
        // pc[1] = (tint t0 * f7, 1 - f7 + f7 / s, shadow-quad q1 or 0, q2 + 1);
        // pc[12].x = 1 when there is no copy to show.
        return s + SCREEN_FUNCTION +
               "// Lit texture under the screen-space shadow (pc[1].z of its alpha),\n"
               "// scaled by pc[1].y (a material without its constants leaves 0: no\n"
               "// scale); where the texture is transparent the back-buffer copy shows,\n"
               "// tinted by the slot texture; the glow adds pc[1].x of itself; the fog.\n"
               "// Without a copy (pc[12].x set: post-processing off) the texture's alpha\n"
               "// goes out instead, so that the part's blend state mixes it over the frame.\n"
               "// Either alpha is times the model colour's (pc[23].a): a fading model.\n"
               "void main()\n{\n"
               "    vec4 base = texture(s0, vTex0.xy);\n"
               "    vec2 q = zvScreen();\n"
               "    float shade = clamp(1.0 - pc[1].z * texture(s1, q).a, 0.0, 1.0);\n"
               "    vec3 lit = base.rgb * vColor0.rgb * shade * (pc[1].y > 0.0 ? pc[1].y : 1.0);\n"
               "    bool copied = pc[12].x < 0.5;\n"
               "    vec3 behind = texture(s3, q).rgb * texture(s2, vTex0.xy).rgb;\n"
               "    vec3 c = (copied ? mix(behind, lit, base.a) : lit) + texture(s4, q).rgb * pc[1].x;\n"
               "    zvOutput(vec4(mix(c, pc[19].rgb, vTex1.w), (copied ? 1.0 : base.a) * pc[23].a));\n}\n";
    case BODY_WET:
        // Kind 29: s2 slot texture, s3 back-buffer copy, pc[10] and pc[11] the
        // environment (vector, two floats); pc[12].x = 1 when there is no copy.
        return s + SCREEN_FUNCTION +
               "// The back-buffer copy at the pixel, moved by the ripples of the part's\n"
               "// texture (pc[11].y of their red and green) and times pc[10].rgb; alpha\n"
               "// the slot texture's times the wetness pc[11].x. Without a copy\n"
               "// (pc[12].x set) alpha 0: nothing is reflected.\n"
               "void main()\n{\n"
               "    vec4 ripple = texture(s0, vTex0.xy);\n"
               "    vec2 q = zvScreen() + (ripple.rg - 0.5) * pc[11].y;\n"
               "    float wet = clamp(texture(s2, vTex0.xy).a * pc[11].x, 0.0, 1.0);\n"
               "    zvOutput(vec4(texture(s3, q).rgb * pc[10].rgb, pc[12].x < 0.5 ? wet : 0.0));\n}\n";
    case BODY_THRESHOLD:
        return s + DARKNESS_FUNCTION +
               "// Baked shadow over the ground: black, as opaque as the cell is dark,\n"
               "// times the vertex weight, fading in the fog.\n"
               "void main()\n{\n"
               "    zvOutput(vec4(0.0, 0.0, 0.0, zvDarkness(vTex0.xy) * vTex1.z * (1.0 - vTex1.w)));\n}\n";
    case BODY_SHADOW_DROP:
        return s + DARKNESS_FUNCTION +
               "// A shadow layer's darkness into the screen-space shadow buffer's alpha.\n"
               "void main()\n{\n"
               "    zvOutput(vec4(0.0, 0.0, 0.0, zvDarkness(vTex0.xy)));\n}\n";
    case BODY_LAYER_DEBUG:
        return s + "// The cell's texture half covered by its weight: green 1, red 0.\n"
                   "void main()\n{\n"
                   "    vec4 base = texture(s0, vTex0.xy);\n"
                   "    zvOutput(vec4(mix(base.rgb, vec3(1.0 - vTex1.z, vTex1.z, 0.0), 0.5), 1.0));\n}\n";
    }
    return s;
}

struct SGenerated
{
    std::vector<std::string> Sources;
    std::vector<SBuiltinShader> Shaders;
    SGenerated()
    {
        const size_t n = sizeof MESH_SHADER_FEATURES / sizeof MESH_SHADER_FEATURES[0];
        Sources.reserve(n);
        Shaders.reserve(n);
        for (const SMeshShaderFeatures& f : MESH_SHADER_FEATURES)
        {
            Sources.push_back(f.Pixel ? PixelSource(f) : VertexSource(f));
            Shaders.push_back({f.Name, f.Pixel, Sources.back().c_str()});
        }
    }
};
} // namespace

const SBuiltinShader* GetMeshShaders(size_t& count)
{
    static const SGenerated generated;
    count = generated.Shaders.size();
    return generated.Shaders.data();
}

} // namespace VELMOR
