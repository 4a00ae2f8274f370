/*
 * Finds the box a view's camera stands in, expands that box's row of visibility bits and submits
 * the models of the boxes whose bits are set. SubmitVisibilityCell drives it: FindPvsCell looks
 * the camera up in the world's maps, DecodePvsRow fills one global buffer, and the bits are read
 * straight from there. That buffer holds one row at a time, so a decoded row lasts only until the
 * next successful decode.
 */
#include "engine/world/Visibility.h"

#include "engine/render/RenderView.h"
#include "engine/world/DrawLists.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/World.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace VELMOR
{
namespace
{
// A decode writes only as many bytes as it returns; what lies beyond is left from earlier rows, so
// readers must stop at the returned count.
uint8_t g_PvsRowBuffer[PVS_ROW_BUFFER_BYTES];

// Both ends count as inside, so a point on a face two boxes share is in both, and the lower box
// index wins in FindPvsCell.
bool Inside(float v, float low, float high)
{
    return v >= low && v <= high;
}

// The map a box belongs to; null for a box of no map (one the view kept
// from a map that has gone).
const SPvsMap* MapOfBox(const CWorld& world, const void* box)
{
    const auto* b = static_cast<const SPvsBox*>(box);
    // std::less orders pointers into different arrays too, where a plain < gives no dependable
    // answer.
    const std::less<const SPvsBox*> before;
    for (const SPvsMap* map : world.VisibilityMaps)
        if (b && map && map->Boxes && !before(b, map->Boxes) && before(b, map->Boxes + map->BoxCount))
            return map;
    return nullptr;
}
} // namespace

const uint8_t* GetPvsRowBuffer()
{
    return g_PvsRowBuffer;
}

int32_t DecodePvsRow(const SPvsRow& row)
{
    // An empty row may have null data: it decodes to 0 bytes, which is not a failure.
    if (!row.Data && row.Bytes)
        return -1;
    if (!row.Compressed)
    {
        if (row.Bytes > PVS_ROW_BUFFER_BYTES)
            return -1;
        if (row.Bytes)
            std::memcpy(g_PvsRowBuffer, row.Data, row.Bytes);
        return int32_t(row.Bytes);
    }
    // A first pass sizes the row, so a bad one leaves the buffer untouched.
    uint32_t out = 0;
    for (uint32_t i = 0; i < row.Bytes; ++i)
    {
        if (row.Data[i] != PVS_RUN_MARK)
        {
            ++out;
            continue;
        }
        // The mark takes the next byte as its count. For example 05 FF 03 FF FF sizes to 1 + 3 + 1
        // = 5 bytes and expands to 05 00 00 00 FF.
        if (++i >= row.Bytes)
            return -1; // a mark with no count
        // A count of 0xFF stands for one literal 0xFF byte, so a single pair gives at most 254
        // zeros.
        out += row.Data[i] == PVS_RUN_MARK ? 1 : row.Data[i];
    }
    if (out > PVS_ROW_BUFFER_BYTES)
        return -1;
    uint8_t* at = g_PvsRowBuffer;
    for (uint32_t i = 0; i < row.Bytes; ++i)
    {
        const uint8_t b = row.Data[i];
        if (b != PVS_RUN_MARK)
        {
            *at++ = b;
            continue;
        }
        // No bounds are tested in this pass: the first one proved that each mark has its count and
        // that the output fits.
        const uint8_t n = row.Data[++i];
        if (n == PVS_RUN_MARK)
            *at++ = PVS_RUN_MARK;
        else
            at = std::fill_n(at, n, uint8_t(0));
    }
    return int32_t(out);
}

SPvsBox* FindPvsCell(const SPvsMap* map, const float point[3])
{
    // Written as !(width > 0) so that a NaN width is refused as well.
    if (!map || !map->Boxes || !map->BucketFirst || !map->BucketCount || !(map->BucketWidth > 0.0f))
        return nullptr;
    // With origin -100, width 50 and x = 30, q is 2.6 and the bucket is 2.
    const double q = (double(point[0]) - map->OriginX) / map->BucketWidth;
    // Truncated toward zero, as a bucket number is: only q <= -1 is negative.
    if (!(q > -1.0) || q >= double(map->BucketCount))
        return nullptr;
    const auto bucket = uint32_t(q);
    const uint32_t first = map->BucketFirst[bucket];
    // A bucket's boxes run up to the next bucket's first box, or to the end of the array when this
    // is the last bucket or none follow. This needs the boxes stored in bucket order.
    uint32_t end = map->BoxCount;
    if (bucket + 1 < map->BucketCount && map->BucketFirst[bucket + 1] != PVS_NO_BOX)
        end = std::min<uint32_t>(map->BucketFirst[bucket + 1], map->BoxCount);
    for (uint32_t i = first; i < end; ++i)
    {
        SPvsBox& box = map->Boxes[i];
        if (Inside(point[0], box.Min[0], box.Max[0]) && Inside(point[2], box.Min[2], box.Max[2]) &&
            Inside(point[1], box.Min[1], box.Max[1]))
            return &box;
    }
    return nullptr;
}

void DestroySceneMap(SPvsMap* map)
{
    if (!map)
        return;
    for (uint32_t i = 0; map->Boxes && i < map->BoxCount; ++i)
    {
        SPvsBox& box = map->Boxes[i];
        for (SPvsItem* item = box.Items; item;)
        {
            // The link is read before its item is deleted. The model an item points to is not
            // freed here.
            SPvsItem* next = item->Next;
            delete item;
            item = next;
        }
        delete[] box.Row.Data;
    }
    delete[] map->Boxes;
    delete[] map->BucketFirst;
    delete map;
}

bool SubmitVisibilityCell(CRenderView& view, CWorld& world, uint32_t mask, uint32_t mode)
{
    const float* camera = &view.CameraToWorld.m[12];
    SPvsBox* cell = nullptr;
    // The first map with a box around the camera wins; later maps are not searched.
    for (const SPvsMap* map : world.VisibilityMaps)
        if (!cell)
            cell = FindPvsCell(map, camera);
    const SPvsMap* map = cell ? MapOfBox(world, cell) : nullptr;
    // The remembered cell is used only if its address lies within a current map's boxes, and this
    // is settled before the cell is read.
    if (!cell && (map = MapOfBox(world, view.LastVisibilityCell)))
        cell = static_cast<SPvsBox*>(view.LastVisibilityCell);
    if (!map)
        return false;
    view.LastVisibilityCell = cell;
    const int32_t bytes = DecodePvsRow(cell->Row);
    if (bytes < 0)
        return false;
    const auto context = reinterpret_cast<uintptr_t>(world.Library);
    const float factor = (mode & ROOT_MODE_LARGE_SPHERES) ? LARGE_SPHERE_FACTOR : 1.0f;
    SModel* occluders[PVS_OCCLUDER_CAPACITY];
    uint32_t occluderDepths[PVS_OCCLUDER_CAPACITY];
    uint32_t occluderCount = 0;
    // Boxes past the row's last bit count as unseen: a row of 3 bytes covers 24 boxes, even in a
    // map of 30.
    const uint32_t boxes = std::min<uint32_t>(map->BoxCount, uint32_t(bytes) * 8);
    for (uint32_t b = 0; b < boxes; ++b)
    {
        // Box 13, for instance, is bit 5 of byte 1.
        if (!(g_PvsRowBuffer[b >> 3] & (1u << (b & 7))))
            continue;
        for (const SPvsItem* item = map->Boxes[b].Items; item; item = item->Next)
        {
            SModel* model = item->Model;
            if (!model || (model->Word0 & MODEL_WORD0_HIDDEN) || GetModelKind(model) == MODEL_KIND_SPECIAL)
                continue;
            SModelNode* root = GetModelRoot(model);
            if (root && !(root->Flags & NODE_EVALUATED))
                UpdateNodeTransforms(model, root, nullptr, nullptr, 0, nullptr);
            float z = 0.0f;
            if (!IsModelInView(view, model, factor, z) || !PassesDrawMask(mask, model))
                continue;
            const uint32_t depth = ViewDepth(z);
            // Near occluders are held back until the other models are submitted. Once 64 are
            // waiting, further ones fall through and are submitted in box order.
            if (view.Camera.Occluder && (model->Flags & MODEL_OCCLUDER) &&
                std::fabs(z) < view.Camera.OccluderDistance && occluderCount < PVS_OCCLUDER_CAPACITY)
            {
                occluders[occluderCount] = model;
                occluderDepths[occluderCount++] = depth;
                continue;
            }
            view.CurrentDepth = depth;
            SubmitModel(view, model, context);
        }
    }
    for (uint32_t i = 0; i < occluderCount; ++i)
    {
        // Each held model gets its own saved depth back, since the models submitted meanwhile have
        // overwritten CurrentDepth.
        view.CurrentDepth = occluderDepths[i];
        SubmitModel(view, occluders[i], context);
    }
    return true;
}

} // namespace VELMOR
