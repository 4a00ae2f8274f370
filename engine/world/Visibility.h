#pragma once
#include <cstdint>

namespace VELMOR
{

class CRenderView;
class CWorld;
struct SModel;

constexpr uint32_t PVS_ROW_BUFFER_BYTES = 8192; // bits for every box a u16 index can name
constexpr uint8_t PVS_RUN_MARK = 0xFF;
constexpr uint16_t PVS_NO_BOX = 0xFFFF;
constexpr uint32_t PVS_OCCLUDER_CAPACITY = 64;

// An object of a box's item list.
struct SPvsItem
{
    SPvsItem* Next;
    SModel* Model;
};

// A row of visibility bits, one per box of the map (bit b of byte b / 8 for
// box b), stored as it is or run-length encoded.
struct SPvsRow
{
    const uint8_t* Data; // owned by the map
    uint32_t Bytes;
    uint32_t Compressed; // 1: 0xFF n stands for n zero bytes
};

// A box of the map: its bounds, its objects and the row of boxes seen from it.
struct SPvsBox
{
    float Min[3];
    float MinW;
    float Max[3];
    float MaxW;
    SPvsItem* Items; // owned by the map
    SPvsRow Row;
};

// One of the world's two visibility maps: boxes grouped in x buckets.
struct SPvsMap
{
    SPvsBox* Boxes;        // BoxCount, new[]
    uint16_t* BucketFirst; // BucketCount first-box indices, new[]; PVS_NO_BOX for none after
    float OriginX;
    uint32_t BoxCount;
    uint32_t BucketCount;
    float BucketWidth;
};

// The global row buffer that DecodePvsRow fills.
const uint8_t* GetPvsRowBuffer();
// Expands the row into the global row buffer and returns its byte count;
// -1 (the buffer left as it is) when the row would pass the buffer or ends
// in a 0xFF with no count after it.
int32_t DecodePvsRow(const SPvsRow& row);
// The first box of the point's bucket holding the point (x, then z, then y
// range), or null: left of the origin, past the buckets, a bucket width
// that is not positive, or box indices past the count.
SPvsBox* FindPvsCell(const SPvsMap* map, const float point[3]);
// Frees the map: its boxes with their item lists and rows, and its tables.
void DestroySceneMap(SPvsMap* map);

// The visibility-cell step of a view's build: the camera's cell (or the one
// the view used last), the objects of the boxes its row sees through the
// sphere test (x 6 under mode bit 9), nearer occluders after the rest.
// False when no cell could be used.
bool SubmitVisibilityCell(CRenderView& view, CWorld& world, uint32_t mask, uint32_t mode);

} // namespace VELMOR
