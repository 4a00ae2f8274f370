// The particle script: its three statements, every method, the fatal
// messages with their line numbers, the texture pass and the sample script,
// on the null device.
#include "engine/world/ParticleScript.h"

#include "ParticleFixture.h"
#include "engine/render/TextureRecord.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/ParticleSettings.h"
#include "engine/world/ResourceLibrary.h"
#include "engine/world/ScriptLineReader.h"
#include "engine/world/TexturePacks.h"
#include "support/Mutations.h"
#include "support/TestSupport.h"
#include "tools/DdsWriter.h"

#include <functional>

using namespace VELMOR;
namespace fs = std::filesystem;

namespace
{

// Scripts reach the loader as real files: the helpers write their text below Dir, pass the path to
// LoadParticleScript and read the result back from Manager by emitter name. Manager and World come
// from the base fixture and last for the whole test, so emitters from several loads in one test
// gather in the same manager and need distinct names to be told apart.
struct ParticleScriptTest : ParticleWorld
{
    // Tests that need textures also change into this directory, because the folder names in their
    // scripts are relative paths.
    zvtest::TempDir Dir;

    // Runs the text as a script file; the number of emitters declared.
    uint32_t Load(const std::string& text, const std::string& name = "effects.lua")
    {
        // The count is that of this load alone, not the manager's total: a second load with one
        // declaration returns 1 although the first load's emitter is still there.
        return LoadParticleScript(Dir.Write(name, text).c_str(), Manager);
    }

    // The fatal box's text, or "" when the script loads.
    std::string LoadBox(const std::string& text, std::string* path = nullptr)
    {
        // The path is handed back because each fatal message ends with it, and the temporary
        // directory's name is not known beforehand.
        const fs::path file = Dir.Write("broken.lua", text);
        if (path)
            *path = file.string();
        // While this object lives, a fatal error arrives as a C++ exception instead of ending the
        // run, so it has to exist before the load starts.
        zvtest::FatalErrorsThrow throwing;
        try
        {
            LoadParticleScript(file.c_str(), Manager);
            return "";
        }
        catch (const zvtest::FatalErrorThrown& e)
        {
            // Checked here, so that callers need to compare only the text.
            EXPECT_EQ(e.Caption, "ERROR");
            return e.Text;
        }
    }

    // ASSERT_NE cannot be used in a function that returns a value, so a missing emitter is
    // recorded as a failure and null is returned. A test that is to go on after that has to check
    // the pointer before it reads a field.
    SParticleSettings* Settings(const char* name)
    {
        SParticleEmitter* e = FindParticleEmitterByName(Manager, name);
        EXPECT_NE(e, nullptr) << name;
        return e ? e->Settings : nullptr;
    }

    // One emitter "E" declared, then the lines; its settings.
    SParticleSettings* Run(const std::string& lines)
    {
        EXPECT_EQ(Load("e = CParticle(\"E\", \"none.tga\")\n" + lines), 1u);
        return Settings("E");
    }

    // A texture file the null device can make.
    void WriteTexture(const std::string& relative)
    {
        // The pixel values do not matter, as the tests only ask whether a device texture was made.
        Dir.Write(relative,
                  zvtools::WriteDds(zvtools::DdsFormat::A8R8G8B8, zvtools::SImage(8, 8, {9, 9, 9, 255})));
    }
};

} // namespace

TEST_F(ParticleScriptTest, CommentsBlankLinesAndSeparatorLinesDoNothing)
{
    // The comment lines contain "CParticle(" and "x:y" to show that neither a declaration nor a
    // method call is acted on inside a comment. The line " (,) " holds nothing but separators and
    // counts as blank instead of stopping with a fatal error.
    EXPECT_EQ(Load("--\n-- a comment\n   --indented = CParticle(\n\n\r\n (,) \n--x:y\n"), 0u);
    EXPECT_EQ(Load(""), 0u);
    // A "--" after a statement is not read: four arguments at most.
    SParticleSettings* s = Run("e:SetPPS(3, 4) -- more, 7\n");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->RateMin, 3);
    EXPECT_EQ(s->RateMax, 4);
    // A file that cannot be found is not fatal. It gives 0 just as an empty script does, so the
    // return value cannot tell the two apart.
    EXPECT_EQ(LoadParticleScript((Dir.Path() / "missing.lua").c_str(), Manager), 0u);
}

