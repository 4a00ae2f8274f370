#pragma once

#include "game/level/Level.h"

struct STrackObject;

// Registers the object with the level: in the spawned-object map when
// spawned, else in the placed-object map, under the next free sequence
// number (the track file's placements under their file index). Building
// (model, body, transform) comes with the object instances; until then an
// object is registered only, whatever build asks.
void SpawnTrackObject(STrackObject* object, CLevel& level, bool build, bool spawned,
                      CLevel::SGenericProxy* proxy);
