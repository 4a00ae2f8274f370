#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat::os
{

enum MessageBoxFlags : uint32_t
{
    MB_ICON_NONE = 0,
    MB_ICON_INFO = 1,
    MB_ICON_WARNING = 2,
    MB_ICON_ERROR = 3,
};

struct SMessageBoxRecord
{
    std::string Caption;
    std::string Text;
    uint32_t Flags = 0;
};

enum class MessageBoxMode
{
    Auto,   // a real box when a display exists, else recorded and printed
    Record, // never blocks: recorded and printed to stderr
};

// Shows a modal box with an OK button. With no display (or in Record mode)
// the box is printed to stderr and recorded instead, so nothing ever blocks
// a headless run. Thread-safe.
void ShowMessageBox(const char* caption, const char* text, uint32_t flags = MB_ICON_NONE);

void SetMessageBoxMode(MessageBoxMode mode);
// Hands over and forgets the boxes recorded so far.
std::vector<SMessageBoxRecord> TakeRecordedMessageBoxes();
// True when a real display is there to show boxes on.
bool HasDisplay();

} // namespace plat::os