TEST_F(ParticleScriptTest, ADeclarationMakesAScriptTemplateWhoseTextureComesFromTheFolder)
{
    // The script says "smoke.tga" but the file is SMOKE.dds: the extension is dropped, the name is
    // put in upper case and a .dds is looked for. On a file system that tells case apart, the file
    // must therefore be written in upper case.
    WriteTexture("fx/SMOKE.dds");
    // Makes "fx" resolve inside the temporary directory. Being a local, it is destroyed before the
    // fixture's Dir, so the process has left the directory by then.
    zvtest::ScopedChdir in(Dir.Path());
    ASSERT_EQ(Load("EMITTER_TEXTURE_PATH = \"fx\"\nSmoke = CParticle(\"Smoke01\", \"smoke.tga\")\n"), 1u);
    SParticleEmitter* e = FindParticleEmitterByName(Manager, "Smoke01");
    ASSERT_NE(e, nullptr); // the declaration cleared "made by code"
    EXPECT_EQ(e->Settings->RenderFlags & PARTICLE_RENDER_MADE_BY_CODE, 0u);
    ASSERT_NE(e->Settings->Texture, nullptr);
    EXPECT_STREQ(e->Settings->Texture->Name, "SMOKE");
    EXPECT_NE(e->Settings->Texture->Texture, nullptr); // loaded from fx\SMOKE.dds
    // The emitter holds only a slot number; the folder's text belongs to World and is looked up
    // through it.
    EXPECT_STREQ(GetTextureFolder(World, e->TextureFolder), "fx");

    // The same name again is a second template; the first is found by name.
    EXPECT_EQ(Load("a = CParticle(\"Smoke01\", \"other\")\n"), 1u);
    EXPECT_EQ(FindParticleEmitterByName(Manager, "Smoke01"), e);
}

TEST_F(ParticleScriptTest, MethodsApplyToTheEmitterDeclaredLast)
{
    // Both declarations come before "a:SetGravity(3)", so the value must land in B even though the
    // line says a. The last line would turn B's 3 into 9 if method names were compared without
    // regard to case.
    EXPECT_EQ(Load("x:SetPPS(5, 5)\n" // before any declaration: nothing
                   "a = CParticle(\"A\", \"a\")\n"
                   "b = CParticle(\"B\", \"b\")\n"
                   "a:SetGravity(3)\n"   // the variable is not read
                   "b:NoSuchMethod(1)\n" // unknown: nothing
                   "b:setgravity(9)\n"), // names compare exactly
              2u);
    EXPECT_EQ(Settings("A")->Gravity, 0);
    EXPECT_EQ(Settings("B")->Gravity, 3);
}

