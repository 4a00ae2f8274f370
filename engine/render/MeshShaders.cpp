#include "engine/render/MeshShaders.h"

#include <string>
#include <vector>

namespace VELMOR
{
namespace
{
// Vertex features.
constexpr uint32_t SKIN = 1u << 0;   // blended by the bones of vc[51 + 3i], weights and indices of the stream
constexpr uint32_t MORPH = 1u << 1;  // second stream adds a Short4N offset, 4095 = 1.0
constexpr uint32_t UV2 = 1u << 2;    // texture coordinate 1 to vTex1 (lightmaps, second layers)
constexpr uint32_t LIT = 1u << 3;    // vColor0 := light 0 on the world normal; else white
constexpr uint32_t SHADOW = 1u << 4; // shadow-map coordinates from vc[17-20] (and vc[21-24] for "SH2")
constexpr uint32_t TILE = 1u << 5;   // tiled coordinates (vc[39]) to vTex0.zw
constexpr uint32_t DEPTH = 1u << 6;  // clip depth and w to vTex0 for depth passes
// Pixel features.
constexpr uint32_t LIGHTMAP = 1u << 8; // light times the texture of sampler 1 on vTex1
constexpr uint32_t AO = 1u << 9;       // occlusion texture on the next sampler
constexpr uint32_t REFLECT = 1u << 10; // reflection map of sampler 10 added
constexpr uint32_t DETAIL = 1u << 11;  // tiled detail layer on the next sampler, times 2
constexpr uint32_t UNLIT = 1u << 12;   // no light
constexpr uint32_t NOT_SUPPORTED = 1u << 13;
constexpr uint32_t SHADOW_COPY = 1u << 14;
constexpr uint32_t SECOND_MAP = 1u << 15; // "SH2": the second shadow map as well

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
};

// Every vertex and pixel shader that mesh drawing selects or uses by slot
// and that has no hand-written program.
const SMeshShaderFeatures MESH_SHADER_FEATURES[] = {
    {"NdotL_PN_t1", false, STREAM_PN, 0, LIT},
    {"NdotL_PN_t1_S", false, STREAM_PN, 0, MORPH | LIT},
    {"PassThrough_PN_t2_LM", false, STREAM_PN, 0, UV2},
    {"NdotLSpecular_PN_t1", false, STREAM_PN, 0, LIT},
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
    {"ParabolicReflectionsVS", false, STREAM_PN, 0, LIT},
    {"MultiEffect_PN", false, STREAM_PN, 0, LIT},
    {"RLRObjectsRender", false, STREAM_PN, 0, LIT},
    {"RLRObjectsRenderMirror", false, STREAM_PN, 0, LIT},
    {"ProjectShadow", false, STREAM_PN, 0, 0},
    {"ProjectShadowOver", false, STREAM_PN, 0, 0},
    {"NotSupported", true, STREAM_NONE, 0, NOT_SUPPORTED},
    {"NotSupported2", true, STREAM_NONE, 0, NOT_SUPPORTED},
    {"Modulate_s2_LM", true, STREAM_NONE, 2, LIGHTMAP},
    {"ModulateSpec_s2_LM", true, STREAM_NONE, 2, LIGHTMAP},
    {"Glass_s2", true, STREAM_NONE, 2, REFLECT},
    {"Glass_s3_LM", true, STREAM_NONE, 3, LIGHTMAP | REFLECT},
    {"Metal_s1", true, STREAM_NONE, 1, REFLECT},
    {"Metal_s2_LM", true, STREAM_NONE, 2, LIGHTMAP | REFLECT},
    {"MetalGlass_s2", true, STREAM_NONE, 2, REFLECT},
    {"MetalGlass_s3_LM", true, STREAM_NONE, 3, LIGHTMAP | REFLECT},
    {"CarPaint_PN_s5_AO", true, STREAM_NONE, 5, AO | REFLECT},
    {"CarPaint_PN_s6_AO_SH1", true, STREAM_NONE, 6, AO | SHADOW | REFLECT},
    {"CarGlass_PN_s2", true, STREAM_NONE, 2, REFLECT},
    {"CarGlass_PNT_s3", true, STREAM_NONE, 3, REFLECT},
    {"CarGlass_PN_s3_SH1", true, STREAM_NONE, 3, SHADOW | REFLECT},
    {"CarGlass_PNT_s4_SH1", true, STREAM_NONE, 4, SHADOW | REFLECT},
    {"CarGlassInterior_PN_s3_SH1", true, STREAM_NONE, 3, SHADOW | REFLECT},
    {"CarGlassInterior_PNT_s4_SH1", true, STREAM_NONE, 4, SHADOW | REFLECT},
    {"Modulate_s2_LM_SH", true, STREAM_NONE, 2, LIGHTMAP | SHADOW},
    {"Modulate_s1_SH", true, STREAM_NONE, 1, SHADOW},
    {"SimpleTex_s1_SH1", true, STREAM_NONE, 1, SHADOW | UNLIT},
    {"Skin_PNT_t1_s5", true, STREAM_NONE, 5, 0},
    {"Skin_PNTW_t1_s6", true, STREAM_NONE, 6, 0},
    {"TreeShadows_P_s2", true, STREAM_NONE, 2, LIGHTMAP},
    {"TreeShadows_P_s2_VSM", true, STREAM_NONE, 2, LIGHTMAP},
    {"Ashikhmin_PNT_s6", true, STREAM_NONE, 6, 0},
    {"Ashikhmin_PNT_s7_SH1", true, STREAM_NONE, 7, SHADOW},
    {"Asphalt_PNT_t2_s6_LM", true, STREAM_NONE, 6, LIGHTMAP},
    {"AsphaltLight_PN_s1_SH1", true, STREAM_NONE, 1, SHADOW},
    {"AsphaltLight_PN_s2_LM_SH1", true, STREAM_NONE, 2, LIGHTMAP | SHADOW},
    {"AsphaltLight_PN_s2_LM_SH1_VSM", true, STREAM_NONE, 2, LIGHTMAP | SHADOW},
    {"AsphaltStripes_PNT_t2_s6_LM", true, STREAM_NONE, 6, LIGHTMAP},
    {"AsphaltStripes_PNT_t1_s3", true, STREAM_NONE, 3, 0},
    {"Alpha_PN_s4_AO", true, STREAM_NONE, 4, AO},
    {"Alpha_PN_s5_AO_SH1", true, STREAM_NONE, 5, AO | SHADOW},
    {"Alpha_PN_s6_AO_SH2", true, STREAM_NONE, 6, AO | SHADOW | SECOND_MAP},
    {"Alpha_PNT_s5_AO", true, STREAM_NONE, 5, AO},
    {"Alpha_PNT_s6_AO_SH1", true, STREAM_NONE, 6, AO | SHADOW},
    {"Alpha_PNT_s7_AO_SH2", true, STREAM_NONE, 7, AO | SHADOW | SECOND_MAP},
    {"Alpha_PN_s4_LM", true, STREAM_NONE, 4, LIGHTMAP},
    {"Alpha_PN_s5_LM_SH1", true, STREAM_NONE, 5, LIGHTMAP | SHADOW},
    {"Alpha_PNT_s6_LM_SH1", true, STREAM_NONE, 6, LIGHTMAP | SHADOW},
    {"Alpha_PNT_s5_LM", true, STREAM_NONE, 5, LIGHTMAP},
    {"MixAlpha_PN_s5_LM", true, STREAM_NONE, 5, LIGHTMAP | DETAIL},
    {"MixAlpha_PN_s6_LM_SH1", true, STREAM_NONE, 6, LIGHTMAP | SHADOW | DETAIL},
    {"MixAlpha_PNT_s6_LM", true, STREAM_NONE, 6, LIGHTMAP | DETAIL},
    {"MixAlpha_PNT_s7_LM_SH1", true, STREAM_NONE, 7, LIGHTMAP | SHADOW | DETAIL},
    {"MixAlpha_PN_s5_SH1", true, STREAM_NONE, 5, SHADOW | DETAIL},
    {"MixAlpha_PNT_s6_SH1", true, STREAM_NONE, 6, SHADOW | DETAIL},
    {"MixAlpha_PN_s4", true, STREAM_NONE, 4, DETAIL},
    {"MixAlpha_PNT_s5", true, STREAM_NONE, 5, DETAIL},
    {"MixAlpha_PN_s5_AO", true, STREAM_NONE, 5, AO | DETAIL},
    {"MixAlpha_PNT_s6_AO", true, STREAM_NONE, 6, AO | DETAIL},
    {"ParabolicReflectionsPS", true, STREAM_NONE, 1, REFLECT},
    {"MultiEffect_s1", true, STREAM_NONE, 1, 0},
    {"MultiEffectDiffuse_s1", true, STREAM_NONE, 1, 0},
    {"MultiEffectSpec_s1", true, STREAM_NONE, 1, 0},
    {"RLRObjectsRender", true, STREAM_NONE, 5, 0},
    {"ProjectShadow", true, STREAM_NONE, 0, SHADOW_COPY},
    {"BackgroundDeformer", true, STREAM_NONE, 4, 0},
    {"DrawWetReflection", true, STREAM_NONE, 4, 0},
};

bool HasNormal(EStream s)
{
    return s >= STREAM_PN;
}

std::string VertexSource(const SMeshShaderFeatures& f)
{
    const bool skin = f.Flags & SKIN;
    const bool normal = HasNormal(f.Stream);
    std::string s = "// " + std::string(f.Name) + ": generated from its feature row.\n";
    s += "// Matrices as mesh drawing sends them, transposed: a position's clip\n"
         "// coordinate j is its dot product with vc[1 + j], its world normal's\n"
         "// with vc[9 + j].\n";
    s += "void main()\n{\n    vec4 p = vec4(aPosition.xyz, 1.0);\n";
    s += normal ? "    vec3 n = aNormal.xyz;\n" : "    vec3 n = vec3(0.0, 1.0, 0.0);\n";
    if (f.Flags & MORPH)
        s += "    // Morph offsets: Short4N with 4095 standing for 1.0.\n"
             "    p.xyz += aPosition1.xyz * (32767.0 / 4095.0);\n";
    if (skin)
        s += "    // Bones i at vc[51 + 3i] (three columns each, 68 at most) take the\n"
             "    // vertex into the space of vc[1-4]; vc[40-42] take that space to the world.\n"
             "    vec3 sp = vec3(0.0);\n"
             "    vec3 sn = vec3(0.0);\n"
             "    float ws = 0.0;\n"
             "    for (int k = 0; k < 4; ++k)\n"
             "    {\n"
             "        float w = aBlendWeight[k];\n"
             "        int r = 51 + 3 * clamp(int(aBlendIndices[k] + 0.5), 0, 67);\n"
             "        sp += w * vec3(dot(p, vc[r]), dot(p, vc[r + 1]), dot(p, vc[r + 2]));\n"
             "        sn += w * vec3(dot(n, vc[r].xyz), dot(n, vc[r + 1].xyz), dot(n, vc[r + 2].xyz));\n"
             "        ws += w;\n"
             "    }\n"
             "    if (ws > 0.0)\n"
             "    {\n"
             "        p = vec4(sp / ws, 1.0);\n"
             "        n = sn / ws;\n"
             "    }\n"
             "    vec3 wn = vec3(dot(n, vc[40].xyz), dot(n, vc[41].xyz), dot(n, vc[42].xyz));\n";
    else
        s += "    vec3 wn = vec3(dot(n, vc[9].xyz), dot(n, vc[10].xyz), dot(n, vc[11].xyz));\n";
    s += "    wn /= max(length(wn), 1e-6);\n"
         "    vec4 clip = vec4(dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3]), dot(p, vc[4]));\n"
         "    zvPosition(clip);\n";
    if (f.Flags & DEPTH)
        return s + "    vTex0 = vec4(clip.z, clip.w, 0.0, 0.0);\n}\n";
    // vc[38] = (U offset, V offset, U scale, V scale), the scales negated by flips.
    s += "    vec2 uv = aTexCoord0.xy * vc[38].zw + vc[38].xy;\n";
    s += (f.Flags & TILE) ? "    vTex0 = vec4(uv, aTexCoord0.xy * vc[39].xy);\n"
                          : "    vTex0 = vec4(uv, 0.0, 0.0);\n";
    if (f.Flags & UV2)
        s += "    vTex1 = aTexCoord1;\n";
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

// Reflection maps are paraboloid pictures of the upper hemisphere.
const char REFLECT_FUNCTION[] = R"(vec2 zvParaboloid(vec3 n)
{
    return n.xz / (1.0 + abs(n.y)) * 0.5 + 0.5;
}
)";

std::string PixelSource(const SMeshShaderFeatures& f)
{
    std::string s = "// " + std::string(f.Name) + ": generated from its feature row.\n";
    if (f.Flags & NOT_SUPPORTED)
        return s + "void main()\n{\n    zvOutput(vec4(1.0, 0.0, 1.0, 1.0));\n}\n";
    if (f.Flags & SHADOW_COPY)
        return s + "void main()\n{\n    zvOutput(vec4(0.0, 0.0, 0.0, 0.5));\n}\n";
    if (f.Flags & SHADOW)
        s += SHADOW_FUNCTION;
    if (f.Flags & REFLECT)
        s += REFLECT_FUNCTION;
    s += "void main()\n{\n    vec4 base = texture(s0, vTex0.xy);\n";
    int next = 1;
    if (f.Flags & UNLIT)
        s += "    vec3 light = vec3(1.0);\n";
    else
        s += "    vec3 light = vColor0.rgb;\n";
    if (f.Flags & LIGHTMAP)
    {
        s += "    light *= texture(s1, vTex1.xy).rgb;\n";
        next = 2;
    }
    if ((f.Flags & AO) && next < f.Samplers)
        s += "    base.rgb *= texture(s" + std::to_string(next++) + ", vTex0.xy).rgb;\n";
    if ((f.Flags & DETAIL) && next < f.Samplers)
        s += "    base.rgb *= texture(s" + std::to_string(next++) + ", vTex0.zw).rgb * 2.0;\n";
    if (f.Flags & SHADOW)
    {
        // Shadow takes away the direct light (pc[61], times N.L in vTex3.w).
        s += "    float shade = zvShadow(s8, vTex2, pc[5]);\n";
        if (f.Flags & SECOND_MAP)
            s += "    shade *= zvShadow(s9, vColor1, pc[6]);\n";
        s += "    light = clamp(light - pc[61].rgb * vTex3.w * (1.0 - shade), 0.0, 1.0);\n";
    }
    s += "    vec4 color = vec4(base.rgb * light, base.a);\n";
    if (f.Flags & REFLECT)
        s += "    // Reflection strength: the material's pc[3].y.\n"
             "    color.rgb += texture(s10, zvParaboloid(vTex3.xyz)).rgb * pc[3].y;\n";
    s += "    zvOutput(color);\n}\n";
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
