#pragma once

namespace VMRKERNEL
{

// What the frame loop needs of the input manager: one capture per frame and
// the clearing of the actions' pressed and released flags after each fixed
// step. The input manager connects itself when it is created; tests connect
// a fake.
class IKernelInput
{
public:
    virtual ~IKernelInput() = default;
    virtual void CaptureInput() = 0;
    virtual void ClearStepFlags() = 0;
};

// Null until an input manager (or a fake) is connected.
void SetKernelInput(IKernelInput* input);
IKernelInput* GetKernelInput();

} // namespace VMRKERNEL
