#pragma once
#include <cstdint>
#include <string>

#include "game/data/Language.h"
#include "platform/os/UiLanguage.h"

class CInputManager;

// The oldest user copy of "config.ini" that is kept, as [General] Version / 1000.
constexpr float SETTINGS_MIN_USER_VERSION = 1.1f;

// What the settings step hands back to the game data.
struct SSettings
{
    int32_t LanguageIndex = 0;           // 0 to 6
    float DefaultSettingsVersion = 0.5f; // the data folder copy's Version / 1000
};

// The settings step of loading the game data: reads the default
// "config.ini" of the data folder, makes the user's copy from it when that
// is missing or older than 1.1 (with the language of the user interface),
// then takes the language and the input tuning from the user's copy into
// the input manager. dataFolder is the PATH_DATA text; userFolder the host
// folder of the user's files ("" when it could not be made).
SSettings LoadSettings(const char* dataFolder, const std::string& userFolder, CInputManager& input);

// The game's language index for a user-interface language: German 1,
// French 2, Spanish 3, Italian 4, Polish 5, anything else English (0).
int32_t LanguageFromUiLanguage(plat::os::LanguageId id);

// Writes [General] Language into the user's "config.ini"; false when the
// index is outside the table or the file cannot be written.
bool WriteSettingsLanguage(const std::string& userFolder, int32_t languageIndex);

// The user's "config.ini" in a user folder.
std::string GetUserSettingsPath(const std::string& userFolder);
