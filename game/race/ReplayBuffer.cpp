#include "game/race/ReplayBuffer.h"

CReplayBuffer::CReplayBuffer() : Items(new SControlSample[CAPACITY])
{
    // A buffer never recorded into reads as empty, and the last slot, which
    // Append never fills, stops every seek.
    Items[0].Time = TERMINATOR_TIME;
    Items[CAPACITY - 1].Time = TERMINATOR_TIME;
}

void CReplayBuffer::Append(const SControlSample& sample)
{
    if (!Recording || Position >= CAPACITY - 1)
        return;
    Items[Position] = sample;
    ++Position;
    End = Position;
}

const SControlSample& CReplayBuffer::Seek(float t)
{
    while (Items[Position].Time < t && Items[Position].Time >= 0.0f)
        ++Position;
    if (Items[Position].Time < 0.0f)
    {
        Ended = true;
        return Position > 0 ? Items[Position - 1] : Zero;
    }
    Ended = false;
    return Items[Position];
}

void CReplayBuffer::Rewind(bool record)
{
    if (Recording)
        Items[Position].Time = TERMINATOR_TIME;
    Position = 0;
    End = 0;
    Ended = false;
    Recording = record;
}
