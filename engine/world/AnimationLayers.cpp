/*
 * Blends a skinned model's animation layers into its nodes and animated parameters.
 * UpdateAnimationLayers walks the layers' binding lists together, taking the smallest target key
 * that an active layer still points at, so each list has to be sorted by key. Layers holding that
 * key are applied in slot order, and a later layer blends over the result of the earlier ones. A
 * node's channels are gathered in a local array and written back once, while parameters are
 * changed in place.
 */
#include "engine/world/AnimationLayers.h"

#include "engine/kernel/Quaternion.h"
#include "engine/world/GeometryHelpers.h"
#include "engine/world/ModelRecords.h"

#include <cstring>
#include <initializer_list>

namespace VELMOR
{
namespace
{
constexpr uint32_t LAYER_SLOTS = 8;
constexpr uint32_t CHANNELS = 11; // 3 and 7 are not channels
constexpr uint32_t MODEL_WORD0_PARAMETERS_CHANGED = 0x1000;
constexpr uint32_t MODEL_WORD0_PARAMETERS_APPLIED = 0x2000;

bool IsChannel(uint32_t c)
{
    return c < CHANNELS && c != 3 && c != 7;
}

// The parameter is tested first here and in UpdateAnimationLayers, so a binding with both pointers
// set is sorted and applied as a parameter.
uint32_t BindingKey(const SAnimBinding& b)
{
    return b.Parameter ? b.Parameter->Key : b.Node ? b.Node->NameHash : 0;
}

uint32_t TrackChannel(const SKeyCurve* track)
{
    return (track->Header >> ANIM_TRACK_CHANNEL_SHIFT) & ANIM_TRACK_CHANNEL_MASK;
}

struct SLayerCursor
{
    SAnimLayer* Layer;
    uint32_t Index; // the next binding
};

bool Active(const SLayerCursor& c)
{
    return c.Index < c.Layer->BindingCount &&
           !(c.Layer->Descriptor && (c.Layer->Descriptor->Flags & ANIM_LAYER_DISABLED));
}

// Weight 0.25 takes 2 towards 6 as 2 x 0.75 + 6 x 0.25 = 3.
float Mix(float old, float value, float weight)
{
    return old * (1.0f - weight) + value * weight;
}

// One layer's bindings of the current target (from index to end) on the node's channels.
void ApplyNodeLayer(const SAnimLayer& layer, uint32_t begin, uint32_t end, float* channels,
                    const float* saved, bool noTranslation)
{
    const SKeyCurve* tracks[CHANNELS] = {};
    // When two bindings of the run name the same channel, the later one wins.
    for (uint32_t i = begin; i < end; ++i)
        if (const SKeyCurve* t = layer.Bindings[i].Track; t && IsChannel(TrackChannel(t)))
            tracks[TrackChannel(t)] = t;
    const bool fromSaved = layer.Descriptor && (layer.Descriptor->Flags & ANIM_LAYER_FROM_SAVED);
    float values[CHANNELS];
    for (uint32_t c = 0; c < CHANNELS; ++c)
    {
        // A channel without a track joins the blend with its value from before the first layer if
        // the flag asks for it, else with its current one.
        values[c] = tracks[c] ? SampleKeyCurve(*tracks[c], layer.Time) : fromSaved ? saved[c] : channels[c];
        if (noTranslation && c >= 8)
            values[c] = 0.0f;
    }
    const float w = layer.Weight;
    if (layer.BlendMode == ANIM_BLEND_ADDITIVE)
    {
        // Adds the track's change since time 0: a scale track going from 5 to 7, at weight 0.5,
        // adds 1. Channels without a track stay untouched.
        for (uint32_t c = 0; c < CHANNELS; ++c)
            if (tracks[c] && IsChannel(c))
                channels[c] += w * (values[c] - SampleKeyCurve(*tracks[c], 0.0f));
        return;
    }
    if (w >= 1.0f)
    {
        for (uint32_t c = 0; c < CHANNELS; ++c)
            if (IsChannel(c))
                channels[c] = values[c];
        return;
    }
    for (uint32_t c : {0u, 1u, 2u, 8u, 9u, 10u})
        channels[c] = Mix(channels[c], values[c], w);
    // Angles mix as rotations.
    SQuat from, to, mixed;
    MakeQuaternionFromEuler(from, channels[4], channels[5], channels[6]);
    MakeQuaternionFromEuler(to, values[4], values[5], values[6]);
    SlerpQuaternions(to, from, mixed, w);
    SVec3 angles;
    GetEulerFromQuaternion(mixed, angles);
    channels[4] = angles.x, channels[5] = angles.y, channels[6] = angles.z;
}

void ApplyParameterLayer(SModel* model, const SAnimLayer& layer, uint32_t begin, uint32_t end)
{
    // Speed scales the time for parameters, whereas ApplyNodeLayer samples at the plain layer
    // time: time 2 at speed 1.5 samples at 3.
    const float speed = layer.Descriptor ? layer.Descriptor->Speed : 1.0f;
    for (uint32_t i = begin; i < end; ++i)
    {
        const SAnimBinding& b = layer.Bindings[i];
        if (!b.Parameter || !b.Track)
            continue;
        const float value = SampleKeyCurve(*b.Track, layer.Time * speed);
        b.Parameter->Value = layer.Weight < 1.0f ? Mix(b.Parameter->Value, value, layer.Weight) : value;
        model->Word0 = (model->Word0 | MODEL_WORD0_PARAMETERS_CHANGED) & ~MODEL_WORD0_PARAMETERS_APPLIED;
    }
}

// The end of the run of bindings sharing the cursor's key.
uint32_t RunEnd(const SLayerCursor& c, uint32_t key)
{
    uint32_t end = c.Index;
    while (end < c.Layer->BindingCount && BindingKey(c.Layer->Bindings[end]) == key)
        ++end;
    return end;
}
} // namespace

void FreeAnimLayer(SAnimLayer* layer)
{
    if (!layer)
        return;
    delete[] layer->Bindings;
    delete layer;
}

void UpdateAnimationLayers(SModel* model)
{
    SSkinRecord* skin = model ? GetModelSkin(model) : nullptr;
    const uint32_t active = skin ? (skin->Flags >> SKIN_LAYER_SHIFT) & SKIN_LAYER_MASK : 0;
    if (!active)
        return;
    SModelSide* side = GetModelSide(model);
    SLayerCursor cursors[LAYER_SLOTS];
    uint32_t count = 0;
    // Empty slots and layers without bindings are left out here, so the code below can follow a
    // cursor's pointers unchecked.
    for (uint32_t i = 0; i < LAYER_SLOTS && i < active; ++i)
        if (auto* layer = static_cast<SAnimLayer*>(side->AnimLayers[i]); layer && layer->Bindings)
            cursors[count++] = {layer, 0};
    for (;;)
    {
        bool any = false;
        uint32_t key = 0;
        for (uint32_t i = 0; i < count; ++i)
            if (Active(cursors[i]))
            {
                const uint32_t k = BindingKey(cursors[i].Layer->Bindings[cursors[i].Index]);
                // The flag, not the key, tells whether a key was found yet, because 0 is a key
                // that BindingKey can return.
                key = any && key < k ? key : k;
                any = true;
            }
        if (!any)
            return;
        SModelNode* node = nullptr;
        float channels[CHANNELS] = {}, saved[CHANNELS] = {};
        for (uint32_t i = 0; i < count; ++i)
        {
            SLayerCursor& c = cursors[i];
            if (!Active(c) || BindingKey(c.Layer->Bindings[c.Index]) != key)
                continue;
            // The run holds at least the binding at the cursor, so the index grows on each visit
            // and the outer loop ends.
            const uint32_t end = RunEnd(c, key);
            const SAnimBinding& first = c.Layer->Bindings[c.Index];
            if (first.Parameter)
                ApplyParameterLayer(model, *c.Layer, c.Index, end);
            else if (first.Node)
            {
                if (!node)
                {
                    // Read once per target: channels carries the result from layer to layer, while
                    // saved keeps the starting values for ANIM_LAYER_FROM_SAVED.
                    node = first.Node;
                    std::memcpy(channels, node->Transform + NODE_SCALE, sizeof channels);
                    std::memcpy(saved, channels, sizeof saved);
                }
                const SNodeLinks* links = GetNodeLinks(model, node);
                ApplyNodeLayer(*c.Layer, c.Index, end, channels, saved,
                               links && (links->Word0 & LINKS_NO_LAYER_TRANSLATION));
            }
            c.Index = end;
        }
        if (node)
            for (uint32_t ch = 0; ch < CHANNELS; ++ch)
                if (IsChannel(ch))
                    node->Transform[NODE_SCALE + ch] = channels[ch];
    }
}

} // namespace VELMOR
