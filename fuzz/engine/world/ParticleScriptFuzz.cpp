// Particle scripts: the input is the script file, read into the particle
// manager of a null-device world (made afresh every 256 runs); the run's
// emitters and their texture names go again at its end. A line the reader cannot place
// stops with one of its three messages, which must name the line; every
// declared emitter is a template of the manager with its settings.
#include "engine/world/EngineRoot.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/ParticleScript.h"
#include "engine/world/ResourceLibrary.h"
#include "engine/world/World.h"
#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/FuzzWorld.h"
#include "support/TestSupport.h"

#include <string>

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    int n = 0;
    for (const auto& p : SampleFiles("Scripts", {".lua"}))
        seeds.Add("sample-" + std::to_string(n++) + ".lua", ReadBytes(p));
    seeds.Add("small.lua",
              std::string("EMITTER_TEXTURE_PATH = \"fx\"\n"
                          "-- a comment\n"
                          "d = CParticle(\"Dot\", \"dot.tga\")\n"
                          "d:SetColorTab(\"SEQUENCE\", \"ALPHA_SEQUENCE\", FF808080, 0x00808080)\n"
                          "d:SetSizeTab(0.5, 1, 2)\n"
                          "d:SetEmitterType(\"2D\", \"ROTATING_LINE\", \"ROTATE_PARTICLES\", 15)\r\n"
                          "d:SetEmitterShape(\"PLANE_XZ\", \"PLANE_QUAD\", 4, 2)\r\n"
                          "d:SetEmitterFlags(\"FOLLOW_EMITTER\")\r\r"
                          "d:SetTextureInfo(2, 2, 4, 0)\n\n"
                          "d:SetTextureSwitchTime(0.5, \"SEQUENCE\")\n"
                          "d:SetStartAngle(30, \"FIXED\")\n"
                          "d:SetDirection(0, 0, 0)\n"));
    seeds.Add("bad-folder.lua", std::string("EMITTER_TEXTURE_PATH \"fx\"\n"));
    seeds.Add("bad-keyword.lua", std::string("a = Particle(\"A\", \"a\")\n"));
    seeds.Add("bad-line.lua", std::string("a = CParticle(\"A\", \"a\")\n\nend\n"));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zvfuzz::Run run;
    // The reader reaches the world through the manager's root.
    static VELMOR::SEngineRoot root; // outlives the worlds
    static zvfuzz::CFuzzWorld worlds;
    VELMOR::CWorld* world = worlds.Fresh();
    world->Root = &root;
    root.World = world;
    const auto path = zvfuzz::WorkFolder() / "input.lua";
    zvfuzz::WriteFile(path, data, size);
    VELMOR::CParticleManager* manager = VELMOR::GetParticleManager(world);
    const uint32_t before = manager->EmitterCount;
    try
    {
        VELMOR::LoadParticleScript(path.c_str(), manager);
    }
    catch (const zvtest::FatalErrorThrown& e)
    {
        const bool named = e.Text.find(" in line: ") != std::string::npos ||
                           e.Text.find("MaxEmitters Overflow") != std::string::npos;
        if (e.Caption != "ERROR" || !named)
            __builtin_trap();
    }
    // What the run declared goes again, so that a run leaves the heap as it
    // found it (libFuzzer looks for leaks after any run that does not).
    while (manager->EmitterCount > before)
    {
        VELMOR::SParticleEmitter* e = manager->EmitterList[manager->EmitterCount - 1];
        if (e->Settings && e->Settings->Texture)
            VELMOR::ReleaseLibraryName(e->Settings->Texture, world->Library);
        VELMOR::RemoveParticleEmitter(manager, e);
    }
    return 0;
}
