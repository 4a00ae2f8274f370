#pragma once
#include "engine/kernel/Entity.h"

namespace VELMOR
{

// The entity that visibility-file reads report to: it closes the file of a
// completed read. One exists for the whole run (g_PvsLoader).
class CPvsLoader final : public VMRKERNEL::CEntity
{
public:
    CPvsLoader() : CEntity("CPvsLoader") {}
    bool OnMessage(VMRKERNEL::SEntityMessage* message) override;
    const char* GetClassName() override;
};

extern CPvsLoader g_PvsLoader;

} // namespace VELMOR
