/*
 * Turns a text script into particle emitters and returns how many it declared. LoadParticleScript
 * reads the whole file, skips comment lines and hands the others to RunLine, which picks between a
 * texture folder statement, a declaration with '=' and a method call with ':'. SScriptRun carries
 * state between lines: a folder applies to the declarations after it and a method to the emitter
 * declared last, so line order matters. Textures are set in a second pass, once the lines have
 * run. A malformed statement ends in Fail, while an unknown method name is passed over.
 */
#include "engine/world/ParticleScript.h"

#include "engine/render/TextureRecord.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/ParticleSettings.h"
#include "engine/world/ParticleTypes.h"
#include "engine/world/ResourceLibrary.h"
#include "engine/world/ScriptLineReader.h"
#include "engine/world/TexturePacks.h"
#include "engine/world/World.h"
#include "platform/os/Path.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace VELMOR
{
namespace
{

// Values one "SetColorTab" or "SetSizeTab" line can hold; a longer line
// has more than any settings record takes, so it changes nothing.
constexpr uint32_t SCRIPT_TABLE_VALUES = 256;
// SetEmitterShape and SetTextureInfo use all four. A method that takes an open number of values
// reads them from SArguments::Rest instead.
constexpr uint32_t SCRIPT_ARGUMENTS = 4;

// State of one script load. It lives on the stack of LoadParticleScript, so nothing carries over
// to the next script. The emitters come from the manager; the pointers here do not own them.
struct SScriptRun
{
    CParticleManager* Manager = nullptr;
    CWorld* World = nullptr;
    const char* Path = nullptr;
    // Counts from 1 and goes up for comments and blank lines too, so an error names the line as an
    // editor shows it.
    int Line = 1;
    // Null until the first declaration; RunMethod ignores calls up to then.
    SParticleEmitter* Last = nullptr;
    // Slot number copied into each emitter at its declaration. Emitters declared before a folder
    // statement get slot 0.
    int32_t Folder = 0;
    bool RandomStartAngle = true; // the choice of the last "SetStartAngle"
    // In script order; LoadTextures walks it and its size is the result of the load.
    std::vector<SParticleEmitter*> Declared;
};

// The arguments of a method: up to four tokens, and where the text after the
// method name starts for the methods that read their own.
struct SArguments
{
    char Token[SCRIPT_ARGUMENTS][SCRIPT_TOKEN_BYTES] = {};
    const char* Rest = "";
};

// The format must take exactly one int, the line number. Callers rely on this not returning:
// Declare goes on to read a name and texture as if the keyword had matched.
[[noreturn]] void Fail(const SScriptRun& run, const char* format)
{
    char message[128];
    std::snprintf(message, sizeof message, format, run.Line);
    FatalFileError(message, run.Path);
}

// Ignores case, unlike the strcmp tests for method names, CParticle, EMITTER_TEXTURE_PATH and
// FOLLOW_EMITTER. So "sequence" works as an argument, but "setlife" is not found as a method.
bool Is(const char* token, const char* keyword)
{
    return strcasecmp(token, keyword) == 0;
}

// Decimal; a missing or unreadable number, or one that is not finite, is 0.
float Float(const char* token)
{
    char* end = nullptr;
    const float v = std::strtof(token, &end);
    return end == token || !std::isfinite(v) ? 0.0f : v;
}

// Base 10 is fixed, so "010" is ten and not octal eight. Text after the digits is ignored.
long Integer(const char* token)
{
    char* end = nullptr;
    const long v = std::strtol(token, &end, 10);
    return end == token ? 0 : v;
}

// 16-bit values saturate rather than wrap: -1 is no limit of 65535.
uint16_t Word16(const char* token)
{
    // For example 70000 becomes 65535, where a plain cast would give 4464, and -5 becomes 0.
    const long v = Integer(token);
    return uint16_t(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
}

// Hexadecimal with or without a leading 0x; text that is no number gives 0.
uint32_t Colour(const char* token)
{
    return uint32_t(std::strtoul(token, nullptr, 16));
}

// Calls fn with each token after the method name, in order.
template <typename Fn> void ForEachValue(const char* rest, Fn fn)
{
    char token[SCRIPT_TOKEN_BYTES];
    // The comma expression reads a token first and then tests it, so an empty token ends the loop
    // before fn is called. The position moves on by the length that was read only after fn has
    // run.
    for (size_t step; (step = ReadScriptToken(rest, token, sizeof token, true)), token[0]; rest += step)
        fn(token);
}

// Looks up a keyword among the listed bits only. A word that names a bit outside the list gives 0,
// for instance a plane shape given as the second argument of SetEmitterType, and OR-ing that 0 in
// changes nothing.
uint32_t KeywordBit(const char* token, std::initializer_list<uint32_t> bits)
{
    for (uint32_t bit : bits)
        for (const SParticleFlagName& name : PARTICLE_EMISSION_FLAG_NAMES)
            if (name.Bit == bit && Is(token, name.Keyword))
                return bit;
    return 0;
}

using SMethodFn = void (*)(SScriptRun& run, SParticleEmitter* e, SParticleSettings* s, const SArguments& a);

// Two mode words come first, then the colours. A first word other than SEQUENCE means random
// colours, and the alpha bit is added only for ALPHA_SEQUENCE.
void SetColorTab(SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments& a)
{
    char colourMode[SCRIPT_TOKEN_BYTES], alphaMode[SCRIPT_TOKEN_BYTES];
    const char* rest = a.Rest;
    rest += ReadScriptToken(rest, colourMode, sizeof colourMode, true);
    rest += ReadScriptToken(rest, alphaMode, sizeof alphaMode, true);
    uint32_t mode = Is(colourMode, "SEQUENCE") ? PARTICLE_COLOUR_SEQUENCE : PARTICLE_COLOUR_RANDOM;
    if (Is(alphaMode, "ALPHA_SEQUENCE"))
        mode |= PARTICLE_ALPHA_SEQUENCE;
    uint32_t colours[SCRIPT_TABLE_VALUES];
    uint32_t count = 0;
    ForEachValue(rest,
                 [&](const char* token)
                 {
                     if (count < SCRIPT_TABLE_VALUES)
                         colours[count] = Colour(token);
                     // Counts on past the end of the array so that the test below can tell an
                     // overlong line. With 300 values, 256 are stored, count is 300 and the old
                     // table stays.
                     ++count;
                 });
    if (count <= SCRIPT_TABLE_VALUES)
        SetEmitterColorTable(s, count, colours, int32_t(mode));
}

void SetSizeTab(SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments& a)
{
    // Left uninitialised; only the first count entries are valid, and the setter gets that count
    // with them.
    float sizes[SCRIPT_TABLE_VALUES];
    uint32_t count = 0;
    ForEachValue(a.Rest,
                 [&](const char* token)
                 {
                     if (count < SCRIPT_TABLE_VALUES)
                         sizes[count] = Float(token);
                     ++count;
                 });
    if (count <= SCRIPT_TABLE_VALUES)
        SetEmitterSizeTable(s, count, sizes);
}

// Adds the one flag it knows and never clears it. SetEmitterType does clear it, so in a script
// this call has to come after that one to have an effect.
void SetEmitterFlags(SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments& a)
{
    ForEachValue(a.Rest,
                 [&](const char* token)
                 {
                     if (std::strcmp(token, "FOLLOW_EMITTER") == 0)
                         s->EmissionFlags |= PARTICLE_FOLLOW_EMITTER;
                 });
}

void SetEmitterType(SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments& a)
{
    // A fresh start for the type bits, so a second call replaces the first instead of adding to
    // it.
    s->EmissionFlags &= ~(PARTICLE_RANDOM_CONE | PARTICLE_2D | PARTICLE_ROTATING_LINE |
                          PARTICLE_ROTATE_PARTICLES | PARTICLE_FOLLOW_EMITTER | PARTICLE_TRAIL);
    if (Is(a.Token[0], "2D"))
        s->EmissionFlags |= PARTICLE_2D;
    s->EmissionFlags |=
        KeywordBit(a.Token[1], {PARTICLE_RANDOM_CONE, PARTICLE_ROTATING_LINE, PARTICLE_TRAIL});
    // The third word is optional and moves the angle along by one. With "ROTATE_PARTICLES 30" in
    // third and fourth place the angle is read from Token[3]; with just "30" in third place it is
    // read from Token[2].
    const bool rotate = Is(a.Token[2], "ROTATE_PARTICLES");
    if (rotate)
        s->EmissionFlags |= PARTICLE_ROTATE_PARTICLES;
    s->ConeAngle = Float(a.Token[rotate ? 3 : 2]);
}

void SetEmitterShape(SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments& a)
{
    // Main shape and sub-shape are both cleared first, so bits from an earlier shape cannot
    // combine with the new ones. POINT is the case with no bit at all and both dimensions zero.
    s->EmissionFlags &= ~(PARTICLE_SHAPES | PARTICLE_SUB_SHAPES);
    if (Is(a.Token[0], "POINT"))
    {
        s->ShapeSize = 0;
        s->ShapeLength = 0;
        return;
    }
    s->EmissionFlags |= KeywordBit(
        a.Token[0], {PARTICLE_PLANE_XZ, PARTICLE_DIRECTIONAL_CYLINDER, PARTICLE_DIRECTIONAL_PLANE});
    s->EmissionFlags |=
        KeywordBit(a.Token[1], {PARTICLE_PLANE_CIRCLE, PARTICLE_PLANE_DISC, PARTICLE_PLANE_QUAD});
    s->ShapeSize = Float(a.Token[2]);
    s->ShapeLength = Float(a.Token[3]);
}

void SetParticleEmissionLimit(SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments& a)
{
    // The first two arguments saturate at 65535. A third word that is neither shoot mode passes 0
    // as the mode.
    SetEmitterEmissionLimit(s, Word16(a.Token[0]), Word16(a.Token[1]),
                            KeywordBit(a.Token[2], {PARTICLE_CONTINUOUS_SHOOT, PARTICLE_ONE_SINGLE_SHOOT}));
}

void SetBlendEffect(SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments& a)
{
    // Stays 0 when the word matches no name, which leaves the emitter with no blend bit set.
    uint32_t blend = 0;
    for (const SParticleFlagName& name : PARTICLE_RENDER_FLAG_NAMES)
        if (Is(a.Token[0], name.Keyword))
            blend = name.Bit;
    s->RenderFlags = (s->RenderFlags & ~PARTICLE_BLEND_MASK) | blend;
}

void SetAcceleration(SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments& a)
{
    const float v = Float(a.Token[0]);
    // Zero has no reciprocal, and a tiny value such as 1e-40 overflows to infinity, so both store
    // 0. An argument of 4 stores 4 and 0.25.
    const float reciprocal = v != 0.0f ? 1.0f / v : 0.0f;
    s->Acceleration = v;
    s->AccelerationReciprocal = std::isfinite(reciprocal) ? reciprocal : 0.0f;
}

void SetStartAngle(SScriptRun& run, SParticleEmitter*, SParticleSettings* s, const SArguments& a)
{
    // Without RANDOM or FIXED the previous choice stands, even across emitters: after "0 FIXED" on
    // one emitter, a bare "90" on the next is fixed as well. The first call of a script defaults
    // to random.
    if (Is(a.Token[1], "RANDOM"))
        run.RandomStartAngle = true;
    else if (Is(a.Token[1], "FIXED"))
        run.RandomStartAngle = false;
    SetEmitterStartAngle(s, Float(a.Token[0]), run.RandomStartAngle);
}

void SetDirection(SScriptRun&, SParticleEmitter* e, SParticleSettings*, const SArguments& a)
{
    float d[4] = {Float(a.Token[0]), Float(a.Token[1]), Float(a.Token[2]), 0.0f};
    // A vector shorter than 0.01 has no usable direction, so its x is set to 1; "0 0 0" becomes
    // the x axis.
    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < 0.0001f)
        d[0] = 1.0f;
    SetEmitterDirection(e, d);
}

void SetOffsetPosition(SScriptRun&, SParticleEmitter* e, SParticleSettings*, const SArguments& a)
{
    // The offset belongs to the emitter itself and not to its settings record. Components left out
    // become 0.
    for (int i = 0; i < 3; ++i)
        e->Offset[i] = Float(a.Token[i]);
}

void SetColorFadeTime(SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments& a)
{
    // The mode word comes first and the time second, the reverse of SetTextureSwitchTime.
    SetEmitterColorFadeTime(s, Float(a.Token[1]),
                            int32_t(KeywordBit(a.Token[0], {PARTICLE_COLOUR_FADE, PARTICLE_COLOUR_SWITCH})));
}

void SetTextureSwitchTime(SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments& a)
{
    SetEmitterTextureSwitchTime(s, Float(a.Token[0]),
                                KeywordBit(a.Token[1], {PARTICLE_FRAME_RANDOM}) |
                                    (Is(a.Token[1], "SEQUENCE") ? PARTICLE_FRAME_SEQUENCE : 0));
}

// One row of the dispatch table. The inline lambdas capture nothing, which is what lets them
// convert to the plain function pointer; state that must outlast a call belongs in SScriptRun.
struct SMethod
{
    const char* Name;
    SMethodFn Run;
};

// Methods with one float or integer argument and no rule of their own are
// written inline.
const SMethod METHODS[] = {
    {"SetExplosion",
     [](SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments&) { s->ConeAngle = 45.0f; }},
    {"SetColorTab", SetColorTab},
    {"SetSizeTab", SetSizeTab},
    {"SetEmitterFlags", SetEmitterFlags},
    {"SetEmitterType", SetEmitterType},
    {"SetEmitterShape", SetEmitterShape},
    {"SetParticleEmissionLimit", SetParticleEmissionLimit},
    {"SetBlendEffect", SetBlendEffect},
    {"SetLife", [](SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments& a)
     { SetParticleSettingsLife(s, Float(a.Token[0])); }},
    {"SetPPS",
     [](SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments& a)
     {
         // Minimum first, then maximum, as in SetSizeScaler and SetSpeed. A missing second value
         // reads as 0 and does not repeat the first.
         s->RateMin = Float(a.Token[0]);
         s->RateMax = Float(a.Token[1]);
     }},
    {"SetSizeScaler",
     [](SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments& a)
     {
         s->SizeScalerMin = Float(a.Token[0]);
         s->SizeScalerMax = Float(a.Token[1]);
     }},
    {"SetSpeed",
     [](SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments& a)
     {
         s->SpeedMin = Float(a.Token[0]);
         s->SpeedMax = Float(a.Token[1]);
     }},
    {"SetTangentSpeed", [](SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments& a)
     { s->TangentSpeed = Float(a.Token[0]); }},
    {"SetAcceleration", SetAcceleration},
    {"SetRotationSpeed", [](SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments& a)
     { SetEmitterRotationSpeed(s, Float(a.Token[0])); }},
    {"SetStartAngle", SetStartAngle},
    {"SetShootRate", [](SScriptRun&, SParticleEmitter* e, SParticleSettings*, const SArguments& a)
     { SetEmitterShootRate(e, Float(a.Token[0])); }},
    {"SetGravity", [](SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments& a)
     { s->Gravity = Float(a.Token[0]); }},
    {"SetTimeScaler", [](SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments& a)
     { s->TimeScale = Float(a.Token[0]); }},
    {"SetDirection", SetDirection},
    {"SetOffsetPosition", SetOffsetPosition},
    {"SetColorFadeTime", SetColorFadeTime},
    {"SetDepthWrite", [](SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments& a)
     { SetEmitterDepthWrite(s, Integer(a.Token[0]) != 0); }},
    {"SetTextureInfo",
     [](SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments& a)
     {
         SetEmitterTextureInfo(s, Word16(a.Token[0]), Word16(a.Token[1]), Word16(a.Token[2]),
                               Word16(a.Token[3]));
     }},
    {"SetTextureSwitchTime", SetTextureSwitchTime},
    {"SetSizeFadeTime", [](SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments& a)
     { SetEmitterSizeFadeTime(s, Float(a.Token[0])); }},
    {"EnableSizeFadeTime", [](SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments&)
     { s->FadeFlags |= PARTICLE_FADE_SIZE_TIME; }},
    {"EnableAlphaFade", [](SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments&)
     { s->FadeFlags |= PARTICLE_FADE_ALPHA; }},
    {"EnableGlow",
     [](SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments&) { s->Glow = 1; }},
    {"SetPostDraw", [](SScriptRun&, SParticleEmitter*, SParticleSettings* s, const SArguments& a)
     { s->PostDraw = Integer(a.Token[0]) != 0 ? 1 : 0; }},
};

// Finds the method by its exact name and runs it on the last declared emitter. The name written
// before the ':' plays no part in the choice.
void RunMethod(SScriptRun& run, const char* line)
{
    char name[SCRIPT_TOKEN_BYTES];
    SArguments a;
    a.Rest = line + ReadScriptToken(line, name, sizeof name, true);
    if (!run.Last || !run.Last->Settings)
        return;
    for (const SMethod& m : METHODS)
        if (std::strcmp(name, m.Name) == 0)
        {
            // A separate cursor, so that a.Rest still points behind the method name for
            // SetColorTab, SetSizeTab and SetEmitterFlags. Arguments missing from the line become
            // empty tokens, which read as 0 or as no keyword.
            const char* at = a.Rest;
            for (auto& token : a.Token)
                at += ReadScriptToken(at, token, sizeof token, true);
            m.Run(run, run.Last, run.Last->Settings, a);
            return;
        }
}

// Handles the text after '=': the word CParticle, the emitter's name and its texture.
void Declare(SScriptRun& run, const char* line)
{
    char keyword[SCRIPT_TOKEN_BYTES], name[SCRIPT_TOKEN_BYTES], texture[SCRIPT_TOKEN_BYTES];
    line += ReadScriptToken(line, keyword, sizeof keyword, true);
    if (std::strcmp(keyword, "CParticle") != 0)
        Fail(run, PARTICLE_SCRIPT_KEYWORD_ERROR);
    line += ReadScriptToken(line, name, sizeof name, true);
    ReadScriptToken(line, texture, sizeof texture, true);

    // No texture path yet: the folder and name are only recorded here, and LoadTextures joins them
    // later.
    SParticleEmitter* e = CreateParticleEmitter(run.Manager, name, nullptr);
    if (!e)
        return;
    SParticleSettings* s = e->Settings;
    // Clears the mark for emitters made by code, since this one comes from a script.
    s->RenderFlags &= ~PARTICLE_RENDER_MADE_BY_CODE;
    // A folder statement that found no free slot gives 0xFF, which names no
    // folder: the emitter stays without a texture.
    e->TextureFolder = uint8_t(run.Folder);
    run.Declared.push_back(e);
    run.Last = e;

    // Cuts at the first dot, so "smoke.tga" becomes "smoke" and then "SMOKE". LoadTextures puts
    // its own .dds extension on.
    if (char* stop = std::strchr(texture, '.'))
        *stop = '\0';
    // The cast matters: toupper is undefined for negative values, which a plain char above 127 can
    // be.
    for (char* c = texture; *c; ++c)
        *c = char(std::toupper(static_cast<unsigned char>(*c)));
    if (texture[0] && run.World && run.World->Library)
        s->Texture = FindOrAddLibraryName(run.World->Library, texture, nullptr, false);
}

// True for a line whose first characters after white space are "--". A "--" further along does not
// make the line a comment.
bool IsComment(const char* line)
{
    while (*line && std::isspace(static_cast<unsigned char>(*line)))
        ++line;
    return line[0] == '-' && line[1] == '-';
}

void RunLine(SScriptRun& run, const char* line)
{
    char first[SCRIPT_TOKEN_BYTES];
    size_t at = ReadScriptToken(line, first, sizeof first, false);
    // Tested before the separators are looked at, because the folder is the whole rest of the line
    // and not a single token.
    if (std::strcmp(first, "EMITTER_TEXTURE_PATH") == 0)
    {
        char equals[SCRIPT_TOKEN_BYTES];
        at += ReadScriptToken(line + at, equals, sizeof equals, true);
        if (std::strcmp(equals, "=") != 0)
            Fail(run, PARTICLE_SCRIPT_FOLDER_ERROR);
        char folder[SCRIPT_LINE_BYTES];
        ReadScriptRest(line + at, folder, sizeof folder);
        // The folder comes from data: one that leaves the data folders is
        // not registered, and the emitters after it stay untextured.
        run.Folder = plat::os::IsSafeDataPath(folder) ? AddTextureFolder(run.World, folder) : -1;
        return;
    }
    if (!first[0])
        return;
    char separators[SCRIPT_TOKEN_BYTES];
    // Only the first separator character decides: '=' declares an emitter and ':' calls a method.
    // Any other one, or none after a first word, stops the load with an error.
    at += SkipScriptSeparators(line + at, separators, sizeof separators);
    if (separators[0] == '=')
        Declare(run, line + at);
    else if (separators[0] == ':')
        RunMethod(run, line + at);
    else
        Fail(run, PARTICLE_SCRIPT_LINE_ERROR);
}

// Builds folder, backslash, name and .dds for each declared emitter, so folder "FX" with texture
// "SMOKE" gives "FX\SMOKE.dds". An emitter without a known folder or a named texture record is
// skipped and the rest go on.
void LoadTextures(SScriptRun& run)
{
    for (SParticleEmitter* e : run.Declared)
    {
        const char* folder = GetTextureFolder(run.World, e->TextureFolder);
        const STextureRecord* record = e->Settings ? e->Settings->Texture : nullptr;
        if (!folder || !record || !record->Name)
            continue;
        // Sized for a folder of one line and a name of one token; the extra 8 hold the backslash,
        // the extension and the final zero, which take 6.
        char path[SCRIPT_LINE_BYTES + SCRIPT_TOKEN_BYTES + 8];
        std::snprintf(path, sizeof path, "%s\\%s.dds", folder, record->Name);
        SetEmitterTexture(run.Manager, e, path);
    }
}

} // namespace

// Returns the number of emitters created, or 0 when the manager is null or the file cannot be
// read. A script without declarations gives 0 too.
uint32_t LoadParticleScript(const char* path, CParticleManager* manager)
{
    std::vector<char> text;
    if (!manager || !ReadScriptFile(path, text))
        return 0;
    SScriptRun run;
    run.Manager = manager;
    run.World = manager->Root ? manager->Root->World : nullptr;
    run.Path = path;
    char line[SCRIPT_LINE_BYTES];
    for (size_t at = 0; at < text.size(); ++run.Line)
    {
        // The returned length moves the position on, so each pass starts at the next line and the
        // loop ends when the text is used up.
        at += ReadScriptLine(text.data() + at, text.size() - at, line, sizeof line);
        if (!IsComment(line))
            RunLine(run, line);
    }
    text = {};
    LoadTextures(run);
    return uint32_t(run.Declared.size());
}

} // namespace VELMOR
