/*
 * Loads a race on a second thread while the calling thread goes on with the loading picture.
 * CGameControl::Start runs twice: the first call loads the picture, sets the render stage and
 * starts the thread, and the second, made by that thread, goes on to LoadRace. LoadRace works in a
 * fixed order because later steps read earlier results: cars come from the level's grid slots, HUD
 * textures from the player's car, and sprites from those textures. The two threads meet through
 * the atomics Loaded, Busy and LoaderRunning, and JoinLoader waits on the last while serving the
 * kernel's entity registrations.
 */
#include "game/race/RaceLoading.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/HgeAnimation.h"
#include "engine/render/Render.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/PartSetters.h"
#include "engine/world/ProceduralModels.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/level/LevelGraphics.h"
#include "game/level/TrackRecords.h"
#include "game/race/GameControl.h"
#include "game/race/RaceMenus.h"
#include "game/race/ReplayBuffer.h"
#include "game/vehicle/Vehicle.h"
#include "platform/os/Path.h"

namespace
{

using T = ERaceSpriteTexture;

constexpr size_t PATH_BYTES = 512;
constexpr float SOUND_MIN_DISTANCE = 1.0f;
constexpr float SOUND_MAX_DISTANCE = 10.0f;
constexpr int32_t MOVIE_KEY = 1;
constexpr float MOVIE_VOLUME = 1.0f;
constexpr uint32_t BEND_SIGN_KIND = 20;
constexpr float BEND_SIGN_SIZE = 1.0f;               // the display scales it
constexpr uint32_t PART_DRAW_PASS_BITS = 0xFFu << 7; // second word, bits 7 to 14
constexpr uint32_t PART_BITS_20_21 = 3u << 20;       // first word
constexpr uint32_t BEND_SIGN_PARTS_MAX = 16;

// Falls back to the current directory when PATH_GRAPHICS has no value, so the "%s" formats that
// use the result never get a null pointer.
const char* GraphicsPath()
{
    const char* path = GetKernel()->GetPath("PATH_GRAPHICS");
    return path ? path : ".";
}

// A name of a fixed-size field, which data may leave unterminated.
template <size_t N> std::string FieldText(const char (&field)[N])
{
    // strnlen stops at N, so a field filled to its last byte yields N characters and nothing
    // beyond the array is read.
    return std::string(field, strnlen(field, N));
}

// Holds an HGE interface for one scope and releases it on whichever return path is taken. Copying
// is deleted because two holders would release the same interface twice.
class CHgeRef
{
public:
    CHgeRef() : Hge(CreateHgeInterface(HGE_VERSION)) {}
    ~CHgeRef() { Hge->Release(); }
    CHgeRef(const CHgeRef&) = delete;
    CHgeRef& operator=(const CHgeRef&) = delete;
    HGE* const Hge;
};

// "<PATH_GRAPHICS>\Interface\<piece><suffix>" for a piece from data; 0
// (nothing loaded) when the piece is unsafe or the path would be cut.
HTEXTURE LoadInterfaceTexture(HGE* hge, const char* what, const std::string& piece, const char* suffix = "")
{
    char path[PATH_BYTES];
    // The name from data is passed apart from the suffix, so the check sees the bare piece while
    // the path gets both: "abc" with "_m.dds" ends in "\Interface\abc_m.dds".
    if (piece.empty() || !DataPiecePath(path, sizeof path, what, piece.c_str(), "%s\\Interface\\%s%s",
                                        GraphicsPath(), piece.c_str(), suffix))
        return 0;
    return hge->Texture_Load(path);
}

// For names fixed in the code, which skip the check that LoadInterfaceTexture makes on names from
// data.
HTEXTURE LoadOwnInterfaceTexture(HGE* hge, const char* name)
{
    char path[PATH_BYTES];
    std::snprintf(path, sizeof path, "%s\\Interface\\%s", GraphicsPath(), name);
    return hge->Texture_Load(path);
}

void SetEngineRenderStage(uint32_t stage)
{
    if (VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot())
        root->RenderStage = stage;
}

// Step 4: the three banks with their sub-sounds.
void LoadSoundBanks(CGameControl& race)
{
    CSoundManagerPC* sounds = GetSoundManager();
    race.GameSoundBank = sounds->LoadBank("gamesound.fsb");
    for (uint32_t i = 0; i < RACE_GAME_SOUNDS; ++i)
        sounds->DefineSound(i, true, true, race.GameSoundBank, SOUND_MIN_DISTANCE, SOUND_MAX_DISTANCE);
    // Last is part of the range: First 3 and Last 5 would set sounds 3, 4 and 5.
    for (const SRaceSoundRange& range : RACE_ONE_SHOT_GAME_SOUNDS)
        for (uint32_t i = range.First; i <= range.Last; ++i)
            sounds->SetLoopCount(i, 0, race.GameSoundBank);
    race.AmbientBank = sounds->LoadBank("ambient.fsb");
    for (uint32_t i = 0; i < RACE_AMBIENT_SOUNDS; ++i)
        sounds->DefineSound(i, true, true, race.AmbientBank, SOUND_MIN_DISTANCE, SOUND_MAX_DISTANCE);
    race.EffectsBank = sounds->LoadBank("sfxsound.fsb");
    for (uint32_t i = 0; i < RACE_EFFECT_SOUNDS; ++i)
        sounds->DefineSound(i, false, false, race.EffectsBank, SOUND_MIN_DISTANCE, SOUND_MAX_DISTANCE);
}

// A grid slot names its car by the catalogue's script name ("Sparrow.def")
// or as a race script wrote it ("Falcon"); the car's loader adds ".def".
std::string CarScriptBase(std::string name)
{
    // sizeof counts the terminating zero, so LENGTH is 5 - 1 = 4.
    constexpr char EXTENSION[] = ".def";
    constexpr size_t LENGTH = sizeof EXTENSION - 1;
    // The comparison ignores case and looks at the last four characters: "Sparrow.def" has 11, is
    // compared from offset 7 and cut to 7. The strict ">" keeps the offset valid and leaves a name
    // that is just ".def" whole.
    if (name.size() > LENGTH && strncasecmp(name.c_str() + name.size() - LENGTH, EXTENSION, LENGTH) == 0)
        name.resize(name.size() - LENGTH);
    return name;
}

// Step 5: one car per grid slot; the last local slot is the player's.
void LoadCars(CGameControl& race)
{
    // Both indices are reset before the early return, so a level without filled slots still leaves
    // them at 0.
    race.ViewedCar = 0;
    race.PlayerIndex = 0;
    CLevel& level = race.Level;
    const int32_t count = level.GridSlots ? level.FilledGridSlotCount : 0;
    if (count <= 0)
        return;
    race.Vehicles = new CVehicle[size_t(count)];
    race.CarCount = count;
    // The trailing parentheses zero the samples, so each car starts with neutral controls.
    race.ControlSamples = new SControlSample[size_t(count)]();
    race.ReplayBuffer = new CReplayBuffer;
    // The default view is the middle car, such as index 2 of 5. It stands when no slot is local,
    // while PlayerIndex then stays 0; a local slot sets both to its own index.
    race.ViewedCar = count / 2;
    for (int32_t i = 0; i < count; ++i)
    {
        SGridSlot& slot = level.GridSlots[i];
        CVehicle& car = race.Vehicles[i];
        // The slot and the car keep raw pointers into Vehicles and ControlSamples, so these arrays
        // must stay in place as long as the slots and cars are used.
        slot.Car = &car;
        car.Race = &race;
        car.Controls = &race.ControlSamples[i];
        car.DriverKind = slot.DriverKind;
        // The name goes into a path: one that could leave the car folder
        // loads no definition (the car keeps its defaults).
        std::string name = CarScriptBase(FieldText(slot.CarFileName));
        if (!plat::os::IsSafeDataPath(name))
        {
            std::fprintf(stderr, "car \"%s\" refused: path\n", name.c_str());
            name.clear();
        }
        const float start[2] = {slot.X, slot.Z};
        car.Load(name.c_str(), start, slot.Heading, slot.Livery, i);
        car.PreviousLineDistance = car.LineDistance = 0.0f;
        if (slot.DriverKind == DRIVER_LOCAL)
            race.ViewedCar = race.PlayerIndex = i;
    }
}

// Finds the texture a table row draws from. The handles are read at the time of the call, so
// LoadHudPictures has to run before MakeHudSprites. Preview is kept in IntroTexture, apart from
// the HUD array.
HTEXTURE SpriteTexture(const CGameControl& race, ERaceSpriteTexture texture)
{
    switch (texture)
    {
    case T::Speedometer:
        return race.HudTextures[RACE_TEXTURE_SPEEDOMETER];
    case T::SpeedometerMask:
        return race.HudTextures[RACE_TEXTURE_SPEEDOMETER_MASK];
    case T::InGameAnim:
        return race.HudTextures[RACE_TEXTURE_IN_GAME_ANIM];
    case T::Interface:
        return race.HudTextures[RACE_TEXTURE_INTERFACE];
    case T::Preview:
        return race.IntroTexture;
    case T::CityIcon:
        return race.HudTextures[RACE_TEXTURE_CITY_ICON];
    }
    return 0;
}

// Without an engine root or a renderer, RaceMovie keeps its earlier value. Missing game data is
// passed on as a null session, which RaceMovieName accepts.
void OpenRaceMovie(CGameControl& race)
{
    VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot();
    VELMOR::CRender* render = root ? root->GetRootRenderer() : nullptr;
    if (!render)
        return;
    char path[PATH_BYTES];
    std::snprintf(path, sizeof path, "%s\\Movies\\%s", GraphicsPath(),
                  CGameControl::RaceMovieName(race.GameData ? &race.GameData->Session : nullptr));
    race.RaceMovie = render->OpenVideo(path, MOVIE_KEY, MOVIE_VOLUME);
}

// Gives null both without game data and when the session has no current race, so callers test the
// result before reading the record.
const SRaceInfo* CurrentRace(const CGameControl& race)
{
    return race.GameData ? race.GameData->Session.CurrentRace : nullptr;
}

} // namespace

