/*
 * Turns two "config.ini" files, the data folder's default and the user's own, into a language
 * index and input tuning. LoadSettings drives it: it reads the default's version, makes sure a
 * recent enough user copy exists, and loads that copy once. The language and the tuning are then
 * taken from that one loaded copy. Control values go straight into the input manager, while the
 * language and the default's version return in SSettings.
 */
#include "game/data/Settings.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/kernel/InputManager.h"
#include "platform/os/CodePage.h"
#include "platform/os/Ini.h"
#include "platform/os/Path.h"
#include "platform/os/UserFolder.h"

namespace
{

// An absent Version reads as 500, so 0.5, which is below the 1.1 minimum: a user file without one
// is replaced.
constexpr int SETTINGS_VERSION_ABSENT = 500;
constexpr int AXIS_MINIMUM = 100;
constexpr int FORCE_MINIMUM = 100;
constexpr int STEERING_MINIMUM = 500;
// Scales the file's whole numbers to a fraction: 16384 becomes 0.5.
constexpr float LINEARITY_UNIT = 1.0f / 32768.0f;

float ReadVersion(const std::string& path)
{
    return static_cast<float>(plat::os::ReadIniInt(path, "General", "Version", SETTINGS_VERSION_ABSENT)) /
           1000.0f;
}

bool FileExists(const std::string& path)
{
    std::FILE* file = plat::os::OpenFile(path, "rb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

// Appends to out, so the caller passes an empty vector. True means the file opened, even if it
// held no bytes.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out)
{
    std::FILE* file = plat::os::OpenFile(path, "rb");
    if (!file)
        return false;
    uint8_t block[256];
    size_t got;
    while ((got = std::fread(block, 1, sizeof(block), file)) > 0)
        out.insert(out.end(), block, block + got);
    std::fclose(file);
    return true;
}

// The user's copy starts as the default file (empty when that is missing)
// and takes the language of the user interface. False when the copy cannot
// be made.
bool RecreateUserFile(const std::string& defaultPath, const std::string& userFolder)
{
    std::vector<uint8_t> bytes;
    ReadFileBytes(defaultPath, bytes);
    if (!plat::os::SaveFileAtomically(GetUserSettingsPath(userFolder), bytes))
        return false;
    // Must follow the save, since it edits one key of the file just written. Its result is not
    // passed on: the copy counts as made even if the language stays as the default file had it.
    WriteSettingsLanguage(userFolder, LanguageFromUiLanguage(plat::os::GetUserUiLanguage()));
    return true;
}

// A key that is absent or 0 keeps the input manager's own default.
bool ReadTuning(const plat::os::IniFile& ini, const char* key, int minimum, int* out)
{
    // Only 0 means "not set". A negative or small value is raised to the minimum, so with a
    // minimum of 100 both -5 and 40 give 100. On false, out is left untouched.
    const int value = ini.GetInt("Input", key, 0);
    if (value == 0)
        return false;
    *out = std::max(value, minimum);
    return true;
}

void ApplyInputTuning(const plat::os::IniFile& ini, CInputManager& input)
{
    char key[32];
    int value;
    for (int axis = 0; axis < INPUT_AXIS_COUNT; ++axis)
    {
        std::snprintf(key, sizeof(key), "axis_%i", axis);
        if (ReadTuning(ini, key, AXIS_MINIMUM, &value))
            input.SetAxisDeadZone(axis, static_cast<float>(value));
        // The buffer is reused for the second key, so the dead zone's key must be used before
        // this.
        std::snprintf(key, sizeof(key), "linearity_axis_%i", axis);
        if (ReadTuning(ini, key, AXIS_MINIMUM, &value))
            input.SetAxisSmoothing(axis, static_cast<float>(value) * LINEARITY_UNIT);
    }
    if (ReadTuning(ini, "ff_max", FORCE_MINIMUM, &value))
        input.SetForceScale(static_cast<float>(value));
    if (ReadTuning(ini, "ff_steering", STEERING_MINIMUM, &value))
        input.SetSpringScale(static_cast<float>(value));
}

} // namespace

std::string GetUserSettingsPath(const std::string& userFolder)
{
    return userFolder + "/config.ini";
}

int32_t LanguageFromUiLanguage(plat::os::LanguageId id)
{
    // The low byte is the primary language and the rest the regional variant, so 0x0407 and 0x0807
    // both give 1.
    switch (id & 0xFF)
    {
    case 0x07:
        return 1;
    case 0x0C:
        return 2;
    case 0x0A:
        return 3;
    case 0x10:
        return 4;
    case 0x15:
        return 5;
    default:
        return 0;
    }
}

bool WriteSettingsLanguage(const std::string& userFolder, int32_t languageIndex)
{
    if (userFolder.empty() || languageIndex < 0 || languageIndex >= LANGUAGE_COUNT)
        return false;
    char text[16];
    std::snprintf(text, sizeof(text), "%i", languageIndex);
    return plat::os::WriteIniString(GetUserSettingsPath(userFolder), "General", "Language", text);
}

SSettings LoadSettings(const char* dataFolder, const std::string& userFolder, CInputManager& input)
{
    SSettings settings;
    const std::string defaultPath = std::string(dataFolder ? dataFolder : ".") + "\\config.ini";
    // Read even when there is no user folder, because the caller gets the default's version in any
    // case.
    settings.DefaultSettingsVersion = ReadVersion(defaultPath);

    plat::os::IniFile user;
    if (!userFolder.empty())
    {
        const std::string userPath = GetUserSettingsPath(userFolder);
        // An outdated file that could not be replaced is not read: the
        // settings stay at their defaults, the language English.
        if (FileExists(userPath) && ReadVersion(userPath) >= SETTINGS_MIN_USER_VERSION)
            user.Load(userPath);
        else if (RecreateUserFile(defaultPath, userFolder))
            user.Load(userPath);
    }

    // A hand-edited index outside the table would pick no text folder and
    // read past the language codes: such a file counts as English.
    const int language = user.GetInt("General", "Language", 0);
    settings.LanguageIndex = language >= 0 && language < LANGUAGE_COUNT ? language : 0;

    ApplyInputTuning(user, input);
    // Uses the checked index, not the raw one from the file.
    input.SetTextCodePage(plat::os::CodePageForLanguage(settings.LanguageIndex));
    return settings;
}