TEST_F(ParticleScriptTest, EveryMethodSetsWhatItNames)
{
    // A few methods, such as SetShootRate, SetDirection and SetOffsetPosition, write to the
    // emitter and not to its settings, so each check receives both.
    struct SCase
    {
        // Only the call itself; the loop at the end puts the emitter's variable and the colon in
        // front.
        const char* Line;
        // An ASSERT inside a check leaves only that lambda, so the cases after it still run.
        std::function<void(const SParticleEmitter&, const SParticleSettings&)> Check;
    };
    // Each case gets a newly declared emitter, so whatever its line does not mention still has the
    // default value. Several expected rates depend on that, for instance on the default spans of 4
    // s and the default switch time of 0.5 s.
    const SCase cases[] = {
        {"SetExplosion()", [](auto&, auto& s) { EXPECT_EQ(s.ConeAngle, 45); }},
        {"SetColorTab(\"SEQUENCE\", \"NONE\", FF808080, 00808080)",
         [](auto&, auto& s)
         {
             ASSERT_EQ(s.ColourCount, 2);
             // Colours are read as hexadecimal with the alpha in the top byte. The "0x" may be
             // left out, as here, or written, as in the case with 0x10, 0x20 and 0x30.
             EXPECT_EQ(s.ColourTable[0], 0xFF808080u); // opaque grey
             EXPECT_EQ(s.ColourTable[1], 0x00808080u); // to transparent grey
             // PARTICLE_COLOUR_FADE is not named by the line. It is on by default, lies within the
             // PARTICLE_COLOUR_MODES mask and is kept when the sequence or random mode is
             // replaced.
             EXPECT_EQ(s.EmissionFlags & (PARTICLE_COLOUR_MODES | PARTICLE_ALPHA_SEQUENCE),
                       PARTICLE_COLOUR_SEQUENCE | PARTICLE_COLOUR_FADE);
         }},
        {"SetColorTab(\"random\", \"ALPHA_SEQUENCE\", 1, 2, 3)",
         [](auto&, auto& s)
         {
             // "random" in lower case works like "RANDOM": unlike method names, this keyword is
             // matched without regard to case.
             EXPECT_EQ(s.ColourCount, 3);
             EXPECT_EQ(s.ColourTable[2], 3u);
             EXPECT_EQ(s.EmissionFlags &
                           (PARTICLE_COLOUR_RANDOM | PARTICLE_COLOUR_SEQUENCE | PARTICLE_ALPHA_SEQUENCE),
                       PARTICLE_COLOUR_RANDOM | PARTICLE_ALPHA_SEQUENCE);
         }},
        {"SetColorTab(\"SEQUENCE\", \"NONE\", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17)",
         [](auto&, auto& s)
         {
             // Seventeen colours are more than the table takes, and the call is then dropped as a
             // whole: the flags still equal those of untouched settings, so not even the
             // "SEQUENCE" word was applied.
             const SParticleSettings d;
             EXPECT_EQ(s.ColourCount, 2);
             EXPECT_EQ(s.ColourTable[0], d.ColourTable[0]);
             EXPECT_EQ(s.EmissionFlags, d.EmissionFlags);
         }},
        {"SetSizeTab(0.5, 1.5, 4)",
         [](auto&, auto& s)
         {
             ASSERT_EQ(s.SizeCount, 3);
             EXPECT_EQ(s.SizeTable[2], 4);
             EXPECT_EQ(s.SizeRate, 0.5f); // two steps over the default 4 s
         }},
        {"SetSizeTab(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17)",
         [](auto&, auto& s) { EXPECT_EQ(s.SizeCount, 2); }},
        {"SetColorTab(\"RANDOM\", \"NONE\", 0x10, 0x20, 0x30)",
         [](auto&, auto& s) { EXPECT_EQ(s.ColourTable[1], 0x20u); }},
        {"SetEmitterFlags(\"TRAIL\", \"follow_emitter\")",
         [](auto&, auto& s) { EXPECT_EQ(s.EmissionFlags & (PARTICLE_FOLLOW_EMITTER | PARTICLE_TRAIL), 0u); }},
        {"SetEmitterFlags(\"2D\", \"FOLLOW_EMITTER\")", [](auto&, auto& s)
         { EXPECT_EQ(s.EmissionFlags & (PARTICLE_FOLLOW_EMITTER | PARTICLE_2D), PARTICLE_FOLLOW_EMITTER); }},
        {"SetEmitterType(\"2D\", \"ROTATING_LINE\", \"ROTATE_PARTICLES\", 12)",
         [](auto&, auto& s)
         {
             EXPECT_EQ(s.EmissionFlags & (PARTICLE_2D | PARTICLE_ROTATING_LINE | PARTICLE_ROTATE_PARTICLES),
                       PARTICLE_2D | PARTICLE_ROTATING_LINE | PARTICLE_ROTATE_PARTICLES);
             // The cone angle is the last argument, wherever that falls: the fourth here, after
             // the optional "ROTATE_PARTICLES", and the third in the next case.
             EXPECT_EQ(s.ConeAngle, 12);
         }},
        {"SetEmitterType(\"3D\", \"trail\", 7)",
         [](auto&, auto& s)
         {
             // "trail" in lower case is accepted here, while SetEmitterFlags above ignores
             // "follow_emitter" and takes up neither "TRAIL" nor "2D". The type given replaces the
             // earlier one, so PARTICLE_RANDOM_CONE has to be off.
             EXPECT_EQ(s.EmissionFlags & (PARTICLE_TRAIL | PARTICLE_RANDOM_CONE), PARTICLE_TRAIL);
             EXPECT_EQ(s.ConeAngle, 7);
         }},
        {"SetEmitterShape(\"PLANE_XZ\", \"PLANE_QUAD\", 4, 2)",
         [](auto&, auto& s)
         {
             EXPECT_EQ(s.EmissionFlags & (PARTICLE_SHAPES | PARTICLE_SUB_SHAPES),
                       PARTICLE_PLANE_XZ | PARTICLE_PLANE_QUAD);
             EXPECT_EQ(s.ShapeSize, 4);
             EXPECT_EQ(s.ShapeLength, 2);
         }},
        {"SetEmitterShape(\"POINT\", \"PLANE_DISC\", 4, 2)",
         [](auto&, auto& s)
         {
             // A point has no extent: with "POINT" the sub-shape word and both sizes are
             // discarded, so everything reads 0 although the line gives "PLANE_DISC", 4 and 2.
             EXPECT_EQ(s.EmissionFlags & (PARTICLE_SHAPES | PARTICLE_SUB_SHAPES), 0u);
             EXPECT_EQ(s.ShapeSize, 0);
             EXPECT_EQ(s.ShapeLength, 0);
         }},
        {"SetParticleEmissionLimit(600, 300, \"ONE_SINGLE_SHOOT\")",
         [](auto&, auto& s)
         {
             EXPECT_EQ(s.EmissionCap, 600);
             EXPECT_EQ(s.AliveLimit, 300);
             EXPECT_EQ(s.EmissionFlags & (PARTICLE_ONE_SINGLE_SHOOT | PARTICLE_CONTINUOUS_SHOOT),
                       PARTICLE_ONE_SINGLE_SHOOT);
         }},
        {"SetParticleEmissionLimit(-5, 99999, \"CONTINUOUS_SHOOT\")",
         [](auto&, auto& s)
         {
             // Both limits are clamped to the range 0 to 0xFFFF. Plain wrapping to 16 bits would
             // instead turn -5 into 65531 and 99999 into 34463.
             EXPECT_EQ(s.EmissionCap, 0);
             EXPECT_EQ(s.AliveLimit, 0xFFFF);
             EXPECT_EQ(s.EmissionFlags & (PARTICLE_ONE_SINGLE_SHOOT | PARTICLE_CONTINUOUS_SHOOT),
                       PARTICLE_CONTINUOUS_SHOOT);
         }},
        {"SetBlendEffect(\"ADDITIVE_GLOW\")", [](auto&, auto& s)
         { EXPECT_EQ(s.RenderFlags & PARTICLE_BLEND_MASK, PARTICLE_BLEND_ADDITIVE_GLOW); }},
        {"SetBlendEffect(\"color\")",
         [](auto&, auto& s) { EXPECT_EQ(s.RenderFlags & PARTICLE_BLEND_MASK, PARTICLE_BLEND_COLOR); }},
        {"SetBlendEffect(\"SOFT\")",
         [](auto&, auto& s) { EXPECT_EQ(s.RenderFlags & PARTICLE_BLEND_MASK, 0u); }},
        {"SetLife(2)", [](auto&, auto& s) { EXPECT_EQ(s.LifeScaled, 32768); }},
        {"SetLife(0)",
         [](auto&, auto& s)
         {
             // No life is stored as the shortest one, 2^-16 s. The reciprocal is set to 2^32, not
             // to the 65536 that dividing 1 by this life would give, so it must not be recomputed
             // from Life.
             EXPECT_EQ(s.Life, 1.52587890625e-05f);
             EXPECT_EQ(s.LifeReciprocal, 4294967296.0f);
         }},
        {"SetPPS(6, 8)",
         [](auto&, auto& s)
         {
             EXPECT_EQ(s.RateMin, 6);
             EXPECT_EQ(s.RateMax, 8);
         }},
        {"SetSizeScaler(0.5, 2)",
         [](auto&, auto& s)
         {
             EXPECT_EQ(s.SizeScalerMin, 0.5f);
             EXPECT_EQ(s.SizeScalerMax, 2);
         }},
        {"SetSpeed(3, 9)",
         [](auto&, auto& s)
         {
             EXPECT_EQ(s.SpeedMin, 3);
             EXPECT_EQ(s.SpeedMax, 9);
         }},
        {"SetTangentSpeed(0.25)", [](auto&, auto& s) { EXPECT_EQ(s.TangentSpeed, 0.25f); }},
        {"SetAcceleration(-4)",
         [](auto&, auto& s)
         {
             EXPECT_EQ(s.Acceleration, -4);
             // The sign is kept: 1 / -4 = -0.25. The next case shows that an acceleration of 0
             // gives a reciprocal of 0, not an infinite one.
             EXPECT_EQ(s.AccelerationReciprocal, -0.25f);
         }},
        {"SetAcceleration(0)", [](auto&, auto& s) { EXPECT_EQ(s.AccelerationReciprocal, 0); }},
        {"SetRotationSpeed(0)",
         [](auto&, auto& s)
         {
             // Whether rotation is switched on depends on the speed held before the call, so the
             // flag comes on even though the new speed is 0.
             EXPECT_EQ(s.RotationSpeed, 0);
             EXPECT_NE(s.EmissionFlags & PARTICLE_ROTATE_PARTICLES, 0u); // 10 held before
         }},
        {"SetStartAngle(30, \"FIXED\")",
         [](auto&, auto& s)
         {
             // The loader remembers this mode for later calls that name none, but only within one
             // load: the next case is a load of its own, and its "ANY" gives a random angle in
             // spite of the "FIXED" here.
             EXPECT_EQ(s.StartAngle, 30);
             EXPECT_NE(s.EmissionFlags & PARTICLE_FIXED_ANGLE, 0u);
         }},
        {"SetStartAngle(30, \"ANY\")", // no earlier choice: random
         [](auto&, auto& s) { EXPECT_EQ(s.EmissionFlags & PARTICLE_FIXED_ANGLE, 0u); }},
        {"SetShootRate(1)", [](auto& e, auto&) { EXPECT_EQ(e.ShootRate, 1); }},
        {"SetGravity(-2)", [](auto&, auto& s) { EXPECT_EQ(s.Gravity, -2); }},
        {"SetTimeScaler(-1)", [](auto&, auto& s) { EXPECT_EQ(s.TimeScale, -1); }},
        {"SetDirection(0, 0, 0)",
         [](auto& e, auto&)
         {
             // A zero vector has no length to divide by, so normalising it would give NaN; the
             // direction is the x axis instead.
             EXPECT_EQ(e.Direction[0], 1);
             EXPECT_EQ(e.Direction[1], 0);
             EXPECT_EQ(e.Direction[2], 0);
         }},
        {"SetDirection(0, 3, 0)",
         [](auto& e, auto&)
         {
             EXPECT_FLOAT_EQ(e.Direction[1], 1); // normalised
             EXPECT_EQ(e.Direction[0], 0);
         }},
        {"SetOffsetPosition(1, 2, 3)",
         [](auto& e, auto&)
         {
             EXPECT_EQ(e.Offset[0], 1);
             EXPECT_EQ(e.Offset[1], 2);
             EXPECT_EQ(e.Offset[2], 3);
         }},
        {"SetColorFadeTime(\"SWITCH\", 2)",
         [](auto&, auto& s)
         {
             // Fading and switching exclude each other: "SWITCH" takes away the default fade bit,
             // and "NONE" in the next case clears both.
             EXPECT_EQ(s.ColourSpan, 2);
             EXPECT_EQ(s.EmissionFlags & (PARTICLE_COLOUR_FADE | PARTICLE_COLOUR_SWITCH),
                       PARTICLE_COLOUR_SWITCH);
         }},
        {"SetColorFadeTime(\"NONE\", 2)", [](auto&, auto& s)
         { EXPECT_EQ(s.EmissionFlags & (PARTICLE_COLOUR_FADE | PARTICLE_COLOUR_SWITCH), 0u); }},
        {"SetDepthWrite(0)",
         [](auto&, auto& s) { EXPECT_NE(s.RenderFlags & PARTICLE_RENDER_NO_DEPTH_WRITE, 0u); }},
        {"SetTextureInfo(2, 0, 4, 1)",
         [](auto&, auto& s)
         {
             // The arguments are rows, columns, frame count and first frame. The 0 columns are
             // stored as given, and only the derived InvColumns treats them as 1, which avoids a
             // division by zero.
             EXPECT_EQ(s.Rows, 2);
             EXPECT_EQ(s.Columns, 0);
             EXPECT_EQ(s.InvColumns, 1); // none counts as one
             EXPECT_EQ(s.InvRows, 0.5f);
             EXPECT_EQ(s.FrameCount, 4);
             EXPECT_EQ(s.FirstFrame, 1);
             // Four frames have three steps between them, taken over the default switch time of
             // 0.5 s: 3 / 0.5 = 6.
             EXPECT_FLOAT_EQ(s.FrameRate, 6);
         }},
        {"SetTextureSwitchTime(1, \"sequence\")",
         [](auto&, auto& s)
         {
             EXPECT_EQ(s.SwitchTime, 1);
             EXPECT_EQ(s.EmissionFlags & PARTICLE_FRAME_MODES, PARTICLE_FRAME_SEQUENCE);
         }},
        {"SetTextureSwitchTime(1, \"RANDOM\")",
         [](auto&, auto& s) { EXPECT_EQ(s.EmissionFlags & PARTICLE_FRAME_MODES, PARTICLE_FRAME_RANDOM); }},
        {"SetSizeFadeTime(8)",
         [](auto&, auto& s)
         {
             EXPECT_EQ(s.SizeSpan, 8);
             // The default table holds two sizes and so has one step: 1 / 8 s = 0.125.
             EXPECT_EQ(s.SizeRate, 0.125f);
         }},
        {"EnableSizeFadeTime()", [](auto&, auto& s) { EXPECT_EQ(s.FadeFlags, PARTICLE_FADE_SIZE_TIME); }},
        {"EnableAlphaFade()", [](auto&, auto& s) { EXPECT_EQ(s.FadeFlags, PARTICLE_FADE_ALPHA); }},
        {"EnableGlow()", [](auto&, auto& s) { EXPECT_EQ(s.Glow, 1); }},
        {"SetPostDraw(7)", [](auto&, auto& s) { EXPECT_EQ(s.PostDraw, 1); }},
        // Missing or unreadable numbers are 0.
        {"SetPPS(many)",
         [](auto&, auto& s)
         {
             // "many" is no number and the second argument is absent, yet both rates are
             // overwritten with 0; a missing argument does not keep the old value. The next case
             // covers "inf", which the C library would parse as a number but which also counts as
             // 0 here.
             EXPECT_EQ(s.RateMin, 0);
             EXPECT_EQ(s.RateMax, 0);
         }},
        {"SetGravity(inf)", [](auto&, auto& s) { EXPECT_EQ(s.Gravity, 0); }},
    };
    // Lines with more values than the reader keeps (a line is cut at
    // SCRIPT_LINE_BYTES, which leaves about 500 here) change nothing either.
    std::string longSizes = "SetSizeTab(1", longColours = "SetColorTab(\"SEQUENCE\",\"NONE\"";
    // Each round adds two characters to both strings, since the comma operator joins the two
    // appends into one loop body. The 1200 characters exceed what is kept of a line, so the
    // closing bracket is lost as well, and the call must still be rejected.
    for (int i = 0; i < 600; ++i)
        longSizes += ",2", longColours += ",F";
    const std::string longLines[] = {longSizes + ")", longColours + ")"};
    // One check serves both lines, so an overlong size list must leave the colours alone too, and
    // the other way round. 0x00FFFFFF is the second default colour.
    auto checkDefaultTables = [](const SParticleEmitter&, const SParticleSettings& s)
    {
        EXPECT_EQ(s.SizeCount, 2);
        EXPECT_EQ(s.ColourCount, 2);
        EXPECT_EQ(s.ColourTable[1], 0x00FFFFFFu);
    };
    // The counter runs on into the second loop, which keeps each name unique in this manager; a
    // repeated name would make the lookup return an older emitter.
    int n = 0;
    for (const std::string& line : longLines)
    {
        const std::string name = "Long" + std::to_string(n++);
        ASSERT_EQ(Load(name + " = CParticle(\"" + name + "\", \"t\")\n" + name + ":" + line + "\n"), 1u);
        SParticleEmitter* e = FindParticleEmitterByName(Manager, name.c_str());
        ASSERT_NE(e, nullptr);
        checkDefaultTables(*e, *e->Settings);
    }
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Line);
        const std::string name = "E" + std::to_string(n++);
        // These scripts end their lines with CR LF, while the loop above uses LF alone, so methods
        // are tried with both line ends.
        ASSERT_EQ(Load(name + " = CParticle(\"" + name + "\", \"t\")\r\n" + name + ":" + c.Line + "\r\n"),
                  1u);
        SParticleEmitter* e = FindParticleEmitterByName(Manager, name.c_str());
        ASSERT_NE(e, nullptr);
        c.Check(*e, *e->Settings);
    }
}