// Step 9: three hidden billboards per sign, drawn in pass 255 without
// first-word bits 20 and 21.
void MakeBendSigns(CGameControl& race)
{
    VELMOR::CWorld* world = VELMOR::FindRootWorld();
    if (!world)
        return;
    char path[PATH_BYTES];
    for (int32_t k = 0; k < RACE_BEND_SIGN_KINDS; ++k)
    {
        std::snprintf(path, sizeof path, "%s\\Interface\\%s.dds", GraphicsPath(), RACE_BEND_SIGN_NAMES[k]);
        for (int32_t j = 0; j < RACE_BEND_SIGN_INSTANCES; ++j)
        {
            VELMOR::SModel* sign = VELMOR::CreateSpriteModel(world, path, nullptr, BEND_SIGN_KIND,
                                                             BEND_SIGN_SIZE, BEND_SIGN_SIZE, BEND_SIGN_SIZE);
            // The copies of one sign are neighbours: with three per kind, kind 2, copy 1 goes to
            // index 2 * 3 + 1 = 7. The result is stored before the null test, so a sign that
            // failed to load leaves null in its slot.
            race.BendSigns[k * RACE_BEND_SIGN_INSTANCES + j] = sign;
            if (!sign)
                continue;
            VELMOR::SMeshPart* parts[BEND_SIGN_PARTS_MAX];
            const uint32_t n = VELMOR::CollectMeshParts(sign, parts, BEND_SIGN_PARTS_MAX, 0, 0);
            for (uint32_t p = 0; p < n; ++p)
            {
                // Setting all eight bits of the field gives 255, whatever pass the part had
                // before.
                parts[p]->Word1 |= PART_DRAW_PASS_BITS;
                parts[p]->Word0 &= ~PART_BITS_20_21;
            }
            VELMOR::ChangeNodeMaterials(world, sign, 0, 7, 4, 2, 0, -1, false);
            VELMOR::SetNodeMaterialSlot(world, sign, 0, false, -1, -1);
            // The signs are made ahead of need and stay hidden until this bit is cleared.
            sign->Word0 |= VELMOR::MODEL_WORD0_HIDDEN;
        }
    }
}

