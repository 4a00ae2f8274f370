#pragma once
#include <cstdint>

namespace VELMOR
{

struct SKeyCurve;
struct SModel;
struct SModelNode;

constexpr uint32_t ANIM_LAYER_DISABLED = 0x800;
constexpr uint32_t ANIM_LAYER_FROM_SAVED =
    0x1000; // unanimated channels from the values before the first layer
constexpr uint32_t ANIM_BLEND_ADDITIVE = 3;
constexpr uint32_t ANIM_TRACK_CHANNEL_SHIFT = 16;
constexpr uint32_t ANIM_TRACK_CHANNEL_MASK = 0xF;

struct SAnimDescriptor
{
    float Speed = 1.0f;
    uint32_t Flags = 0; // ANIM_LAYER_*
};

// A value the animation drives outside the nodes; its key orders it among
// the bindings.
struct SAnimParameter
{
    uint32_t Key = 0;
    float Value = 0.0f;
};

// One track of a layer: a node channel (the track header's bits 16-19: 0-2
// scale, 4-6 angles, 8-10 translation) or a parameter.
struct SAnimBinding
{
    SModelNode* Node = nullptr;
    SAnimParameter* Parameter = nullptr; // set for a parameter target
    const SKeyCurve* Track = nullptr;
};

// A layer of a skinned model, owned by the model (made with new, its
// bindings with new[]). Bindings are ordered by target key: the node's name
// hash or the parameter's key.
struct SAnimLayer
{
    float Weight = 1.0f;
    float Time = 0.0f;
    uint32_t BlendMode = 0;
    uint16_t BindingCount = 0;
    const SAnimDescriptor* Descriptor = nullptr;
    SAnimBinding* Bindings = nullptr;
};

void FreeAnimLayer(SAnimLayer* layer);
// Evaluates the model's active layers into their targets' channels.
void UpdateAnimationLayers(SModel* model);

} // namespace VELMOR
