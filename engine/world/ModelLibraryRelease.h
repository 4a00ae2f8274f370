#pragma once
#include <cstdint>

namespace VELMOR
{

class CWorld;
struct SModel;
struct SModelLibrary;

// The library's model whose root name hash is the key: through its key map
// when it has one, else by a scan of its pool. Null when none.
SModel* FindModelInLibrary(const SModelLibrary* library, uint32_t nameHash);
// Empties the library: every model leaves the world's special slots and its
// chain, its slot and key go, and every model is freed (file models as
// well as instances); then the pool's array and key map go. The library
// record itself stays.
void ReleaseModelLibrary(SModelLibrary* library, CWorld* world);

} // namespace VELMOR
