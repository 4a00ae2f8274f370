/*
 * Plays menu sounds by handing the low 16 bits of an id to GetSoundManager().
 */
#include "game/menu/MenuSound.h"

#include "engine/kernel/SoundManager.h"

int32_t g_MenuSoundBank = -1;

void PlayMenuSound(int32_t id)
{
    if (id < 0 || g_MenuSoundBank < 0)
        return;
    GetSoundManager()->PlaySound(uint32_t(id) & 0xFFFFu, false, true, g_MenuSoundBank);
}
