/*
 * Finds the level a race embeds through the kernel, and creates, resets and empties it. Freeing
 * and resetting are separate steps: the free functions release what the level owns, while
 * ResetLevelSettings overwrites pointers without freeing them, so it has to come after them.
 * UnloadLevel puts these steps in order and sets the racing-line samples of an unfinished load
 * aside in KeptRacingLineSamples.
 */
#include "game/level/Level.h"

#include "engine/kernel/Entity.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/Render.h"
#include "engine/world/EngineRoot.h"
#include "game/level/LevelCollision.h"
#include "game/level/LevelGraphics.h"
#include "game/level/LevelSpline.h"
#include "game/level/LevelUpdate.h"
#include "game/level/RacingLineAnalysis.h"
#include "game/level/TrackObject.h"
#include "game/level/TrackObjectType.h"
#include "game/level/TrackRecords.h"
#include "game/level/Traffic.h"

ILevelRace* FindLevelRace()
{
    // A dynamic_cast of a null pointer gives null, so a missing entity and one of another type end
    // alike.
    return dynamic_cast<ILevelRace*>(GetKernel()->FindEntity(ENTITY_KEY_GAMECONTROL));
}

CLevel* FindRaceLevel()
{
    ILevelRace* race = FindLevelRace();
    return race ? &race->GetRaceLevel() : nullptr;
}

CLevel::CLevel()
{
    InitLevelSettings(Settings);
    InitLightingSettings(TargetLighting);
    ResetLevelSettings(*this);
    // The cue map never grows mid-race: room for every record of the pool.
    SoundCues.Reserve(SOUND_CUE_POOL_SIZE);
}

CLevel::~CLevel()
{
    // Samples of a race left before it loaded outlive UnloadLevel; nothing
    // else is left to free here, the maps free only their entry arrays.
    FreeRacingLineSamples(*this);
    DestroyLevelProxies(*this);
    FreeCornerIndicators(*this);
}

// KeptRacingLineSamples is not touched here; clearing it would leak the samples UnloadLevel sets
// aside.
void ResetLevelSettings(CLevel& level)
{
    level.ClosedLoop = 1;
    level.RacingLineLength = 0.0f;
    level.GridSlots = nullptr;
    level.ReplayCamera = nullptr;
    level.HelicopterCamera = nullptr;
    level.SlalomSpline = nullptr;
    level.RoadCenter = nullptr;
    level.RacingLine = nullptr;
    level.RacingLineSamples = nullptr;
    level.RaceOrder = level.TrackOrder = level.FinishOrder = level.ResultsOrder = nullptr;
    level.RacingLineAnalysed = 0;
    level.FinishOrderCount = 0;
    level.ResultsOrderCount = 0;

    level.FlashSprite = nullptr;
    for (VELMOR::SModel*& sprite : level.FlashSprites)
        sprite = nullptr;
    level.RainLevel = 0.0f;
    level.RainIntensity = 0.0f;

    level.DisableAutoIndicators = 0;
    level.EnableDayTimeChange = 0;
    level.EnableDynamicCrowd = 0;
    InitLightingSettings(level.TargetLighting);
    level.DayTimeChangeDuration = 100.0f;
    level.DayTimeChangeOffset = 0.0f;
    // Starts at full day, so a first night factor of 0 differs by far more than the 0.01 that
    // SetLampsOn ignores, and the lamps are switched.
    level.LampState = 1.0f;
}

void FreeRacingLineSamples(CLevel& level)
{
    delete[] level.RacingLineSamples;
    delete[] level.KeptRacingLineSamples;
    level.RacingLineSamples = nullptr;
    level.KeptRacingLineSamples = nullptr;
}

void FreeGridSlots(CLevel& level)
{
    delete[] level.GridSlots;
    // The orders are arrays of pointers: delete[] frees the arrays themselves and no slot.
    delete[] level.RaceOrder;
    delete[] level.TrackOrder;
    delete[] level.FinishOrder;
    delete[] level.ResultsOrder;
    level.GridSlots = nullptr;
    level.RaceOrder = level.TrackOrder = level.FinishOrder = level.ResultsOrder = nullptr;
    level.GridSlotCount = 0;
    level.FilledGridSlotCount = 0;
}

namespace
{

// The callback is also given any null value the map holds, and it must not change the map, which
// is walked by index. The entries are cleared last, so no freed pointer can be looked up
// afterwards.
template <class T, class Free> void FreeValues(CSortedMap& map, Free free)
{
    for (uint32_t i = 0; i < map.GetCount(); ++i)
        free(map.ValueAtAs<T>(i));
    map.Clear();
}

template <class T> void DeleteValues(CSortedMap& map)
{
    FreeValues<T>(map, [](T* value) { delete value; });
}

} // namespace

void FreeTrackObjects(CLevel& level)
{
    // This map only borrows the objects, so it is emptied before they are deleted.
    level.DynamicObjectBodies.Clear();
    for (CSortedMap* objects : {&level.PlacedObjects, &level.SpawnedObjects})
        FreeValues<STrackObject>(*objects,
                                 [&](STrackObject* object)
                                 {
                                     if (object)
                                         RemoveTrackObject(level, *object);
                                     delete object;
                                 });
    level.SpawnedObjectCount = 0;
    level.PreparedPieceCount = 0;
    level.NextDynamicBodyKey = 0;
}

void UnloadLevel(CLevel& level)
{
    FreeValues<SLevelSpline>(level.NamedSplines, FreeLevelSpline);
    // The bodies belong to the race's physics world.
    level.WallBodies.Clear();
    level.CellBodies.Clear();
    level.SkippedCollisionShapes = 0;
    // Collision fixtures carry these records as user data, which ReportFixture reads: no ray cast
    // may run in the old world from here on.
    DeleteValues<SCollisionRecord>(level.CollisionRecords);
    FreeTrackObjects(level);
    // The types go after the objects, which point at them.
    FreeValues<STrackObjectType>(level.TrackObjectTypes, FreeTrackObjectType);
    DeleteValues<SCrowdAtlas>(level.CrowdAtlases);
    FreeValues<SStripGroup>(level.StripGroups, FreeStripGroup);
    FreeCornerIndicators(level);
    FreeTrafficSources(level);
    FreeSoundCues(level);
    level.Lamps.Clear();
    DestroyLevelProxies(level);
    FreeLevelGraphics(level);
    if (VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot())
        if (VELMOR::CRender* render = root->GetRootRenderer())
            render->FreeRacingLine();
    // A race left before it loaded keeps its samples, and made no grid
    // layers: the next load or the destructor frees the samples.
    if (level.OwnerRace && level.OwnerRace->IsRaceLoaded())
    {
        FreeGridLayerModels(level);
        FreeRacingLineSamples(level);
    }
    else if (level.RacingLineSamples)
    {
        // At most one set is kept: when two races in a row are left early, the first one's samples
        // are freed here before the second's take their place.
        delete[] level.KeptRacingLineSamples;
        level.KeptRacingLineSamples = level.RacingLineSamples;
    }
    FreeGridSlots(level);
    ResetPostProcessValues();
    // This also nulls RacingLineSamples, so a second unload in a row does not set the same samples
    // aside again and free them.
    ResetLevelSettings(level);
}