TEST_F(ParticleScriptTest, ParticlesWithoutALifeDieInTheFrameAfterTheirBirth)
{
    // The two emitters differ only in their life, so a difference in their particle counts can
    // come only from SetLife.
    ASSERT_EQ(Load("n = CParticle(\"None\", \"t\")\n"
                   "n:SetLife(0)\n"
                   "n:SetPPS(60, 60)\n"
                   "n:SetShootRate(1)\n"
                   "l = CParticle(\"Long\", \"t\")\n"
                   "l:SetLife(2)\n"
                   "l:SetPPS(60, 60)\n"
                   "l:SetShootRate(1)\n"),
              2u);
    SParticleEmitter* none = FindParticleEmitterByName(Manager, "None");
    SParticleEmitter* lasting = FindParticleEmitterByName(Manager, "Long");
    ASSERT_TRUE(none && lasting);
    // 60 particles a second for 0.1 s make 6. Those without a life are still counted at the end of
    // the frame they were born in.
    Frame(0.1f);
    EXPECT_EQ(none->Live, 6u);
    EXPECT_EQ(lasting->Live, 6u);
    // 60 a second for 0.001 s is 0.06 of a particle, so nothing is born that could hide the
    // deaths.
    Frame(0.001f); // owes nothing new
    EXPECT_EQ(none->Live, 0u);
    // The counter and the list returned by the fixture's Live() have to agree.
    EXPECT_EQ(Live(none).size(), 0u);
    EXPECT_EQ(lasting->Live, 6u);
}

