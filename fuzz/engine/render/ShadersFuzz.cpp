// Shader files on the null device: our GLSL text, or another platform's byte
// code that our program of the same name replaces. The first byte picks the
// stage (bit 0: vertex) and the name (the rest: one of the sample's shaders).
#include "engine/render/Shaders.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/gfx/NullDevice.h"

#include <memory>
#include <string>

namespace
{
const char* const NAMES[] = {"BasicColor_P", "PassThrough_P_t1", "SimpleTex_s1", "BasicC0",
                             "CopyTexture",  "Modulate_s1",      "mesh"};
constexpr size_t NAME_COUNT = sizeof NAMES / sizeof NAMES[0];
} // namespace

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    const std::string source = "#version 330 core\nlayout(location = 0) in vec3 p;\n"
                               "void main() { gl_Position = vec4(p, 1.0); }\n";
    seeds.Add("glsl", std::string(1, char(1 + 2 * 6)) + source);
    seeds.Add("foreign-vertex", std::string("\x01\x00\x02\xFE\xFF\x1F\x00\x00\x02", 9));
    seeds.Add("foreign-pixel", std::string("\x06\x00\x02\xFF\xFF\x1F\x00\x00\x02", 9));
    int n = 0;
    for (const auto& p : SampleFiles("Shaders", {".vso", ".pso"}))
    {
        std::vector<uint8_t> bytes = ReadBytes(p);
        const bool vertex = p.extension() == ".vso";
        bytes.insert(bytes.begin(), uint8_t((vertex ? 1 : 0) + 2 * (n % NAME_COUNT)));
        seeds.Add("sample-" + std::to_string(n++), bytes);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    zvfuzz::Run run;
    static const auto log = std::make_shared<plat::gfx::NullCallLog>();
    static auto* device = new plat::gfx::NullDevice(log, plat::gfx::PresentParameters{}, 64, 64);
    static const std::string vso = (zvfuzz::WorkFolder() / "shader.vso").string();
    static const std::string pso = (zvfuzz::WorkFolder() / "shader.pso").string();
    const std::string& path = (data[0] & 1) ? vso : pso;
    zvfuzz::WriteFile(path, data + 1, size - 1);
    plat::gfx::VertexShader* vs = nullptr;
    plat::gfx::PixelShader* ps = nullptr;
    VELMOR::ReadShaderFile(device, path.c_str(), NAMES[(data[0] >> 1) % NAME_COUNT], &vs, &ps);
    if (vs)
        vs->Release();
    if (ps)
        ps->Release();
    log->Take();
    return 0;
}
