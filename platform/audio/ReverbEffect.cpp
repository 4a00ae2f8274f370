/*
 * Turns a mono signal into a reverb tail and adds it to a stereo mix. Prepare sizes the delay
 * lines for the sample rate and then derives the gains; until it has run, Process leaves the
 * output untouched. In Process each sample goes through the pre-delay, then the combs side by
 * side, then the all-passes one after the other. The delay lines carry the tail from one call to
 * the next, and Clear empties them.
 */
#include "platform/audio/ReverbEffect.h"

#include <algorithm>
#include <cmath>

namespace plat::audio
{
namespace
{

// Delay lengths at 44.1 kHz, mutually prime so the echoes do not line up.
const uint32_t COMB_LENGTHS[4] = {1116, 1188, 1277, 1356};
// Scaled to the real rate by Prepare: at 48 kHz, 556 becomes 605.
const uint32_t ALLPASS_LENGTHS[2] = {556, 441};
// In seconds; it sets the size of the pre-delay buffer and caps the property.
constexpr float MAX_PRE_DELAY = 0.1f;

} // namespace

void ReverbEffect::Prepare(uint32_t sampleRate)
{
    Rate = sampleRate;
    const double scale = double(sampleRate) / 44100.0;
    for (int i = 0; i < COMBS; ++i)
        Combs[i].Buffer.assign(std::max<uint32_t>(1, uint32_t(COMB_LENGTHS[i] * scale)), 0.0f);
    for (int i = 0; i < ALLPASSES; ++i)
    {
        Allpasses[i].Buffer.assign(std::max<uint32_t>(1, uint32_t(ALLPASS_LENGTHS[i] * scale)), 0.0f);
        Allpasses[i].Feedback = 0.5f;
    }
    // The extra slot lets the longest delay differ from no delay at all: at 48 kHz there are 4801
    // slots for delays of 0 to 4800 samples.
    PreDelay.assign(uint32_t(MAX_PRE_DELAY * float(sampleRate)) + 1, 0.0f);
    // Must follow the resizing, since comb gains and pre-delay length both depend on the buffer
    // sizes.
    SetProperties(Current);
    Clear();
}

void ReverbEffect::SetProperties(const ReverbProperties& properties)
{
    Current = properties;
    const float decay = std::clamp(Current.DecayTime, 0.05f, 20.0f);
    for (SDelay& c : Combs)
    {
        // Each pass round the loop loses the share that makes 60 dB over the decay time.
        const double seconds = double(c.Buffer.size()) / double(Rate ? Rate : 1);
        // At 48 kHz the first comb holds 1214 samples, or 0.0253 s; with a decay of 1.5 s its gain
        // is 10^(-0.0506), about 0.89. Longer combs get lower gains, so all of them fade at the
        // same pace.
        c.Feedback = float(std::pow(10.0, -3.0 * seconds / decay));
    }
    const float pre = std::clamp(Current.PreDelay, 0.0f, MAX_PRE_DELAY);
    PreDelayLength =
        std::min<uint32_t>(uint32_t(pre * float(Rate)), uint32_t(PreDelay.size() ? PreDelay.size() - 1 : 0));
}

void ReverbEffect::Clear()
{
    for (SDelay& c : Combs)
    {
        std::fill(c.Buffer.begin(), c.Buffer.end(), 0.0f);
        c.Pos = 0;
        c.Filter = 0.0f;
    }
    for (SDelay& a : Allpasses)
    {
        std::fill(a.Buffer.begin(), a.Buffer.end(), 0.0f);
        a.Pos = 0;
    }
    std::fill(PreDelay.begin(), PreDelay.end(), 0.0f);
    PreDelayPos = 0;
    Silent = true;
}

void ReverbEffect::Process(const float* in, float* out, uint32_t frames)
{
    if (Combs[0].Buffer.empty() || PreDelay.empty())
        return;
    // Capped at 0.9 so that the low-pass in the comb loop still lets a tenth of each new value
    // through.
    const float damp = std::clamp(Current.Damping, 0.0f, 1.0f) * 0.9f;
    const float wet = std::max(0.0f, Current.WetLevel) * 0.25f;
    const uint32_t preSize = uint32_t(PreDelay.size());
    float peak = 0.0f;
    for (uint32_t i = 0; i < frames; ++i)
    {
        PreDelay[PreDelayPos] = in[i];
        // Adding preSize first keeps the unsigned subtraction from wrapping. The input was stored
        // just before, so a length of zero reads back the current sample.
        const uint32_t readPos = (PreDelayPos + preSize - PreDelayLength) % preSize;
        const float x = PreDelay[readPos];
        PreDelayPos = (PreDelayPos + 1) % preSize;

        float sum = 0.0f;
        for (SDelay& c : Combs)
        {
            const float y = c.Buffer[c.Pos];
            // A one-pole low-pass inside the loop: high frequencies lose more on each pass and die
            // away sooner than low ones.
            c.Filter = y * (1.0f - damp) + c.Filter * damp;
            c.Buffer[c.Pos] = x + c.Filter * c.Feedback;
            c.Pos = (c.Pos + 1) % uint32_t(c.Buffer.size());
            sum += y;
        }
        for (SDelay& a : Allpasses)
        {
            const float b = a.Buffer[a.Pos];
            // The old value is read before the slot is overwritten, which makes the delay exactly
            // one buffer length.
            a.Buffer[a.Pos] = sum + b * a.Feedback;
            sum = b - sum;
            a.Pos = (a.Pos + 1) % uint32_t(a.Buffer.size());
        }
        const float v = sum * wet;
        out[2 * i] += v;
        out[2 * i + 1] += v;
        peak = std::max(peak, std::fabs(v) + std::fabs(in[i]));
    }
    // Below this the tail is inaudible: the mixer may stop running it.
    Silent = peak < 1e-6f;
}

} // namespace plat::audio
