/*
 * Keeps the text records and character buffers shared by several pages. A static object puts both
 * record arrays into their empty state, and SetRoomInfoText later ties a room-info record to the
 * private buffer of the same index.
 */
#include "game/menu/SharedTexts.h"

#include <cstring>

SStringEntry g_RoomMemberTexts[SHARED_TEXT_COUNT];
char g_TextLineBuffers[SHARED_TEXT_COUNT][SHARED_TEXT_SIZE];
SStringEntry g_RoomInfoTexts[SHARED_TEXT_COUNT];

namespace
{

char s_RoomInfoBuffers[SHARED_TEXT_COUNT][SHARED_TEXT_SIZE];

struct SSharedTextsInit
{
    SSharedTextsInit()
    {
        for (int i = 0; i < SHARED_TEXT_COUNT; ++i)
        {
            g_RoomMemberTexts[i] = SStringEntry{nullptr, nullptr, 0, 0.0f, 1.0f};
            g_RoomInfoTexts[i] = SStringEntry{nullptr, nullptr, 0, 0.0f, 1.0f};
        }
    }
};
const SSharedTextsInit g_SharedTextsInit;

} // namespace

SStringEntry* SetRoomInfoText(int index, const char* text)
{
    if (index < 0 || index >= SHARED_TEXT_COUNT)
        return nullptr;
    char* buffer = s_RoomInfoBuffers[index];
    // Leaves a byte for the terminator: 200 characters give length 127, and the zero lands on
    // buffer[127].
    const size_t length = text ? strnlen(text, SHARED_TEXT_SIZE - 1) : 0;
    std::memcpy(buffer, text ? text : "", length);
    buffer[length] = 0;
    g_RoomInfoTexts[index].Text = buffer;
    return &g_RoomInfoTexts[index];
}
