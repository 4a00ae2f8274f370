#pragma once
#include "game/menu/MenuSprites.h"

namespace zvtest
{

// The front end's sprites as its start makes them (the atlases, the online,
// common and front-end sets), and their release.
inline void MakeFrontEndSprites(SMenuSprites& sprites)
{
    LoadMenuTextures(sprites);
    LoadOnlineSprites(sprites);
    MakeMenuSprites(sprites, SPRITES_COMMON);
    MakeMenuSprites(sprites, SPRITES_FRONT_END);
}

inline void ReleaseFrontEndSprites(SMenuSprites& sprites)
{
    for (EMenuSpriteSet set : {SPRITES_COMMON, SPRITES_FRONT_END})
        ReleaseMenuSprites(sprites, set);
    ReleaseOnlineSprites(sprites);
    FreeMenuTextures(sprites);
}

} // namespace zvtest
