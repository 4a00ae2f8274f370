/*
 * Stands in for the level's crowd and keeps what it is told in plain public fields that a test can
 * read. Adding a spectator appends a member and returns a made-up handle, which later calls turn
 * back into an index. Placement and sprite position are kept apart, so a test can compare where a
 * spectator was set with where it was last moved. The crowd points are not produced here; they are
 * whatever has been put into Points.
 */
#pragma once
// The crowd as the level sees it: spectators, the pairs they were given,
// and for the dynamic crowd their walking state and the frame's points.
#include "game/level/Level.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace zvtest
{

class RecordingCrowd : public ILevelCrowd
{
public:
    VELMOR::SCrowdMember* AddSpectator(const float corners[3][3], float scale) override
    {
        // The place is the average of the three corners in x and z, while the height comes from
        // the first corner alone. The index word is seven times the index, so the third spectator
        // has 14, and only for the first are word and index equal.
        Members.push_back({});
        Members.back().Scale = scale;
        Members.back().Y = corners[0][1];
        Members.back().X = (corners[0][0] + corners[1][0] + corners[2][0]) / 3.0f;
        Members.back().Z = (corners[0][2] + corners[1][2] + corners[2][2]) / 3.0f;
        Members.back().IndexWord = uint32_t(Members.size() - 1) * 7u;
        return Handle(Members.size() - 1);
    }
    void AddSpectatorVariant(VELMOR::SCrowdMember* spectator, uint8_t variant, uint8_t percentage) override
    {
        Members[Index(spectator)].Pairs.push_back({variant, percentage});
    }
    void BuildCrowd() override { ++Builds; }
    uint32_t GetSpectatorCount() const override { return uint32_t(Members.size()); }
    VELMOR::SCrowdMember* GetSpectator(uint32_t index) override { return Handle(index); }
    void GetSpectatorPlacement(uint32_t index, float& x, float& z, float& angle) override
    {
        // These are the values from AddSpectator; MoveSpectator does not change them, and the
        // angle is the same for each spectator.
        x = Members[index].X;
        z = Members[index].Z;
        angle = 0.25f;
    }
    bool IsSpectatorWalking(uint32_t index) override { return Members[index].Walking; }
    void SetSpectatorWalking(uint32_t index, bool walking) override { Members[index].Walking = walking; }
    int32_t GetSpectatorSheet(uint32_t index) override { return Members[index].Sheet; }
    void SetSpectatorSheet(uint32_t index, int32_t sheet) override { Members[index].Sheet = sheet; }
    void SetSpectatorActive(uint32_t index, bool active) override { Members[index].Active = active; }
    uint32_t GetSpectatorIndexWord(uint32_t index) override { return Members[index].IndexWord; }
    void MoveSpectator(uint32_t index, float x, float z, float angle) override
    {
        // Only the latest position is kept, with Moves telling how often it was set.
        Member& m = Members[index];
        m.Sprite[0] = x;
        m.Sprite[1] = z;
        m.Sprite[2] = angle;
        ++m.Moves;
    }
    uint32_t GetCrowdPointCount() override { return uint32_t(Points.size()); }
    void GetCrowdPoint(uint32_t index, float& x, float& z) override
    {
        x = Points[index].first;
        z = Points[index].second;
    }

    // The handle is a number dressed as a pointer and must not be dereferenced: index 2 gives
    // 0x1020, and Index takes it back to 2. It stays valid when Members grows and moves its
    // storage.
    static VELMOR::SCrowdMember* Handle(size_t i) { return reinterpret_cast<VELMOR::SCrowdMember*>(0x1000 + 16 * i); }
    static size_t Index(const VELMOR::SCrowdMember* m) { return (reinterpret_cast<uintptr_t>(m) - 0x1000) / 16; }

    struct Member
    {
        float Scale = 0, X = 0, Y = 0, Z = 0;
        std::vector<std::pair<uint8_t, uint8_t>> Pairs;
        // Spectators begin walking and active, so a test sees a change only when the level
        // switches one off.
        bool Walking = true;
        int32_t Sheet = 0;
        bool Active = true;
        uint32_t IndexWord = 0;
        float Sprite[3] = {};
        uint32_t Moves = 0;
    };
    std::vector<Member> Members;
    std::vector<std::pair<float, float>> Points;
    int Builds = 0;
};

} // namespace zvtest
