#pragma once

#include "game/level/Level.h"

struct STrackObject;

// Registers the object with the level: in the spawned-object map when
// spawned, else in the placed-object map, under the next free sequence
// number (the track file's placements under their file index); an object
// already registered stays where it is. With build it also gets its
// physics (a box on its cell body, or a body of its own for a dynamic
// type), its model or particle emitter with the render set-up of its model
// name, its lamp or checkpoint-marker registration and its world matrix.
// A type the track scripts do not define is fatal.
void SpawnTrackObject(STrackObject* object, CLevel& level, bool build, bool spawned,
                      CLevel::SGenericProxy* proxy);
// Undoes the build: emitter or model, fixture or body, proxy. The object
// stays registered; an object that was never built is left alone.
void RemoveTrackObject(CLevel& level, STrackObject& object);
// "Something very bad happened, ...": the fatal error of a placement whose
// type the scripts do not define.
extern const char* const TRACK_OBJECT_TYPE_MISSING;
