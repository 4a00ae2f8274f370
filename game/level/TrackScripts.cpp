/*
 * Runs the track scripts and copies what they leave in their globals into the level. The scripts
 * call the registered functions, which add object types, crowd atlases and traffic sources to the
 * race's level while the script runs. For the track's own script ReadGlobals then takes the
 * presentation values, most of them written as a default first and overridden where the script has
 * the key. Registration has to come before a script that calls these functions.
 */
#include "game/level/TrackScripts.h"

#include "engine/kernel/Entity.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/Script.h"
#include "engine/kernel/SoundManager.h"
#include "game/data/GameData.h"
#include "game/data/Language.h"
#include "game/level/Level.h"
#include "game/level/TrackFile.h"
#include "game/level/TrackObjectType.h"
#include "game/level/Traffic.h"
#include "platform/os/Path.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr const char* DEFAULT_CITY_NAME = "Undefined";
constexpr const char* DEFAULT_CITY_ICON = "01_Berlin.dds";
constexpr const char* DYNAMIC_CROWD_MARK = "z_";

// Only the dynamic crowd's own sheets stay; the scan starts over after each
// removal, as the map closes up behind it.
void KeepDynamicCrowdAtlases(CLevel& level)
{
    // The index moves on past a kept sheet alone, so the loop ends when every sheet left carries
    // the mark.
    for (uint32_t i = 0; i < level.CrowdAtlases.GetCount();)
    {
        SCrowdAtlas* atlas = level.CrowdAtlases.ValueAtAs<SCrowdAtlas>(i);
        if (std::strstr(atlas->FileName, DYNAMIC_CROWD_MARK))
        {
            ++i;
            continue;
        }
        // The map entry goes before the atlas it points to is deleted.
        level.CrowdAtlases.Remove(level.CrowdAtlases.KeyAt(i));
        delete atlas;
        i = 0;
    }
}

int32_t TextLanguage()
{
    const CGameData* data = dynamic_cast<CGameData*>(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA));
    return data ? data->LanguageIndex : 0;
}

void ReadGlobals(CScript& script, CLevel& level)
{
    std::snprintf(level.CityName, sizeof level.CityName, "%s", DEFAULT_CITY_NAME);
    script.GetString("CityName", level.CityName, sizeof level.CityName);
    // The name for the current language is read last and wins over the plain one; without it
    // CityName or the default stands.
    char localised[32];
    std::snprintf(localised, sizeof localised, "CityName%s", GetLanguageCode(TextLanguage()));
    script.GetString(localised, level.CityName, sizeof level.CityName);
    std::snprintf(level.CityIconName, sizeof level.CityIconName, "%s", DEFAULT_CITY_ICON);
    script.GetString("CityIconName", level.CityIconName, sizeof level.CityIconName);

    // Set even when the script has no key, so the reverb of an earlier track does not carry over.
    int32_t reverb = 0;
    script.GetInt("DefaultReverb", reverb);
    GetSoundManager()->SetReverb(reverb);

    level.LimitCameraLow = 0.0f;
    script.GetFloat("LimitCameraLow", level.LimitCameraLow);
    level.LimitCameraHigh = LEVEL_DEFAULT_CAMERA_HIGH;
    script.GetFloat("LimitCameraHigh", level.LimitCameraHigh);
    level.ForceCameraAngle = LEVEL_NO_FORCED_CAMERA_ANGLE;
    script.GetFloat("ForceCameraAngle", level.ForceCameraAngle);
    // One local serves several keys and is set back to false before each later read; otherwise a
    // missing key would take the previous key's value.
    bool flag = false;
    script.GetBool("DisableAutoIndicators", flag);
    level.DisableAutoIndicators = flag;
    script.GetString("AdditionalParticlesScript", level.AdditionalParticlesScript,
                     sizeof level.AdditionalParticlesScript);

    // Must precede the loop over the lighting keys, which overwrites single fields of this copy.
    CopyLightingSettings(level.TargetLighting, level.Settings.Lighting);
    flag = false;
    script.GetBool("EnableDynamicCrowd", flag);
    level.EnableDynamicCrowd = flag;
    if (flag)
        KeepDynamicCrowdAtlases(level);
    flag = false;
    script.GetBool("EnableDayTimeChange", flag);
    level.EnableDayTimeChange = flag;
    level.DayTimeChangeDuration = 100.0f;
    script.GetFloat("DayTimeChangeDuration", level.DayTimeChangeDuration);
    level.DayTimeChangeOffset = 0.0f;
    script.GetFloat("DayTimeChangeOffset", level.DayTimeChangeOffset);

    for (const SLightingScriptKey& key : LIGHTING_SCRIPT_KEYS)
    {
        float value = 0.0f;
        // Byte keys are given as 0 to 255 and stored as 0 to 1: 51 becomes 0.2.
        if (script.GetFloat(key.Key, value))
            level.TargetLighting.Values[key.Field] = key.Byte ? value / 255.0f : value;
    }

    int32_t dirt = int32_t(LEVEL_DEFAULT_DIRT_COLOUR);
    script.GetInt("DirtColour", dirt);
    level.DirtColour = uint32_t(dirt);
}

} // namespace

void RegisterLevelFunctions()
{
    SetScriptFunction("DefineTrackObject", DefineTrackObject);
    SetScriptFunction("AddCrowdAtlas", AddCrowdAtlas);
    RegisterTrafficFunctions();
}

void RunAutorunScripts()
{
    RegisterLevelFunctions();
    const char* scripts = GetKernel()->GetPath("PATH_SCRIPTS");
    char folder[512];
    if (!scripts ||
        std::snprintf(folder, sizeof folder, "%s\\Tracks\\Autorun", scripts) >= int(sizeof folder))
        return;
    // The host path serves the listing; the scripts themselves are run by their data path, built
    // from folder again.
    std::string host;
    if (!plat::os::ResolvePath(folder, plat::os::PathOrigin::Program, host))
        return;
    for (const std::string& name : plat::os::ListFolder(host, "*.def"))
    {
        char path[1024];
        if (std::snprintf(path, sizeof path, "%s\\%s", folder, name.c_str()) < int(sizeof path))
            RunScriptFile(path, true);
    }
}

bool ReadTrackScript(const char* trackPath, CLevel& level)
{
    char track[LEVEL_TRACK_NAME_SIZE];
    SetTrackBaseName(trackPath ? trackPath : "", track, sizeof track);
    // Cleared ahead of the early return, so a track without a script does not keep the last
    // track's particle script.
    level.AdditionalParticlesScript[0] = '\0';
    const char* scripts = GetKernel()->GetPath("PATH_SCRIPTS");
    char path[512];
    if (!scripts ||
        std::snprintf(path, sizeof path, "%s\\Tracks\\%s.def", scripts, track) >= int(sizeof path))
        return false;
    return RunScriptFile(path, true, [&level](CScript& script) { ReadGlobals(script, level); });
}
