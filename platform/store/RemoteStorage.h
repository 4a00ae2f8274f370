#pragma once
#include <cstdint>

namespace plat::store
{

using WriteStreamHandle = uint64_t; // 0 = none

// Files kept for the user under "Zorvane/LocalStore/Remote". Names are plain
// file names: no folder part, no "..", nothing absolute.
bool IsCloudEnabledForApp();
bool FileExists(const char* name);
int32_t GetFileSize(const char* name); // 0 when missing
// Reads up to size bytes from the start; the number read, 0 on failure.
int32_t FileRead(const char* name, void* data, int32_t size);
// A write stream collects chunks and replaces the file atomically on Close;
// Cancel (or a failed close) leaves the old file.
WriteStreamHandle FileWriteStreamOpen(const char* name);
bool FileWriteStreamWriteChunk(WriteStreamHandle stream, const void* data, int32_t size);
bool FileWriteStreamClose(WriteStreamHandle stream);
bool FileWriteStreamCancel(WriteStreamHandle stream);

} // namespace plat::store
