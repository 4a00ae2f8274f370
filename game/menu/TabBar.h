#pragma once
#include <cstdint>

class CMenuControl;
class IMenuNetwork;
struct SMenuPage;

// Message-box callbacks; the argument is the page that asked.
// On OK: the credits run is started and the race requested. A catalogue
// without the "CREDITS" race starts nothing: the career end goes on to the
// bonus box (state 3).
void StartCreditsRun(int32_t button, void* page);
// On OK: online play shuts down, the arcade page goes back to its offline
// online mode, and the page pops (pending tab -1) or jumps to its pending tab.
void LeaveMultiplayerCallback(int32_t button, void* page);
// On OK: the room is left and the page pops or jumps to its pending tab.
// Serves the event overview, the garage and the challenge room alike; a
// stack under three pages deep has nowhere to go, and nothing happens.
void LeaveRoomCallback(int32_t button, void* page);
// On OK: the group-complete box's page pops.
void GroupCompleteCallback(int32_t button, void* page);

// The host launches the race of an online challenge room: the race of the
// profile's chosen challenge card. False, and nothing done, without that
// card's event or a selected car: the caller then stays where it is.
bool StartOnlineEventRace(CMenuControl* control);

// A room page's answer to a lost session: the error cleared, an open box
// closed without its callback, the network shut down, the page leaving to
// the stack's second page, whose hub then shows its session error. False,
// and nothing done, while the session is not lost.
bool LeaveLostSession(SMenuPage* page, IMenuNetwork& network);