TEST_F(ParticleScriptTest, MethodsThatShareBitsActInTheirOrder)
{
    // "SetEmitterType" clears "FOLLOW_EMITTER" and "2D".
    SParticleSettings* s = Run("e:SetEmitterFlags(\"FOLLOW_EMITTER\")\n"
                               "e:SetEmitterType(\"2D\", \"ROTATING_LINE\", 5)\n"
                               "e:SetEmitterType(\"3D\", \"RANDOM_CONE\", 30)\n");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->EmissionFlags &
                  (PARTICLE_FOLLOW_EMITTER | PARTICLE_2D | PARTICLE_ROTATING_LINE | PARTICLE_RANDOM_CONE),
              PARTICLE_RANDOM_CONE);
    EXPECT_EQ(s->ConeAngle, 30);

    // The frame rate follows the switch time set before; a start angle
    // without a mode repeats the last one's.
    EXPECT_EQ(Load("f = CParticle(\"F\", \"t\")\n"
                   "f:SetTextureSwitchTime(3, \"SEQUENCE\")\n"
                   "f:SetTextureInfo(2, 2, 4, 0)\n"
                   "f:SetStartAngle(10, \"FIXED\")\n"
                   "g = CParticle(\"G\", \"t\")\n"
                   "g:SetStartAngle(20, \"\")\n"),
              2u);
    // Four frames make three steps, and 3 steps in 3 s give 1. Had SetTextureInfo gone by the
    // default 0.5 s, the rate would be 6.
    EXPECT_FLOAT_EQ(Settings("F")->FrameRate, 1);
    // F chose "FIXED" and G named no mode, so the remembered mode belongs to the running load and
    // passes from one emitter to the next.
    EXPECT_NE(Settings("G")->EmissionFlags & PARTICLE_FIXED_ANGLE, 0u);
}

