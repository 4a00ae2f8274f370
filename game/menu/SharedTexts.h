#pragma once
#include "game/data/StringTable.h"

#include <cstddef>

// Text records shared by the room pages, the career pages and the event
// descriptor lines, which are never shown at the same time. Every record
// starts with no text and line spacing 1.0; a page sets the font, alignment,
// scale and text of the entries it uses.
constexpr int SHARED_TEXT_COUNT = 64;
constexpr size_t SHARED_TEXT_SIZE = 128;

// g_RoomMemberTexts[i] goes with the buffer g_TextLineBuffers[i] when a page
// gives it one.
extern SStringEntry g_RoomMemberTexts[SHARED_TEXT_COUNT];
extern char g_TextLineBuffers[SHARED_TEXT_COUNT][SHARED_TEXT_SIZE];
// Each of these has a buffer of its own (SetRoomInfoText).
extern SStringEntry g_RoomInfoTexts[SHARED_TEXT_COUNT];

// Points g_RoomInfoTexts[index] at its own buffer and copies the text into
// it as text, cut to 127 characters; null copies an empty text. An index
// outside 0..63 does nothing. Returns the record (null for a bad index).
SStringEntry* SetRoomInfoText(int index, const char* text);
