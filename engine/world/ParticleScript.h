#pragma once
#include <cstdint>

namespace VELMOR
{

class CParticleManager;

// The reader's fatal messages, formatted with the line number.
constexpr const char* PARTICLE_SCRIPT_FOLDER_ERROR = "error while retriving emitter path name in lua script in line: %d";
constexpr const char* PARTICLE_SCRIPT_KEYWORD_ERROR = "keyword \"CParticle\" not found in lua script in line: %d";
constexpr const char* PARTICLE_SCRIPT_LINE_ERROR = "error while loading lua script in line: %d";

// Reads a particle script: texture-folder statements, emitter declarations
// ("name = CParticle("emitter", "texture.tga")") and method calls on the
// emitter declared last. Every declared emitter becomes a template of the
// manager; once the file is read each gets its texture "<folder>\<NAME>.dds"
// from the folder current at its declaration. Returns the number of
// emitters declared: 0 when the file cannot be opened. A line that is none
// of the statements stops the program with its line number and the path.
uint32_t LoadParticleScript(const char* path, CParticleManager* manager);

} // namespace VELMOR