TEST_F(ParticleScriptTest, FatalMessagesNameTheLineAndThePath)
{
    struct SCase
    {
        const char* Text;
        const char* Message;
    };
    const SCase cases[] = {
        {"-- effects\nEMITTER_TEXTURE_PATH \"fx\"\n",
         "error while retriving emitter path name in lua script in line: 2"},
        {"a = CParticle(\"A\", \"a\")\r\nb = Particle(\"B\", \"b\")\r\n",
         "keyword \"CParticle\" not found in lua script in line: 2"},
        {"a = CParticle(\"A\", \"a\")\na.SetLife(2)\n", "error while loading lua script in line: 2"},
        {"end\n", "error while loading lua script in line: 1"},
        // Two LFs in a row end one line: "x y" is on line 2, not 3.
        {"a = CParticle(\"A\", \"a\")\n\nx y\n", "error while loading lua script in line: 2"},
        // CR LF is one line end, CR CR two.
        {"\r\n\r\r\nx y\n", "error while loading lua script in line: 4"},
    };
    for (const SCase& c : cases)
    {
        std::string path;
        const std::string box = LoadBox(c.Text, &path);
        // The box holds the message, a space, the path and a newline. A script that loads after
        // all gives "" and fails the comparison.
        EXPECT_EQ(box, std::string(c.Message) + " " + path + "\n") << c.Text;
    }
}

