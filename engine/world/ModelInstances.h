#pragma once
#include <cstdint>

namespace VELMOR
{

class CWorld;
struct SModel;
struct SModelLibrary;

// A new instance of a library model: a copy of its block in the library
// (null: the model's own), chained after the model, holding one more
// reference on each material and texture it uses. A texture set "A B"
// swaps every texture whose name starts with A for the texture AB (A alone
// when A and B are equal) of the same folder.
SModel* CreateModelInstance(CWorld* world, SModel* model, SModelLibrary* library, const char* textureSet);
// The first model, over the 256 libraries in slot order, whose root name
// hash is the key; null when none.
SModel* FindLibraryModel(CWorld* world, uint32_t nameHash);
// Removes an instance or a library model and frees it; the library goes
// with its last model. False for null, or when the model's library slot is
// empty or its pool does not hold the model (nothing is touched then).
bool DestroyModelInstance(CWorld* world, SModel* model);
// Before a model goes: every skinned model linked to it is unlinked (its
// links back to root name hashes, bones and constraints unbound).
void UnlinkModelFromSkins(CWorld* world, SModel* model);

} // namespace VELMOR
