#pragma once
#include <cstdint>

// What the menus need of online play, owned here and connected by the online
// layer at start-up. With nothing connected there is no session: the menus
// take the offline path.
class IMenuNetwork
{
public:
    // A session is running and wants its packets pumped each step.
    virtual bool IsRunning() = 0;
    virtual void UpdateNetwork() = 0;
    virtual void ShutdownNetwork() = 0;

    // The player is in a room (a lobby joined or hosted), and still joining it.
    virtual bool IsInRoom() = 0;
    virtual bool IsJoining() = 0;
    // Users of the room's replicated game; 0 without a room.
    virtual int32_t GetRoomUserCount() = 0;
    // Locks the room against new members.
    virtual void SetGameLocked(bool locked) = 0;
    // The current lobby's value of a key as text; null without a lobby or key.
    virtual const char* GetLobbyData(const char* key) = 0;

    // The local user's replicated record (words 0 to 8); false without one.
    virtual bool HasLocalUser() = 0;
    virtual uint32_t GetLocalUserWord(uint32_t index) = 0;
    virtual void SetLocalUserWord(uint32_t index, uint32_t value) = 0;

    // This peer hosts the room's mesh.
    virtual bool IsMeshHost() = 0;

    // Ready events (READY_EVENT_ROOM, READY_EVENT_RACE_START) for this peer.
    virtual void SetReadyEvent(uint32_t id, bool ready) = 0;
    virtual void ForceReadyEventComplete(uint32_t id) = 0;
    virtual bool IsReadyEventComplete(uint32_t id) = 0;
    // Puts every room user other than this peer on the event's wait list.
    virtual void WaitForRemoteUsers(uint32_t id) = 0;

    // The room is locked against new members (SetGameLocked).
    virtual bool IsGameLocked() { return false; }
    // The session's last error (NET_ERROR_*), 0 none, and its reset.
    virtual int32_t GetErrorCode() { return 0; }
    virtual void ClearErrorCode() {}

protected:
    ~IMenuNetwork() = default;
};

// The session to the room was lost: the pages go back to the online hub.
constexpr int32_t NET_ERROR_SESSION_LOST = 23;

// The host's share of a room's car-choice countdown, one step: the local
// user's countdown word falls by the step time; run out, it stays 0 and the
// room's ready event is set and forced complete.
void StepRoomCountdown(IMenuNetwork& network, float dt);

// Null when online play is not connected.
IMenuNetwork* GetMenuNetwork();
void SetMenuNetwork(IMenuNetwork* network);