TEST_F(ParticleScriptTest, TheScriptEndsAfterItsFirst0x20000Bytes)
{
    const std::string last = "e = CParticle(\"Edge\", \"t\")";
    // Two dashes, the filler, one newline and the declaration add up to exactly the limit, so the
    // script's last byte is the closing bracket and no line end follows it.
    std::string text = "--" + std::string(PARTICLE_SCRIPT_MAX_BYTES - 3 - last.size(), '-') + "\n" + last;
    ASSERT_EQ(text.size(), PARTICLE_SCRIPT_MAX_BYTES);
    EXPECT_EQ(Load(text), 1u);
    // What lies past the limit is dropped without an error, and the count stays at 1.
    EXPECT_EQ(Load(text + "\nf = CParticle(\"Beyond\", \"t\")\n"), 1u);
    EXPECT_EQ(FindParticleEmitterByName(Manager, "Beyond"), nullptr);
    // A declaration across the limit keeps only its start.
    std::string cut = "--" + std::string(PARTICLE_SCRIPT_MAX_BYTES - 12, '-') + "\n" + last + "\n";
    EXPECT_EQ(LoadBox(cut).rfind("keyword \"CParticle\" not found in lua script in line: 2 ", 0), 0u);
}

// The emitters share one texture name, so a single file serves them all.
TEST_F(ParticleScriptTest, EveryEmitterOfALongFileIsKeptAndTextured)
{
    WriteTexture("fx/DOT.dds");
    zvtest::ScopedChdir in(Dir.Path());
    std::string text = "EMITTER_TEXTURE_PATH = \"fx\"\n";
    for (int i = 0; i < 300; ++i)
        text += "e = CParticle(\"Dot" + std::to_string(i) + "\", \"dot.tga\")\n";
    ASSERT_EQ(Load(text), 300u);
    // Both ends and the two sides of 256 are looked at: a limit of 256 on declaring or texturing
    // emitters would show at index 256.
    for (int i : {0, 255, 256, 299})
    {
        SParticleEmitter* e = FindParticleEmitterByName(Manager, ("Dot" + std::to_string(i)).c_str());
        ASSERT_NE(e, nullptr) << i;
        ASSERT_NE(e->Settings->Texture, nullptr) << i;
        EXPECT_NE(e->Settings->Texture->Texture, nullptr) << i;
    }
}

TEST_F(ParticleScriptTest, AFolderWithoutASlotOrOutsideTheDataLeavesEmittersUntextured)
{
    // The file exists and the working directory is right, so a missing texture at the end can only
    // come from the missing folder slot.
    WriteTexture("fx/DOT.dds");
    zvtest::ScopedChdir in(Dir.Path());
    // Takes every slot under its own name, so the script's "fx" finds none free.
    for (int i = 0; i < int(TEXTURE_FOLDER_SLOTS); ++i)
        ASSERT_GE(AddTextureFolder(World, ("taken" + std::to_string(i)).c_str()), 0);
    ASSERT_EQ(Load("EMITTER_TEXTURE_PATH = \"fx\"\ne = CParticle(\"Full\", \"dot.tga\")\n"), 1u);
    SParticleEmitter* e = FindParticleEmitterByName(Manager, "Full");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(GetTextureFolder(World, e->TextureFolder), nullptr);
    // The declaration still counts, and the record made from the texture's name is there; only its
    // device texture stays null. Code that draws such an emitter has to expect that.
    ASSERT_NE(e->Settings->Texture, nullptr);
    EXPECT_EQ(e->Settings->Texture->Texture, nullptr);
}

