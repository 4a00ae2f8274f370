#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "game/data/ProfileManager.h"

// The text of the box that stops the start-up when the profile was written
// by a newer version; captioned "Savegame Error".
extern const char* const PROFILE_NEWER_VERSION_TEXT;

// "profile.dat" in the user folder and in the store's remote storage:
// saving writes both, loading prefers the remote copy. The game data owns
// one beside its profile manager and calls these under the same names.
class CProfileStorage
{
public:
    explicit CProfileStorage(CProfileManager& manager) : Manager(manager) {}

    // Start-up, before the window exists: the main block alone, so that its
    // windowed option can choose the window mode. No profile, or one that
    // cannot be read: the block is all zero. A profile of a newer version
    // stops the program with the "Savegame Error" box.
    void ReadProfileHeader();

    // The whole profile: read (a newer version stops the program, nothing
    // replaced), made new when there is none, when it cannot be read (then
    // a copy of it is kept first, see KeepUnreadableCopy) or when the reset
    // flag is set (which also resets the store's statistics and
    // achievements, and is cleared); then repaired against the catalogue,
    // the statistics requested and the profile saved back. Returns whether
    // that save succeeded; false without saving when a damaged profile could
    // not be kept aside.
    bool LoadProfile(bool& resetProfileFlag);

    // Writes the remote copy (when the store's cloud is on) and the local
    // file, each replacing the old one whole or not at all. The counts
    // written are the maps' sizes. False when either write failed.
    bool SaveProfile();

    // "<user folder>/profile.dat"; empty when the user folder cannot be made.
    static std::string GetLocalProfilePath();

    // Where a profile that cannot be read (or is cut short) is kept before
    // it is replaced: "profile.dat.unreadable" in the user folder, or the
    // first of ".unreadable.2" to ".unreadable.9" that is free (the last is
    // reused). The path written, empty on failure.
    static std::string KeepUnreadableCopy(const std::vector<uint8_t>& bytes);

private:
    struct SSource
    {
        bool found = false;
        bool cloud = false;
        std::vector<uint8_t> bytes;
    };
    static SSource ReadSource();
    [[noreturn]] static void StopForNewerVersion();

    void MakeNewProfile(bool& resetProfileFlag);
    void RepairProfile();

    CProfileManager& Manager;
};
