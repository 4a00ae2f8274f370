#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace VMRFILESYSTEM
{

// Index file: 112-byte records, little-endian words.
constexpr uint32_t PACK_INDEX_RECORD_SIZE = 112;
constexpr uint32_t PACK_INDEX_PATH_OFFSET = 12;
constexpr uint32_t PACK_INDEX_PATH_SIZE = 100;
constexpr uint32_t PACK_ENTRY_COMPRESSED = 0x80000000u;
constexpr uint32_t PACK_ENTRY_SIZE_MASK = 0x7FFFFFFFu;
constexpr uint32_t PACK_NAME_SIZE = 256;
// The standard ZIP local file header that starts every entry in the archive.
constexpr uint32_t ZIP_LOCAL_HEADER_SIZE = 30;

// A node of a pack's directory tree: a folder or a file of the archive.
struct SFileNode
{
    char Name[PACK_NAME_SIZE]; // compared without regard to case
    uint32_t Offset;           // files: where the entry's local header starts in the archive
    SFileNode* Next;           // next sibling
    SFileNode* Child;          // first child
    SFileNode* Parent;
    uint32_t FlagsAndSize; // files: bit 31 compressed, bits 0 to 30 unpacked size
    uint32_t StoredSize;   // files: bytes in the archive, local header included
    bool IsFolder;

    // Walks a '\'-separated folder path below this node, component by
    // component and without regard to case. In create mode missing folders
    // are made; otherwise a missing one gives null. An empty path is this node.
    SFileNode* AddPath(const char* path, bool create);
    // The first child of the given kind whose name matches.
    SFileNode* FindChild(const char* name, size_t length, bool folder) const;
    // Appends a new child at the end of the children; null when the name is too long.
    SFileNode* AppendChild(const char* name, size_t length, bool folder);

    bool IsCompressed() const { return (FlagsAndSize & PACK_ENTRY_COMPRESSED) != 0; }
    uint32_t GetUnpackedSize() const { return FlagsAndSize & PACK_ENTRY_SIZE_MASK; }
};

// Frees every node below the given one (not the node itself).
void DeleteChildren(SFileNode* node);

// One mounted pack.
struct SPack
{
    char Path[PACK_NAME_SIZE];
    uint32_t Value;       // given at mounting; no lookup uses it
    uint32_t IndexSize;   // bytes of the index file
    std::FILE* Archive;   // null when the index or the archive could not be opened
    SFileNode Root;       // named "root"
    uint64_t ArchiveSize; // bounds every entry read from the archive
};

// Unpacks one archive entry (local header and its stored or DEFLATE data)
// into a destination of the entry's unpacked size. True only when the
// entry was well formed and filled the destination exactly.
bool ReadPackEntry(const uint8_t* stored, uint32_t storedSize, uint8_t* destination,
                   uint32_t destinationSize);

// For an entry kept in the archive uncompressed: checks its local header
// (the first 30 stored bytes) and gives where its data starts, counted from
// the header. False unless it is a method 0 entry whose data of the given
// size lies within the stored size.
bool LocateStoredData(const uint8_t* header, uint32_t storedSize, uint32_t unpackedSize, uint32_t* dataStart);

} // namespace VMRFILESYSTEM