// The order of rows matters: code names a row by its number from 1, so row n is at index n - 1,
// and RaceSpriteSlot and RACE_NEEDLE_ROW depend on these numbers. Inserting a row in the middle
// would shift every later one into another slot. Many hot spots are the centre of the picture,
// such as 136, 37 for one of 272 by 74.
const SRaceSpriteRow RACE_SPRITE_TABLE[RACE_SPRITE_ROWS] = {
    {T::Speedometer, 0, 0, 200, 215, 200, 215, 0, 0},   {T::SpeedometerMask, 0, 0, 200, 215, 200, 215, 0, 0},
    {T::Speedometer, 0, 216, 22, 22, 12, 12, 2, 0},     {T::Speedometer, 206, 0, 20, 110, 10, 110, 0, 0},
    {T::InGameAnim, 576, 454, 266, 102, 133, 51, 0, 0}, {T::InGameAnim, 818, 0, 172, 60, 0, 0, 0, 0},
    {T::InGameAnim, 818, 68, 170, 30, 0, 0, 0, 0},      {T::InGameAnim, 0, 528, 268, 98, 0, 0, 0, 0},
    {T::InGameAnim, 0, 0, 272, 74, 136, 37, 8, 18},     {T::InGameAnim, 576, 166, 192, 72, 96, 36, 10, 18},
    {T::InGameAnim, 576, 310, 192, 72, 96, 36, 10, 18}, {T::InGameAnim, 0, 624, 74, 70, 35, 35, 10, 8},
    {T::Interface, 296, 0, 216, 88, 216, 0, 0, 0},      {T::Interface, 296, 88, 216, 112, 216, 0, 0, 0},
    {T::Interface, 296, 200, 216, 144, 216, 0, 0, 0},   {T::Interface, 176, 24, 32, 32, 16, 16, 0, 0},
    {T::Interface, 216, 24, 32, 32, 16, 16, 0, 0},      {T::Interface, 340, 362, 20, 20, 10, 10, 0, 0},
    {T::Interface, 366, 362, 20, 20, 10, 10, 0, 0},     {T::Interface, 0, 104, 272, 272, 136, 136, 0, 0},
    {T::Interface, 0, 0, 176, 104, 0, 0, 0, 0},         {T::Interface, 206, 362, 126, 24, 0, 12, 1, 0},
    {T::Interface, 76, 362, 126, 24, 0, 12, 1, 0},      {T::Interface, 206, 396, 126, 24, 126, 12, 1, 0},
    {T::Interface, 76, 396, 126, 24, 126, 12, 1, 0},    {T::Preview, 0, 0, 1280, 720, 640, 360, 0, 0},
    {T::Preview, 1282, 2, 668, 668, 334, 334, 0, 0},    {T::CityIcon, 0, 0, 64, 64, 0, 0, 1, 0},
    {T::Preview, 1282, 668, 300, 104, 0, 52, 0, 0},     {T::Interface, 340, 387, 38, 38, 19, 19, 0, 0},
    {T::Interface, 984, 10, 32, 32, 16, 16, 0, 0},      {T::Interface, 64, 346, 64, 64, 32, 32, 10, 0},
    {T::Interface, 596, 700, 162, 146, 0, 0, 0, 0},     {T::InGameAnim, 276, 528, 44, 44, 0, 0, 0, 0},
    {T::InGameAnim, 326, 528, 48, 48, 0, 0, 0, 0},      {T::InGameAnim, 276, 588, 98, 28, 0, 0, 0, 0},
};

