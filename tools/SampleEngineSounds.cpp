/*
 * Synthesises a looped engine note per sample car and packs it into a bank with a matching event
 * project. BuildSampleEngineSounds walks the list from SampleEngines, takes the PCM from
 * SynthesiseEngine, hands it to WriteFsb4 and then writes an event that refers to the bank by file
 * name. Results are appended to files, and no state is kept between calls.
 */
#include "tools/SampleEngineSounds.h"

#include "tools/EventFileWriter.h"
#include "tools/FsbWriter.h"

#include <cctype>
#include <cmath>

namespace zvtools
{

std::vector<SSampleEngine> SampleEngines()
{
    return {{"Sparrow", 88, 0.05f},
            {"Kestrel", 80, 0.1f},
            {"Falcon", 72, 0.12f},
            {"Condor", 60, 0.2f},
            {"Raptor", 64, 0.15f}};
}

std::vector<int16_t> SynthesiseEngine(const SSampleEngine& engine)
{
    // Harmonics of the firing note, falling off, with the half order that
    // gives an engine its beat; every term has a whole number of periods in
    // the sample, so the end meets the start.
    static constexpr float HARMONICS[] = {1.0f, 0.6f, 0.45f, 0.3f, 0.2f, 0.12f};
    std::vector<int16_t> pcm(SAMPLE_ENGINE_FRAMES);
    const double twoPi = 6.283185307179586;
    const double f = double(engine.FiringHz);
    for (uint32_t i = 0; i < SAMPLE_ENGINE_FRAMES; ++i)
    {
        const double t = double(i) / SAMPLE_ENGINE_RATE;
        // The Condor's 60 Hz gives a half order of 30 Hz, 15 periods in the 0.5 s sample; a
        // fraction of a period left over would click at the loop.
        double v = engine.Roughness * std::sin(twoPi * f * 0.5 * t);
        for (size_t h = 0; h < sizeof(HARMONICS) / sizeof(HARMONICS[0]); ++h)
            v += HARMONICS[h] * std::sin(twoPi * f * double(h + 1) * t + 0.7 * double(h));
        // Nothing clamps here, so the peak has to fit 16 bits: the harmonics add up to at most
        // 2.67, the Condor's roughness makes it 2.87, and 2.87 * 8000 is 22960.
        pcm[i] = int16_t(std::lround(v * 8000.0));
    }
    return pcm;
}

bool BuildSampleEngineSounds(std::vector<SContentFile>& files, std::string& /*error*/)
{
    for (const SSampleEngine& engine : SampleEngines())
    {
        FsbSample sample;
        sample.Name = engine.Car;
        sample.Format = FsbFormat::Pcm16;
        sample.Frequency = SAMPLE_ENGINE_RATE;
        sample.Pcm = SynthesiseEngine(engine);
        sample.Loop = true;
        files.push_back({"Sound/Engines/" + engine.Car + ".fsb", WriteFsb4({sample})});

        EventDef event;
        event.Group = "engines";
        event.Name = engine.Car;
        for (char& c : event.Name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        // Keeps the car's capitals, as the bank pushed above does; the event's name alone is
        // lowered.
        event.BankFile = engine.Car + ".fsb";
        event.SubSound = 0;
        event.MinDistance = 5.0f;
        event.MaxDistance = 300.0f;
        event.Volume = 1.0f;
        event.Parameters = {{0.0f, SAMPLE_ENGINE_RPM_MAX, 0.5f, 4.0f, 1.0f, 1.0f},
                            {0.0f, 1.0f, 1.0f, 1.0f, 0.45f, 1.0f}};
        files.push_back({"Sound/Engines/" + engine.Car + ".zev", WriteEventFile({event})});
    }
    return true;
}

} // namespace zvtools
