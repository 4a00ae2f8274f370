/*
 * Keeps the four interface pointers through which the kernel reaches its subsystems, shared by the
 * whole process. A setter stores its pointer without taking ownership, so a subsystem must pass
 * null before it is destroyed.
 */
#include "engine/kernel/KernelSeams.h"

namespace VMRKERNEL
{
namespace
{
IKernelRender* s_Render = nullptr;
IKernel2D* s_2D = nullptr;
IKernelWorld* s_World = nullptr;
IKernelCamera* s_Camera = nullptr;
} // namespace

void SetKernelRender(IKernelRender* render)
{
    s_Render = render;
}

IKernelRender* GetKernelRender()
{
    return s_Render;
}

void SetKernel2D(IKernel2D* layer)
{
    s_2D = layer;
}

IKernel2D* GetKernel2D()
{
    return s_2D;
}

void SetKernelWorld(IKernelWorld* world)
{
    s_World = world;
}

IKernelWorld* GetKernelWorld()
{
    return s_World;
}

void SetKernelCamera(IKernelCamera* camera)
{
    s_Camera = camera;
}

IKernelCamera* GetKernelCamera()
{
    return s_Camera;
}

} // namespace VMRKERNEL
