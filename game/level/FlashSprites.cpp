/*
 * Runs short flashes on the level's sprites, using each timer as a small state machine. A start
 * call places a sprite and sets its timer far below zero; the per-frame update then arms it, shows
 * it and fades it out. A flag beside each timer blocks a restart until the fade has ended.
 */
#include "game/level/FlashSprites.h"

#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/PartSetters.h"

namespace
{

// A timer below FLASH_WAIT has just been started, one from there up to 0 is due to show, and one
// at 0 or above is fading or idle. The start value only has to lie below FLASH_WAIT.
constexpr float FLASH_START = -100.0f;
constexpr float FLASH_WAIT = -10.0f;

void Show(VELMOR::SModel* sprite, bool shown)
{
    if (shown)
        sprite->Word0 &= ~VELMOR::MODEL_WORD0_HIDDEN;
    else
        sprite->Word0 |= VELMOR::MODEL_WORD0_HIDDEN;
}

// Drawn over the upper deck for a car up there, else under it.
void StartFlash(VELMOR::SModel* sprite, const float position[3], int32_t drawLevel)
{
    if (drawLevel >= 2)
        VELMOR::SetNodePassAndVisibility(sprite, 6, true, VELMOR::NODE_ANY);
    else
        VELMOR::SetNodePassAndVisibility(sprite, 2, false, VELMOR::NODE_ANY);
    // The hidden flag is left alone here: showing the sprite is the update's work.
    if (VELMOR::SModelNode* root = VELMOR::GetModelRoot(sprite))
    {
        for (int i = 0; i < 3; ++i)
            root->Transform[VELMOR::NODE_TRANSLATION + i] = position[i];
        VELMOR::UpdateNodeTransforms(sprite, root, nullptr, nullptr, 0, nullptr);
    }
}

void UpdateOneShot(CLevel& level)
{
    VELMOR::SModel* sprite = level.FlashSprite;
    if (!level.FlashPlayed || !sprite)
        return;
    float& t = level.FlashTimer;
    if (t < FLASH_WAIT)
        t = -1.0f; // one frame of delay
    else if (t < 0.0f)
    {
        t = 1.0f;
        Show(sprite, true);
        VELMOR::SetInstanceColor(sprite, 1.0f, 0.9f, 0.9f, 1.0f, 0);
    }
    else
    {
        // Halving gives 0.5, 0.25 and so on down to 0.0078, so the seventh fading frame falls
        // below 0.01 and ends the flash.
        t *= 0.5f;
        VELMOR::SetInstanceColor(sprite, t, 1.8f * t, 1.8f * t, 1.8f * t, 0);
        if (t < 0.01f)
        {
            Show(sprite, false);
            level.FlashPlayed = 0;
        }
    }
}

void UpdateCameraFlash(CLevel& level, uint32_t i)
{
    VELMOR::SModel* sprite = level.FlashSprites[i];
    if (!sprite)
        return;
    float& t = level.FlashTimers[i];
    if (t < FLASH_WAIT)
        t = -1.0f;
    else if (t < 0.0f)
    {
        t = 1.0f;
        Show(sprite, true);
        VELMOR::SetInstanceColor(sprite, 0.4f, 1.0f, 1.0f, 1.0f, 0);
    }
    else
    {
        // Idle sprites run through here too and stay at 0, hidden.
        t -= 0.1f;
        VELMOR::SetInstanceColor(sprite, 0.4f, 0.8f, 0.8f, 1.0f, 0);
        if (VELMOR::SModelNode* root = VELMOR::GetModelRoot(sprite))
        {
            // The colour stays fixed while the sprite shrinks, and higher slots get a smaller
            // factor: at t = 0.9, slot 0 is scaled to 0.45 and slot 9 to 0.369.
            const float s = (0.5f - 0.01f * float(i)) * t;
            root->Transform[VELMOR::NODE_SCALE + 0] = s;
            root->Transform[VELMOR::NODE_SCALE + 1] = 1.0f;
            root->Transform[VELMOR::NODE_SCALE + 2] = s;
            VELMOR::UpdateNodeTransforms(sprite, root, nullptr, nullptr, 0, nullptr);
        }
        // From 1 in steps of 0.1, the eighth fading frame reaches about 0.2 and ends the flash.
        // The timer has to go back to 0: left negative, it would read as due to show in the next
        // frame.
        if (t <= 0.25f)
        {
            t = 0.0f;
            Show(sprite, false);
            level.FlashActive[i] = 0;
        }
    }
}

} // namespace

void PlayImpactEffect(CLevel& level, const float position[3], int32_t drawLevel)
{
    for (uint32_t i = 0; i < LEVEL_FLASH_SPRITES; ++i)
    {
        if (level.FlashActive[i] || !level.FlashSprites[i])
            continue;
        StartFlash(level.FlashSprites[i], position, drawLevel);
        level.FlashActive[i] = 1;
        level.FlashTimers[i] = FLASH_START;
        return;
    }
}

void PlayOneShotEffect(CLevel& level, const float position[3], int32_t drawLevel)
{
    if (level.FlashPlayed || !level.FlashSprite)
        return;
    StartFlash(level.FlashSprite, position, drawLevel);
    level.FlashTimer = FLASH_START;
    level.FlashPlayed = 1;
}

void UpdateFlashSprites(CLevel& level)
{
    UpdateOneShot(level);
    for (uint32_t i = 0; i < LEVEL_FLASH_SPRITES; ++i)
        UpdateCameraFlash(level, i);
}
