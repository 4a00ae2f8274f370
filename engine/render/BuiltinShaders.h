#pragma once
#include <cstddef>

namespace VELMOR
{

// Our own shader programs, one per table name and stage, as GLSL after the
// device layer's prelude (vc[] vertex and pc[] pixel constant registers,
// attributes by usage, varyings vColor0-1 and vTex0-7, samplers s0-s15).
// They stand in for shader files that hold another platform's byte code,
// and content/sample/Shaders carries the same text under the table names.
struct SBuiltinShader
{
    const char* Name;
    bool Pixel; // ".pso"; else ".vso"
    const char* Source;
};

const SBuiltinShader* GetBuiltinShaders(size_t& count);
// Null when there is no program of ours for that name and stage.
const SBuiltinShader* FindBuiltinShader(const char* name, bool pixel);

} // namespace VELMOR
