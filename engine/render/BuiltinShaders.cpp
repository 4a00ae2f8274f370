#include "engine/render/BuiltinShaders.h"

#include "engine/render/MeshShaders.h"

#include <cstring>
#include <vector>

namespace VELMOR
{
namespace
{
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

const SBuiltinShader BUILTIN_SHADERS[] = {
    {"PassThrough_P_t1", false, R"(// Screen quads: positions already in clip space.
void main()
{
    zvPosition(vec4(aPosition.xyz, 1.0));
    vTex0 = aTexCoord0;
    vColor0 = aColor0;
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
    {"SimpleTex_s1", true, R"(// The texture of sampler 0.
void main()
{
    zvOutput(texture(s0, vTex0.xy));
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
    {"BasicARGBColor", true, R"(// The vertex colour.
void main()
{
    zvOutput(vColor0);
}
)"},
    {"BasicC0", true, R"(// The colour constant (pc[23]).
void main()
{
    zvOutput(pc[23]);
}
)"},
    {"BasicC0Modulate", true, R"(// The texture of sampler 0 times the colour constant (pc[23]).
void main()
{
    zvOutput(texture(s0, vTex0.xy) * pc[23]);
}
)"},
    {"DrawShadowBufferLayer", true,
     R"(// The screen-space shadow buffer over the scene: its darkness (one minus
// red) from the sharp buffer on s0 and the blurred one on s1, weighted by
// pc[7].x and pc[7].y, as black of that opacity times pc[23].w.
void main()
{
    float sharp = 1.0 - texture(s0, vTex0.xy).r;
    float blurred = 1.0 - texture(s1, vTex0.xy).r;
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
    float sharp = 1.0 - texture(s0, vTex0.xy).r;
    float blurred = 1.0 - texture(s1, vTex0.xy).r;
    float shade = clamp(pc[7].x * sharp + pc[7].y * min(sharp, blurred), 0.0, 1.0);
    zvOutput(vec4(0.0, 0.0, 0.0, shade * pc[23].w));
}
)"},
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