// Replaces the needle row for some speedometers. It is 120 high where the table's needle is 110,
// and the hot spot moves down with it, so the needle still turns about the middle of its lower
// edge.
const SRaceSpriteRow RACE_LONG_NEEDLE = {T::Speedometer, 206, 0, 20, 120, 10, 120, 0, 0};

// The index is the sign's kind, and MakeBendSigns derives both the file name and the place in
// BendSigns from it. With three copies each, "Hairpinsx" at index 5 takes slots 15 to 17, so
// reordering names moves their models.
const char* const RACE_BEND_SIGN_NAMES[RACE_BEND_SIGN_KINDS] = {
    "Benddx",    "Bendsx",    "HardBenddx",  "HardBendsx",  "Hairpindx", "Hairpinsx",
    "CHICANEdx", "CHICANEsx", "Narrowingdx", "Narrowingsx", "Narrowing", "Danger",
};

// Maps a row number, counted from 1, to the member that owns its sprite. Rows 26, 27 and 29 draw
// from the preview texture and go to IntroSprites, and 28 is the city icon; other rows use
// HudSprites[row - 1]. A number outside the table gives null.
HGE_Sprite** CGameControl::RaceSpriteSlot(int32_t row)
{
    switch (row)
    {
    case 26:
        return &IntroSprites[0];
    case 29:
        return &IntroSprites[1];
    case 27:
        return &IntroSprites[2];
    case 28:
        return &HudSprite;
    default:
        return row >= 1 && row <= RACE_SPRITE_ROWS ? &HudSprites[row - 1] : nullptr;
    }
}

