// The shadow settings script delivered to the shadow maps as a finished
// file read on the null device, then one frame of the maps rendered and a
// part bound near and far from them.
#include "engine/kernel/FileSystem.h"
#include "engine/kernel/Matrix.h"
#include "engine/render/RenderPC.h"
#include "engine/render/Shadow.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/gfx/NullSystem.h"
#include "support/TestSupport.h"

#include <cstring>
#include <string>

// Hands the input to the shadow object as a finished file-read message, then renders its maps and
// binds them for five indices, on one renderer kept for the whole process. The input is the script
// text itself, with no selector byte in front. The message has to come first, because rendering
// and binding work on the maps it set up.
void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    seeds.Add("none", std::string("-- no maps\n"));
    // In Lua ^ is a power, so the three maps get ModelFlag 1, 2 and 4, TextureSize 16, 32 and 48,
    // and Blur 0, 1, 0.
    seeds.Add(
        "three",
        std::string(
            "ShadowMapCount = 3\nShadowMap = {}\nfor i = 0, 2 do ShadowMap[i] = { Blur = i % 2, "
            "ModelFlag = 2 ^ i, TextureSize = 16 * (i + 1), Epsilon = 0.001, Bias = 0.01, "
            "Exponent = 15, MatrixSize = 18, LightDistance = 11, Ambient = 0.44, MinDistance = 30, "
            "MaxDistance = 400, LightDirection = {0.3, -1, 0.2}, InterestPosition = {i, 0, 0} } end\n"));
    seeds.Add("odd",
              std::string("ShadowMapCount = 7\nShadowMap = { [0] = { TextureSize = -4, MatrixSize = 0 },"
                          " [1] = { TextureSize = 8, LightDistance = 0, LightDirection = {0, 0, 0} } }\n"));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zvfuzz::Run run;
    static VELMOR::CRenderPC* render = []
    {
        // Only its address is used, as a non-null window handle; being static, it stays valid as
        // long as the renderer does.
        static int window;
        auto* r = new VELMOR::CRenderPC(plat::gfx::Backend::Null);
        r->Init("Shaders", reinterpret_cast<SDL_Window*>(&window));
        r->CreateDisplay(640, 480, 32, 32, false, false);
        return r;
    }();
    VELMOR::CShadow* shadow = VELMOR::GetShadow();
    shadow->Attach(render);
    VMRFILESYSTEM::SOpenFile file;
    file.Position = uint32_t(size);
    VMRKERNEL::SEntityMessage message;
    message.Kind = VMRKERNEL::SEntityMessage::KIND_FILE_READ;
    message.OpenFile = &file;
    message.Data = new uint8_t[size ? size : 1];
    if (size)
        std::memcpy(message.Data, data, size);
    try
    {
        shadow->OnMessage(&message);
    }
    catch (const zvtest::FatalErrorThrown&)
    {
        return 0; // the settings' own failure message; the program stops there
    }
    // A map whose size is zero or above the limit must hold no texture.
    for (const VELMOR::SShadowMap& map : shadow->Maps)
        if ((map.TextureSize == 0 || map.TextureSize > VELMOR::SHADOW_MAP_MAX_SIZE) && map.ShadowTexture)
            __builtin_trap();
    shadow->RenderShadowMaps();
    SMatrix44 m = MatrixIdentity();
    // The indices -3 and 5 lie outside the 0 to 2 of the three-map seed, and element 12 runs from
    // -450 to 750.
    for (int32_t index : {-3, 0, 1, 2, 5})
    {
        m.m[12] = float(index) * 150.0f;
        shadow->BindShadowMaps(m, index);
    }
    static_cast<plat::gfx::NullSystem*>(render->GetGfxSystem())->Log->Take();
    return 0;
}
