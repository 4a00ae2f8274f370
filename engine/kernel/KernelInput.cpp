/*
 * Stores the connected input interface pointer, null at first, and never deletes it.
 */
#include "engine/kernel/KernelInput.h"

namespace VMRKERNEL
{
namespace
{
IKernelInput* s_Input = nullptr;
}

void SetKernelInput(IKernelInput* input)
{
    s_Input = input;
}

IKernelInput* GetKernelInput()
{
    return s_Input;
}

} // namespace VMRKERNEL
