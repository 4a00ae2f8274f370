#pragma once
#include <cstdint>
#include <vector>

#include "platform/audio/AudioTypes.h"

namespace plat::audio
{

// The mixer's reverb: a pre-delay, four damped feedback combs in parallel
// and two all-pass stages in series (the classic Schroeder layout). Mono
// in, the same tail added to both sides. Buffers are sized once by Prepare;
// Process allocates nothing.
class ReverbEffect
{
public:
    void Prepare(uint32_t sampleRate);
    void SetProperties(const ReverbProperties& properties);
    // Adds the tail of `in` (frames values) to the interleaved stereo `out`.
    void Process(const float* in, float* out, uint32_t frames);
    void Clear();
    bool IsSilent() const { return Silent; }

private:
    static constexpr int COMBS = 4;
    static constexpr int ALLPASSES = 2;

    struct SDelay
    {
        std::vector<float> Buffer;
        uint32_t Pos = 0;
        float Feedback = 0.0f;
        float Filter = 0.0f;
    };

    uint32_t Rate = 48000;
    ReverbProperties Current;
    SDelay Combs[COMBS];
    SDelay Allpasses[ALLPASSES];
    std::vector<float> PreDelay;
    uint32_t PreDelayPos = 0;
    uint32_t PreDelayLength = 0;
    bool Silent = true;
};

} // namespace plat::audio
