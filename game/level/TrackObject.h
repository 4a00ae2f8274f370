#pragma once

#include "game/level/Level.h"

class b2Body;
struct STrackObject;

// The breakable track object: hit hard enough, it breaks into two pairs of
// pieces of its two spawn types.
constexpr uint32_t BREAKABLE_OBJECT_TYPE_ID = 0x21259336;
constexpr uint32_t BREAKABLE_OBJECT_PIECES = 4;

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
// Piece k of a broken object (SpawnObj1 for even k, SpawnObj2 for odd),
// made when the object was built: registered as a spawned object, shown,
// its body enabled at the place and angle given, lifted by lift. Null when
// its spawn type is not defined or the piece was handed out before. Takes
// no memory: a break happens mid-race.
STrackObject* TakeBrokenPiece(CLevel& level, STrackObject& broken, uint32_t k, float x, float z, float angle,
                              float lift);
// Once the placements are built: the broad-phase of the race's world gets
// room for every piece the breakable objects hold, so that their breaks
// take no memory.
void MakeRoomForPieces(CLevel& level);
// Removes and frees the pieces the object still holds (its world stands).
void FreeUnbrokenPieces(CLevel& level, STrackObject& object);
// Undoes the build: emitter or model, fixture or body, proxy. The object
// stays registered; an object that was never built is left alone.
void RemoveTrackObject(CLevel& level, STrackObject& object);
// "Something very bad happened, ...": the fatal error of a placement whose
// type the scripts do not define.
extern const char* const TRACK_OBJECT_TYPE_MISSING;
