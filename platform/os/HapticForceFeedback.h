#pragma once
#include <ois/OISForceFeedback.h>

#include <memory>

#include "platform/os/Haptics.h"

namespace plat::os
{

// The OIS force-feedback interface of our joysticks, over a haptic backend.
// Only constant forces and springs are offered.
class HapticForceFeedback : public OIS::ForceFeedback
{
public:
    explicit HapticForceFeedback(std::unique_ptr<IHapticBackend> backend);
    ~HapticForceFeedback() override = default;

    void setMasterGain(float level) override;
    void setAutoCenterMode(bool on) override;
    // Creates and starts the effect, or updates it when it is on the device.
    void upload(const OIS::Effect* effect) override;
    void modify(const OIS::Effect* effect) override;
    void remove(const OIS::Effect* effect) override;
    short getFFAxesNumber() override { return 1; }
    unsigned short getFFMemoryLoad() override { return 0; }

    IHapticBackend& Backend() { return *Haptic; }

    // The backend's record of an OIS effect; false for kinds we do not offer.
    static bool Translate(const OIS::Effect& effect, SHapticEffect& out);

private:
    std::unique_ptr<IHapticBackend> Haptic;
};

} // namespace plat::os
