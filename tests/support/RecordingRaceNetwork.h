#pragma once
// A network for race tests: records what the race sends, counts the ready
// events and the packet loop, and answers the room from its fields.
#include "game/race/RaceNetwork.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zvtest
{

class RecordingRaceNetwork : public IRaceNetwork
{
public:
    bool IsNetworkRunning() const override { return true; }
    void UpdateNetwork() override { ++Updates; }
    void Send(const uint8_t* bytes, size_t size, ERacePacketPriority priority,
              ERacePacketReliability reliability, uint8_t channel) override
    {
        ++SentCount;
        if (KeepBytes)
            Sent.emplace_back(bytes, bytes + size);
        Priority = priority;
        Reliability = reliability;
        Channel = channel;
    }
    bool IsMeshHost() const override { return false; }
    void SetReadyEvent(uint32_t id, bool ready) override
    {
        if (id == READY_EVENT_RACE_START && ready)
            ++ReadyCalls;
    }
    void ForceReadyEventComplete(uint32_t id) override
    {
        if (id == READY_EVENT_ROOM)
            ++RoomForced;
    }
    bool IsReadyEventComplete(uint32_t id) const override { return id == READY_EVENT_RACE_START && AllReady; }
    uint32_t GetLocalUserWord(uint32_t) const override { return 0; }
    void SetLocalUserWord(uint32_t index, uint32_t value) override
    {
        if (index < sizeof LocalWords / sizeof LocalWords[0])
            LocalWords[index] = value;
        ++LocalWordWrites;
    }
    int32_t GetRoomUserCount() const override { return RoomUsers; }
    bool GetRoomUser(int32_t, SRaceRoomUser&) const override { return false; }
    uint32_t GetRoomCardId() const override { return 0; }
    void SendChatMessage(const char* text) override { Chat.emplace_back(text); }
    void ShutdownNetwork() override { ++Shutdowns; }

    std::vector<std::vector<uint8_t>> Sent; // while KeepBytes is set
    bool KeepBytes = true;                  // cleared, sending keeps nothing (allocation counts)
    int SentCount = 0;
    std::vector<std::string> Chat;
    ERacePacketPriority Priority{};
    ERacePacketReliability Reliability{};
    uint8_t Channel = 0xFF;
    bool AllReady = true;
    int32_t RoomUsers = 4;
    uint32_t LocalWords[9] = {}; // the room record's words this peer wrote
    int32_t LocalWordWrites = 0;
    int Updates = 0, ReadyCalls = 0, RoomForced = 0, Shutdowns = 0;
};

} // namespace zvtest