TEST_F(ParticleScriptTest, AFolderThatLeavesTheDataIsNotRegistered)
{
    // An absolute path, a direct step up, and a path that goes one folder down and two up, which
    // ends one level above the start. The last shows that checking only the beginning of the path
    // is not enough.
    for (const char* folder : {"/etc", "..\\outside", "fx\\..\\..\\up"})
    {
        SCOPED_TRACE(folder);
        ASSERT_EQ(
            Load(std::string("EMITTER_TEXTURE_PATH = \"") + folder + "\"\ne = CParticle(\"Out\", \"dot\")\n"),
            1u);
        // All slots are searched, since a rejected folder must not turn up in any of them. The
        // emitter itself was still declared, as the count of 1 shows.
        for (uint32_t i = 0; i < TEXTURE_FOLDER_SLOTS; ++i)
            EXPECT_EQ(World->TextureFolders[i], nullptr);
    }
}

TEST_F(ParticleScriptTest, TheSampleScriptDeclaresItsEmittersWithTexturesFromTheEffectsFolder)
{
    zvtest::ScopedChdir in(zvtest::SourceDir() / "content" / "sample");
    // The path is given with backslashes, and the loader has to find the file that way on the
    // platform the tests run on. The count must match the table below, so an emitter added to the
    // sample script needs a change in both places.
    ASSERT_EQ(LoadParticleScript("Scripts\\Particles\\TrackEffects.lua", Manager), 5u);
    struct SCase
    {
        const char* Name;
        const char* Texture;
    };
    for (const SCase& c :
         {SCase{"TrackSpray", "WATERSPLASH"}, SCase{"BrazierEmbers", "SPARKPOINT"},
          SCase{"CanyonDust", "SMOKE4"}, SCase{"CanyonRockFall", "GRAVEL"}, SCase{"z_blood", "WATERSPLASH"}})
    {
        SCOPED_TRACE(c.Name);
        SParticleEmitter* e = FindParticleEmitterByName(Manager, c.Name);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->Settings->Texture, nullptr);
        EXPECT_STREQ(e->Settings->Texture->Name, c.Texture);
        EXPECT_NE(e->Settings->Texture->Texture, nullptr);
        EXPECT_STREQ(GetTextureFolder(World, e->TextureFolder), "Graphics\\Effects");
    }
    const SParticleSettings* embers = Settings("BrazierEmbers");
    EXPECT_EQ(embers->Glow, 1);
    EXPECT_EQ(embers->PostDraw, 1);
    EXPECT_NE(embers->EmissionFlags & PARTICLE_FOLLOW_EMITTER, 0u);
    const SParticleSettings* dust = Settings("CanyonDust");
    EXPECT_EQ(dust->FrameCount, 4);
    EXPECT_EQ(dust->EmissionFlags & PARTICLE_FRAME_MODES, PARTICLE_FRAME_RANDOM);
    // This ties the test to the order of the sample script: the dust must stay behind the embers,
    // with no other start angle mode between them.
    EXPECT_NE(dust->EmissionFlags & PARTICLE_FIXED_ANGLE, 0u); // "KEEP" repeats the embers' "FIXED"
    EXPECT_EQ(Settings("CanyonRockFall")->ConeAngle, 45);
}

TEST_F(ParticleScriptTest, MutantsOfTheSampleScriptNeverCrash)
{
    const auto bytes = zvtest::ReadFileBytes(zvtest::SourceDir() / "content" / "sample" / "Scripts" /
                                             "Particles" / "TrackEffects.lua");
    const std::string valid(bytes.begin(), bytes.end());
    zvtest::SMutationPlan plan;
    // The script is cut at 60 sampled lengths instead of at every one, which limits the number of
    // loads.
    plan.AllTruncationsUpTo = 0;
    plan.SampledTruncations = 60;
    zvtest::ScopedChdir in(zvtest::SourceDir() / "content" / "sample");
    // Stays in force for the whole run, so a fatal error ends only the load of one mutant.
    zvtest::FatalErrorsThrow throwing;
    size_t stopped = 0;
    zvtest::ForEachTextMutant(valid, plan,
                              [&](const std::string& label, const std::string& text)
                              {
                                  // A fresh manager now and then: mutants together declare
                                  // more emitters than one manager holds.
                                  if (Manager->EmitterCount > PARTICLE_LIST_CAPACITY / 2)
                                  {
                                      // Changing at half the capacity leaves room for all that the
                                      // next mutant declares. The fixture's pointer has to be set
                                      // again, because the old one refers to the freed manager.
                                      FreeParticleManager(World);
                                      Manager = GetParticleManager(World);
                                  }
                                  const fs::path file = Dir.Write("mutant.lua", text);
                                  try
                                  {
                                      // The count is ignored, as a mutant may load or stop. An
                                      // exception of another type is not caught here and fails the
                                      // test.
                                      LoadParticleScript(file.c_str(), Manager);
                                  }
                                  catch (const zvtest::FatalErrorThrown& e)
                                  {
                                      ++stopped;
                                      EXPECT_NE(e.Text.find(" in line: "), std::string::npos) << label;
                                  }
                              });
    // Without one stopped mutant the catch block would never have run, and its check of the
    // message would have proved nothing.
    EXPECT_GT(stopped, 0u);
}
