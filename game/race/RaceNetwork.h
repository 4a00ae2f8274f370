#pragma once
#include <cstddef>
#include <cstdint>

// How a race message travels.
enum class ERacePacketPriority : uint8_t
{
    Immediate, // sent at once, not queued with the rest
    High,
    Medium,
    Low,
};

enum class ERacePacketReliability : uint8_t
{
    Unreliable,
    UnreliableSequenced,
    Reliable,
    ReliableOrdered,
    ReliableSequenced,
};

// A user of the online room as the race grid reads it.
struct SRaceRoomUser
{
    uint64_t NetworkId = 0; // the grid is filled in this order
    uint32_t CarId = 0;
    int32_t Livery = 0;
    const char* Name = nullptr; // code-page text; only valid until the next call
    bool Local = false;
};

// What the race asks of online play. Online play connects it; with none
// connected the race takes its offline path and the online grid is empty.
class IRaceNetwork
{
public:
    virtual bool IsNetworkRunning() const = 0;
    // Serves received packets; once per step.
    virtual void UpdateNetwork() = 0;
    // Sends bytes already packed little-endian to every peer but this one.
    virtual void Send(const uint8_t* bytes, size_t size, ERacePacketPriority priority,
                      ERacePacketReliability reliability, uint8_t channel) = 0;
    virtual bool IsMeshHost() const = 0;
    // Ready events: 0 (the room's members are ready) and 9319 (every peer
    // has loaded the race).
    virtual void SetReadyEvent(uint32_t id, bool ready) = 0;
    virtual void ForceReadyEventComplete(uint32_t id) = 0;
    virtual bool IsReadyEventComplete(uint32_t id) const = 0;
    // The local user's words of the room record, by index.
    virtual uint32_t GetLocalUserWord(uint32_t index) const = 0;
    // The same words of the mesh host's user; 0 while it is not known.
    virtual uint32_t GetMeshHostUserWord(uint32_t) const { return 0; }
    // Writes one of the local user's words, replicated to the room.
    virtual void SetLocalUserWord(uint32_t index, uint32_t value) = 0;
    virtual int32_t GetRoomUserCount() const = 0;
    // False for an index past the room's users.
    virtual bool GetRoomUser(int32_t index, SRaceRoomUser& user) const = 0;
    // The id of the room's card, looked up in the catalogue's cards; 0 for none.
    virtual uint32_t GetRoomCardId() const = 0;
    // Text is code-page text, sent as it is.
    virtual void SendChatMessage(const char* text) = 0;
    virtual void ShutdownNetwork() = 0;

protected:
    ~IRaceNetwork() = default;
};

// Ready-event ids.
constexpr uint32_t READY_EVENT_ROOM = 0;
constexpr uint32_t READY_EVENT_RACE_START = 9319;

// Words of a room user's record.
constexpr uint32_t ROOM_USER_WORD_STATE = 4;     // 3: in the race
constexpr uint32_t ROOM_USER_WORD_COUNTDOWN = 5; // seconds, as the float's bits
constexpr uint32_t ROOM_USER_STATE_IN_RACE = 3;
