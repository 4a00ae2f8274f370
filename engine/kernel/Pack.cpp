/*
 * Maintains a pack's directory tree and unpacks single ZIP entries from memory. AddPath resolves
 * folders through FindChild and AppendChild, and DeleteChildren frees what they allocated.
 * ReadPackEntry and LocateStoredData both pass the local header through ParseLocalHeader before
 * using any offset, then compare sizes with what the caller expects.
 */
#include "engine/kernel/Pack.h"

#include "engine/kernel/Inflate.h"

#include <cstring>

namespace VMRFILESYSTEM
{
namespace
{

constexpr uint32_t ZIP_LOCAL_SIGNATURE = 0x04034B50u; // "PK" 3 4
constexpr uint16_t ZIP_FLAG_DATA_DESCRIPTOR = 1u << 3;
constexpr uint16_t ZIP_METHOD_STORED = 0;
constexpr uint16_t ZIP_METHOD_DEFLATE = 8;

uint16_t ReadLE16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t ReadLE32(const uint8_t* p)
{
    // Each byte is widened first, because shifting a promoted int left by 24 could reach its sign
    // bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

char FoldCase(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool NameEquals(const char* nodeName, const char* name, size_t length)
{
    // name is a slice without a terminator, so length bounds it; the zero test stops at the end of
    // a shorter node name.
    for (size_t i = 0; i < length; ++i)
        if (nodeName[i] == 0 || FoldCase(nodeName[i]) != FoldCase(name[i]))
            return false;
    // Rejects longer node names: "data" must not match "data2".
    return nodeName[length] == 0;
}

struct SLocalHeader
{
    uint16_t Flags;
    uint16_t Method;
    uint32_t UncompressedSize;
    uint32_t DataStart; // from the start of the header
};

// The header's fields, once the signature and the name and extra lengths
// have been checked against the stored size.
bool ParseLocalHeader(const uint8_t* stored, uint32_t storedSize, SLocalHeader& out)
{
    if (!stored || storedSize < ZIP_LOCAL_HEADER_SIZE || ReadLE32(stored) != ZIP_LOCAL_SIGNATURE)
        return false;
    out.Flags = ReadLE16(stored + 6);
    out.Method = ReadLE16(stored + 8);
    out.UncompressedSize = ReadLE32(stored + 22);
    // At most 30 + 65535 + 65535, so the sum cannot overflow 32 bits.
    const uint32_t start = ZIP_LOCAL_HEADER_SIZE + ReadLE16(stored + 26) + ReadLE16(stored + 28);
    if (start > storedSize)
        return false;
    out.DataStart = start;
    return true;
}

} // namespace

SFileNode* SFileNode::FindChild(const char* name, size_t length, bool folder) const
{
    for (SFileNode* n = Child; n; n = n->Next)
        if (n->IsFolder == folder && NameEquals(n->Name, name, length))
            return n;
    return nullptr;
}

SFileNode* SFileNode::AppendChild(const char* name, size_t length, bool folder)
{
    // One byte is kept for the terminator, so 255 characters is the longest name.
    if (length >= PACK_NAME_SIZE)
        return nullptr;
    SFileNode* node = new SFileNode{};
    std::memcpy(node->Name, name, length);
    node->Name[length] = 0;
    node->Parent = this;
    node->IsFolder = folder;
    // Walking the links rather than the nodes handles an empty child list without a special case.
    SFileNode** link = &Child;
    while (*link)
        link = &(*link)->Next;
    *link = node;
    return node;
}

SFileNode* SFileNode::AddPath(const char* path, bool create)
{
    SFileNode* node = this;
    const char* p = path ? path : "";
    while (*p && node)
    {
        while (IsSeparator(*p))
            ++p;
        const char* end = p;
        while (*end && !IsSeparator(*end))
            ++end;
        const size_t length = size_t(end - p);
        // Leading, doubled and trailing separators give empty components, which are skipped:
        // "a//b/" resolves like "a/b". A null next ends the loop and is returned.
        if (length)
        {
            SFileNode* next = node->FindChild(p, length, true);
            if (!next && create)
                next = node->AppendChild(p, length, true);
            node = next;
        }
        p = end;
    }
    return node;
}

void DeleteChildren(SFileNode* node)
{
    // Siblings are walked in a loop; only the folder depth recurses.
    SFileNode* child = node->Child;
    while (child)
    {
        // Read before the delete, since child's memory is gone afterwards.
        SFileNode* next = child->Next;
        DeleteChildren(child);
        delete child;
        child = next;
    }
    node->Child = nullptr;
}

bool ReadPackEntry(const uint8_t* stored, uint32_t storedSize, uint8_t* destination, uint32_t destinationSize)
{
    SLocalHeader header;
    // A null destination is accepted only for an empty entry.
    if (!ParseLocalHeader(stored, storedSize, header) || (!destination && destinationSize))
        return false;
    const uint8_t* data = stored + header.DataStart;
    const uint32_t available = storedSize - header.DataStart;
    if (header.Method == ZIP_METHOD_STORED)
    {
        // The header's size is the count to copy; it must be there and fill the destination.
        if (header.UncompressedSize != destinationSize || header.UncompressedSize > available)
            return false;
        if (destinationSize)
            std::memcpy(destination, data, destinationSize);
        return true;
    }
    // With a data descriptor the real sizes follow the data instead of standing in the header, so
    // such deflated entries are refused.
    if (header.Method != ZIP_METHOD_DEFLATE || (header.Flags & ZIP_FLAG_DATA_DESCRIPTOR))
        return false;
    size_t written = 0;
    const EInflateResult result = Inflate(data, available, destination, destinationSize, &written);
    // A stream that ends cleanly but short still counts as failure.
    return result == EInflateResult::Ok && written == destinationSize;
}

bool LocateStoredData(const uint8_t* header, uint32_t storedSize, uint32_t unpackedSize, uint32_t* dataStart)
{
    // Only the fixed header is at hand: the name and extra must still fit.
    SLocalHeader h;
    if (!ParseLocalHeader(header, storedSize, h) || h.Method != ZIP_METHOD_STORED)
        return false;
    // Added in 64 bits: 30 + 0xFFFFFFFF would wrap to 29 in 32 bits and pass. dataStart is written
    // only on success.
    if (uint64_t(h.DataStart) + unpackedSize > storedSize)
        return false;
    *dataStart = h.DataStart;
    return true;
}

} // namespace VMRFILESYSTEM