// Chooses the movie from the race type, taking the record's type before the session's, and
// RACE_NONE when there is neither. Credits are tested first, so they win even online. An offline
// time trial gives "countdown_go.bik", while the same race online gives "countdown.bik".
const char* CGameControl::RaceMovieName(const SRaceSession* session)
{
    const SRaceInfo* record = session ? session->CurrentRace : nullptr;
    const int32_t type = record ? record->RaceType : session ? session->RaceType : RACE_NONE;
    if (type == RACE_CREDITS)
        return "movie_05.bik";
    // Online races always count down.
    const bool offline = !session || !session->Online;
    const bool noCountdown = type == RACE_CHECKPOINT || type == RACE_TIMETRIAL ||
                             (record && (record->Flags & RACE_FLAG_FORCE_ROLLING_START));
    return offline && noCountdown ? "countdown_go.bik" : "countdown.bik";
}

// Must follow LoadCars, because the player's car names the speedometer, and precede
// MakeHudSprites, which puts these handles into the sprites.
void CGameControl::LoadHudPictures()
{
    CHgeRef ref;
    HGE* hge = ref.Hge;
    HudTextures[RACE_TEXTURE_INTERFACE] = LoadOwnInterfaceTexture(hge, "interface.dds");
    HudTextures[RACE_TEXTURE_IN_GAME_ANIM] = LoadOwnInterfaceTexture(hge, "ingame_anim00.dds");
    if (Vehicles && PlayerIndex >= 0 && PlayerIndex < CarCount)
    {
        // One name serves two files: the dial takes ".dds" and its mask "_m.dds". Without a valid
        // player car the fixed "speedometer_00" pair is used.
        const std::string name = FieldText(Vehicles[PlayerIndex].SpeedometerTextureName);
        HudTextures[RACE_TEXTURE_SPEEDOMETER] = LoadInterfaceTexture(hge, "speedometer", name, ".dds");
        HudTextures[RACE_TEXTURE_SPEEDOMETER_MASK] = LoadInterfaceTexture(hge, "speedometer", name, "_m.dds");
    }
    else
    {
        HudTextures[RACE_TEXTURE_SPEEDOMETER] = LoadOwnInterfaceTexture(hge, "speedometer_00.dds");
        HudTextures[RACE_TEXTURE_SPEEDOMETER_MASK] = LoadOwnInterfaceTexture(hge, "speedometer_00_m.dds");
    }
    IntroTexture = LoadOwnInterfaceTexture(hge, "preview.dds");
    // No suffix is added here, so the level's icon name has to carry its own extension.
    HudTextures[RACE_TEXTURE_CITY_ICON] =
        LoadInterfaceTexture(hge, "city icon", FieldText(Level.CityIconName));
}

// Builds one sprite per table row and stores it in the member RaceSpriteSlot names. The needle row
// is swapped for the longer one when the player's speedometer kind calls for it.
void CGameControl::MakeHudSprites()
{
    const bool longNeedle = Vehicles && PlayerIndex >= 0 && PlayerIndex < CarCount &&
                            Vehicles[PlayerIndex].SpeedometerKind >= RACE_LONG_NEEDLE_KIND;
    for (int32_t row = 1; row <= RACE_SPRITE_ROWS; ++row)
    {
        const SRaceSpriteRow& r =
            row == RACE_NEEDLE_ROW && longNeedle ? RACE_LONG_NEEDLE : RACE_SPRITE_TABLE[row - 1];
        const HTEXTURE tex = SpriteTexture(*this, r.Texture);
        // Zero frames means a plain sprite; any other count makes an animation, even a count of 1.
        HGE_Sprite* sprite = r.Frames ? new HGE_Animation(tex, r.Frames, r.Fps, r.X, r.Y, r.Width, r.Height)
                                      : new HGE_Sprite(tex, r.X, r.Y, r.Width, r.Height);
        sprite->HotX = r.HotX;
        sprite->HotY = r.HotY;
        // Rows 1 to RACE_SPRITE_ROWS always have a slot, so the dereference needs no test. The old
        // sprite is deleted before the new one takes its place, so the slot must hold null or a
        // live sprite beforehand.
        HGE_Sprite*& slot = *RaceSpriteSlot(row);
        delete slot;
        slot = sprite;
    }
}

namespace
{
// Each thread has its own copy, so setting it in the loader leaves it false everywhere else.
thread_local bool t_OnRaceLoader = false;
}

