#pragma once
#include <cstdint>
#include <memory>

#include "game/vehicle/ControlSample.h"

// The local player's control samples of one live race, played back by a
// replay of it. A recording runs from index 0 to a terminator, a sample
// with a negative time. Memory only; never written to a file.
class CReplayBuffer
{
public:
    static constexpr int32_t CAPACITY = 54000; // 7 min 30 s at 120 steps a second
    static constexpr float TERMINATOR_TIME = -1.0f;

    CReplayBuffer();

    // Copies the sample into the next slot while one is free before the
    // last (which the terminator keeps); nothing on a full buffer or in a
    // replay.
    void Append(const SControlSample& sample);
    // The sample that drives the player's car at race time t: the first not
    // earlier than t, or the last recorded one past the end (Ended set). An
    // empty recording gives a zero sample. Only moves forward.
    const SControlSample& Seek(float t);
    // Closes the recording of the race being left, if it was recorded, and
    // starts over at index 0: recording a live race, or reading for a replay.
    void Rewind(bool record);

    int32_t GetPosition() const { return Position; }
    int32_t GetEnd() const { return End; }
    bool IsEnded() const { return Ended; }
    bool IsRecording() const { return Recording; }
    const SControlSample& Item(int32_t index) const { return Items[index]; }

private:
    std::unique_ptr<SControlSample[]> Items;
    int32_t Position = 0; // next to write, or the current one in playback
    int32_t End = 0;      // one past the last appended sample
    bool Ended = false;   // playback reached the terminator
    // The current race is a live one being recorded. Position == End alone
    // cannot tell a replay restarted before its first sample from a
    // recording, and would let it overwrite the recording's first sample.
    bool Recording = false;
    SControlSample Zero{};
};
