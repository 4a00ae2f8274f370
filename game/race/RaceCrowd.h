#pragma once
#include <cstdint>

#include "game/level/Level.h"

namespace VELMOR
{
class CCrowdManager;
struct SCrowdFigure;
} // namespace VELMOR

// The level's view of the engine world's crowd: the stands' triangles
// become the crowd manager's patches, and a dynamic crowd's spectators are
// the figures the manager built from them (their index in its figure list).
// It holds no crowd of its own; the world's manager is looked up at every
// call, since the level's unload deletes it and the next race makes a new one.
class CRaceCrowd final : public ILevelCrowd
{
public:
    // The world's crowd manager (made on first use); null without a world.
    static VELMOR::CCrowdManager* Manager();
    static bool HasWorld();

    VELMOR::SCrowdMember* AddSpectator(const float corners[3][3], float scale) override;
    void AddSpectatorVariant(VELMOR::SCrowdMember* spectator, uint8_t variant, uint8_t percentage) override;
    void BuildCrowd() override;
    uint32_t GetSpectatorCount() const override;
    // The patch the figure was built on.
    VELMOR::SCrowdMember* GetSpectator(uint32_t index) override;
    void GetSpectatorPlacement(uint32_t index, float& x, float& z, float& angle) override;
    // A figure walks while it is alive: the level stops a spectator only
    // when its splatter replaces it.
    bool IsSpectatorWalking(uint32_t index) override;
    void SetSpectatorWalking(uint32_t index, bool walking) override;
    int32_t GetSpectatorSheet(uint32_t index) override;
    void SetSpectatorSheet(uint32_t index, int32_t sheet) override;
    void SetSpectatorActive(uint32_t index, bool active) override;
    uint32_t GetSpectatorIndexWord(uint32_t index) override;
    void MoveSpectator(uint32_t index, float x, float z, float angle) override;
    // The cars' hit points of the step.
    uint32_t GetCrowdPointCount() override;
    void GetCrowdPoint(uint32_t index, float& x, float& z) override;

private:
    static VELMOR::SCrowdFigure* Figure(uint32_t index);

    // GetSpectator walks the figures in order: where the last call stopped.
    uint32_t CursorFigure = 0;
    uint32_t CursorPatch = 0;
    uint32_t CursorPatchStart = 0;
};
