#pragma once
#include <cstdint>

namespace plat::gfx
{
class Device;
class VertexShader;
class PixelShader;
} // namespace plat::gfx

namespace VELMOR
{

// Reads a shader file whole and makes the shader of its stage (".vso" or
// ".xvu" in the path: vertex, else pixel). False when the file cannot be
// read; true otherwise, with the shader in the out slot or, when it cannot
// be made, the slot left empty and the reason on stderr with the name.
// A file that holds another platform's byte code (a version token
// 0xFFFEnnnn or 0xFFFFnnnn first) gets our program of that name instead.
bool ReadShaderFile(plat::gfx::Device* device, const char* path, const char* name,
                    plat::gfx::VertexShader** outVertex, plat::gfx::PixelShader** outPixel);

// The built selection table (null until a renderer built it).
const uint8_t* GetShaderSelectionTable();

} // namespace VELMOR
