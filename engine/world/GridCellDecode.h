#pragma once
// The cell cache's libjpeg decompressor, kept across frames.
namespace VELMOR
{

class CGridCellCache;
struct SGridJpeg;

SGridJpeg* MakeGridJpeg();
void FreeGridJpeg(SGridJpeg* jpeg);
// Destroys the decompressor's open stream, if any, and clears the
// decoder-open flag.
void AbortGridJpeg(CGridCellCache* cache);

} // namespace VELMOR
