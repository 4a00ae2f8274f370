#pragma once
// Menus and a network for the race that record what the race asks of them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/race/RaceMenus.h"
#include "game/race/RaceNetwork.h"

namespace zvtest
{

class RecordingRaceMenus : public IRaceMenus
{
public:
    bool CreateRaceMenu() override { return true; }
    void WaitForRaceMenuLoader() override {}
    void PushPausePage() override {}
    void PushEndOfRacePage() override { ++EndPages; }
    void ClosePausePage() override { ++PausesClosed; }
    void RequestLeaveRace() override {}
    void StartSplatAnimation() override {}

    int EndPages = 0;
    int PausesClosed = 0;
};

class RecordingRaceNetwork : public IRaceNetwork
{
public:
    // Stays true even after ShutdownNetwork, which shows only in its counter.
    bool IsNetworkRunning() const override { return true; }
    void UpdateNetwork() override {}
    void Send(const uint8_t* bytes, size_t size, ERacePacketPriority priority,
              ERacePacketReliability reliability, uint8_t channel) override
    {
        // Copies the bytes, so the record outlives the sender's buffer. Packets pile up in send
        // order, while the three fields below keep the latest send's values only: after two sends,
        // Sent holds two packets but Channel is the second's.
        Sent.emplace_back(bytes, bytes + size);
        Priority = priority;
        Reliability = reliability;
        Channel = channel;
    }
    bool IsMeshHost() const override { return Host; }
    void SetReadyEvent(uint32_t, bool) override {}
    void ForceReadyEventComplete(uint32_t) override {}
    // Never completes, even after being set or forced, so code that waits for a ready event stays
    // waiting.
    bool IsReadyEventComplete(uint32_t) const override { return false; }
    // Only word 8 carries a rank; any other index reads 0. Host does not affect either rank, so a
    // test sets them separately.
    uint32_t GetLocalUserWord(uint32_t index) const override { return index == 8 ? LocalRank : 0; }
    void SetLocalUserWord(uint32_t, uint32_t) override {}
    uint32_t GetMeshHostUserWord(uint32_t index) const override { return index == 8 ? HostRank : 0; }
    int32_t GetRoomUserCount() const override { return 0; }
    bool GetRoomUser(int32_t, SRaceRoomUser&) const override { return false; }
    uint32_t GetRoomCardId() const override { return CardId; }
    void SendChatMessage(const char*) override {}
    void ShutdownNetwork() override { ++Shutdowns; }

    bool Host = false;
    uint32_t LocalRank = 0;
    uint32_t HostRank = 0;
    uint32_t CardId = 0;
    std::vector<std::vector<uint8_t>> Sent;
    ERacePacketPriority Priority{};
    ERacePacketReliability Reliability{};
    // Holds 0xFF until the first Send overwrites it.
    uint8_t Channel = 0xFF;
    int Shutdowns = 0;
};

} // namespace zvtest