// Start finds LoadingStarted set and a thread id other than StartThread, which leads it into
// LoadRace.
int RaceLoaderThread(CGameControl* race)
{
    t_OnRaceLoader = true;
    race->Start();
    return 0;
}

// Answers for the calling thread, not whether a loader is running somewhere.
bool CGameControl::OnLoaderThread()
{
    return t_OnRaceLoader;
}

void CGameControl::JoinLoader()
{
    // Nothing to wait for when no loader was started or it has already been joined. The loader
    // itself must not call this: it would spin on a flag that it alone clears.
    if (!LoaderThread.joinable())
        return;
    // The loader may be waiting for its in-race menu's registration, which
    // only this (the main) thread can serve.
    while (LoaderRunning.load(std::memory_order_acquire))
    {
        GetKernel()->ServiceEntityRegistrations();
        std::this_thread::yield();
    }
    // LoaderRunning is cleared as the last act of LoadRace, so the thread has little left to do
    // and this join is short.
    LoaderThread.join();
}

bool CGameControl::Start()
{
    // Set on the second call, where the thread id tells a repeated call by the starter from the
    // loader's own call.
    if (LoadingStarted)
    {
        // A second call on the thread that started the loading finds the
        // loader already on its way.
        if (std::this_thread::get_id() == StartThread)
            return true;
        LoadRace();
        return true;
    }
    // A thread of an earlier race must be gone before this one starts.
    JoinLoader();

    CHgeRef hge;
    LoadingPictureFade = 0.0f;
    // The old picture is freed before its handle is overwritten, since nothing else here would
    // free it.
    if (LoadingPicture)
        hge.Hge->Texture_Free(LoadingPicture);
    const SRaceInfo* record = CurrentRace(*this);
    LoadingPicture = record
                         ? LoadInterfaceTexture(hge.Hge, "loading picture", FieldText(record->LoadingString))
                         : LoadOwnInterfaceTexture(hge.Hge, "Loading\\ZVN.jpg");
    SetEngineRenderStage(VELMOR::RENDER_STAGE_LOADING);

    // These three must be set before the thread exists. The loader reads LoadingStarted and
    // StartThread at once to choose its branch, and if LoaderRunning were set afterwards, a quick
    // loader could clear it first and JoinLoader would wait forever.
    LoadingStarted = 1;
    StartThread = std::this_thread::get_id();
    LoaderRunning.store(true, std::memory_order_release);
    // Assigning to a std::thread that is still joinable ends the program, which is why JoinLoader
    // ran above.
    LoaderThread = std::thread(RaceLoaderThread, this);
    return true;
}

// Runs on the loader thread. When no race is defined, the loading steps are skipped and Loaded is
// left alone, but the closing stores still run so that waiting code is let go.
void CGameControl::LoadRace()
{
    // 1. The in-race menu, registered under 4096, its own loader awaited.
    if (Menus && Menus->CreateRaceMenu())
        Menus->WaitForRaceMenuLoader();

    if (RaceDefined)
    {
        LoadLevelGraphics(Level);
        LoadSoundBanks(*this);
        LoadCars(*this);
        LoadHudPictures();
        MakeHudSprites();
        OpenRaceMovie(*this);
        MakeBendSigns(*this);
        for (SBendIndicatorSlot& slot : BendIndicatorSlots)
            slot = SBendIndicatorSlot();
        // The first reset draws from BRand here: the main thread draws
        // none while busy is set.
        ResetRace(false, false);
        // The pointers are cleared for every race, and SetupWetReflection runs just for weather 1,
        // so a dry race holds no reflections from before.
        for (VELMOR::SModel*& model : WetReflections)
            model = nullptr;
        const SRaceInfo* record = CurrentRace(*this);
        if (record && record->Weather == 1)
            SetupWetReflection();
        // The release order publishes all that was loaded above to a thread that reads the flag
        // with acquire. Busy is cleared after it, so such a reader that sees this clear also sees
        // Loaded set.
        Loaded.store(1, std::memory_order_release);
    }
    Busy.store(0, std::memory_order_release);
    SetEngineRenderStage(VELMOR::RENDER_STAGE_NORMAL);
    // Has to stay last: once it is false, JoinLoader stops serving registrations, and a later step
    // that waited for one would hang the join.
    LoaderRunning.store(false, std::memory_order_release);
}
