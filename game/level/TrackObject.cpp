#include "game/level/TrackObject.h"

#include "game/level/TrackRecords.h"

void SpawnTrackObject(STrackObject* object, CLevel& level, bool /*build*/, bool spawned,
                      CLevel::SGenericProxy* /*proxy*/)
{
    // Objects leave their map only when the level is unloaded, so the count
    // is a key no other object holds.
    CSortedMap& map = spawned ? level.SpawnedObjects : level.PlacedObjects;
    map.Insert(map.GetCount(), object);
}
