// The program's frame loop allocates nothing once it runs. The whole
// program runs here as its entry runs it (CProgram, app/Program.cpp), with
// the renderer on the null device and the kernel's loop on a fake clock and
// a scripted message source: one frame a pass, a warm-up, then the counted
// frames, then a quit and the program's own shutdown.
//
// Extending: whatever the program's start-up connects (its "Seam:" lines:
// the world, the camera, the menu entity, the network session) is in the
// frames counted here without a change to this test. A scene that needs
// more than the front end's idle frames (a race on the sample track) gets
// its own case in CASES below, whose Prepare step drives the program there
// during the warm-up (by posting the messages a player would make).
// Decoders of outside libraries stay idle here (AllocationCounter.h): no
// video plays in the counted frames (a menu's movie is held at the end of
// the warm-up, HoldMenuMovie), and the grid cells' pictures are all
// decoded in the warm-up (libjpeg's pools while it decodes are not
// counted), so that the counted frames only choose the cells and find
// their textures made.
#include "support/AllocationCounter.h"
#include "support/FinishedRace.h"

#include "app/Program.h"
#include "engine/kernel/Entity.h"
#include "engine/kernel/FileSystem.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/KernelSeams.h"
#include "engine/kernel/Matrix.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/HgeAnimation.h"
#include "engine/render/KernelRenderSeam.h"
#include "engine/render/RenderPC.h"
#include "engine/render/Shadow.h"
#include "engine/world/CameraManager.h"
#include "engine/world/CrowdManager.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/GridCellCache.h"
#include "engine/world/GridLayer.h"
#include "engine/world/ModelInstances.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelLoad.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/PartSetters.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/SkidMarks.h"
#include "engine/world/StripEffects.h"
#include "engine/world/World.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/level/Environment.h"
#include "game/level/Level.h"
#include "game/level/LevelCollision.h"
#include "game/level/LevelUpdate.h"
#include "game/level/RacingLine.h"
#include "game/level/SoundCue.h"
#include "game/level/TrackFile.h"
#include "game/level/TrackObject.h"
#include "game/level/TrackObjectType.h"
#include "game/level/TrackRecords.h"
#include "game/menu/ArcadeMenu.h"
#include "game/menu/CareerEventMenu.h"
#include "game/menu/CareerEventOverview.h"
#include "game/menu/CareerGroupMenu.h"
#include "game/menu/GarageMenu.h"
#include "game/menu/MainMenu.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuInput.h"
#include "game/menu/MenuSprites.h"
#include "game/menu/MessageBox.h"
#include "game/menu/RaceMenuLink.h"
#include "game/pages/AchievementsMenu.h"
#include "game/pages/EndRaceMenu.h"
#include "game/pages/LeaderboardsMenu.h"
#include "game/pages/OptionsMenu.h"
#include "game/pages/PauseMenu.h"
#include "game/race/GameControl.h"
#include "game/race/ReplayBuffer.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/Wheel.h"
#include "platform/gfx/NullDevice.h"
#include "platform/gfx/NullSystem.h"
#include "platform/os/EventSink.h"
#include "platform/os/MessagePump.h"
#include "support/DrivingHarness.h"
#include "support/FakeOs.h"
#include "support/MenuGridPage.h"
#include "support/MenuSpriteSets.h"
#include "support/RaceStandIn.h"
#include "support/TestCar.h"
#include "support/TestSupport.h"
#include "support/VehicleFixtures.h"
#include "support/VehicleRaceStandIn.h"

#include "tools/SampleModels.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <box2d/box2d.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

// The fake clock runs at 6000 ticks a second: one frame at 60 is 100 ticks.
constexpr uint64_t FRAME_TICKS = 100;
// Long enough for every first-time cost (the store's first callbacks, the
// first draw of each kind, the first frame-rate measurement).
constexpr uint32_t WARM_UP_FRAMES = 120;
constexpr uint32_t COUNTED_FRAMES = 300;

// One scene: what the warm-up does on each of its passes to reach it
// (nothing for the front end's first page).
// Parts in the main view's opaque queue after the last counted frame.
uint32_t g_PartsListed = 0;

struct SScene
{
    const char* Name;
    std::function<void(uint32_t pass)> Prepare;
    // After the run: what the scene must have done in the counted frames.
    std::function<void()> Check = nullptr;
    // At the end of the counted frames, before the program shuts down.
    std::function<void()> AtEnd = nullptr;
    // Before the program starts.
    std::function<void()> BeforeStart = nullptr;
    // On every pass, the counted ones too (the test's own instrument).
    std::function<void(uint32_t pass)> EveryPass = nullptr;
    // A scene that takes longer to reach, or to go round, than the others.
    uint32_t WarmUpFrames = WARM_UP_FRAMES;
    uint32_t CountedFrames = COUNTED_FRAMES;
};

// The sample cars as a race moves them: each fixed step every car is
// placed, its front wheels steered, its tree updated and its lamps
// switched. The cars are loaded into the program's world before the entity
// is registered; its exit gives them back.
class CSampleCarsEntity : public VMRKERNEL::CEntity
{
public:
    static constexpr uint32_t KEY = 2048;

    CSampleCarsEntity() : CEntity("CSampleCarsEntity")
    {
        VELMOR::CWorld* world = VELMOR::GetWorld(VELMOR::GetEngineRoot());
        for (const zvtools::SSampleCar& car : zvtools::SampleCars())
        {
            const std::string path = "Graphics\\Cars\\" + car.File + ".mdl";
            const std::string set = car.Body + " " + car.LiverySuffix;
            for (int copy = 0; copy < 2; ++copy)
            {
                VELMOR::SModelLoadRequest request{};
                request.Share = request.Hold = request.Mark = 1;
                VELMOR::SModel* model =
                    VELMOR::LoadModel(car.Body.c_str(), set.c_str(), world, path.c_str(), &request);
                if (!model)
                    continue;
                Cars.push_back({model,
                                {VELMOR::FindNodeByHash(model, HashName("LWheel")),
                                 VELMOR::FindNodeByHash(model, HashName("RWheel"))},
                                {}});
            }
        }
    }
    size_t CarCount() const { return Cars.size(); }

    bool OnMessage(VMRKERNEL::SEntityMessage*) override { return false; }
    const char* GetClassName() override { return "CSampleCarsEntity"; }
    // Fixed steps run, over every entity of the kind.
    static inline uint32_t Steps = 0;

    bool Update() override
    {
        ++Steps;
        Angle += 0.001f;
        for (size_t i = 0; i < Cars.size(); ++i)
        {
            SCar& car = Cars[i];
            MakeMatrixFromEulerXYZ(car.Placement, 0.0f, Angle + float(i), 0.0f);
            car.Placement.m[12] = 10.0f * float(i), car.Placement.m[14] = Angle;
            for (VELMOR::SModelNode* wheel : car.FrontWheels)
                if (wheel)
                    wheel->Transform[VELMOR::NODE_ANGLES + 1] = 0.3f * std::sin(Angle * 50.0f);
            VELMOR::SetModelMatrix(car.Model, &car.Placement);
            VELMOR::UpdateNodeTransforms(car.Model, VELMOR::GetModelRoot(car.Model), nullptr, nullptr, 0,
                                         nullptr);
            VELMOR::SetLampPartsLit(car.Model, (int(Angle * 1000.0f) + int(i)) % 2 == 0);
        }
        return false;
    }
    bool Exit() override
    {
        // Instances before the library models they copy.
        VELMOR::CWorld* world = VELMOR::GetWorld(VELMOR::GetEngineRoot());
        for (auto car = Cars.rbegin(); car != Cars.rend(); ++car)
            VELMOR::DestroyModelInstance(world, car->Model);
        Cars.clear();
        return true;
    }

private:
    struct SCar
    {
        VELMOR::SModel* Model;
        VELMOR::SModelNode* FrontWheels[2];
        SMatrix44 Placement;
    };
    std::vector<SCar> Cars;
    float Angle = 0.0f;
};

// Two shadow maps (one blurred), the reflection maps and a shown racing
// line over the front end's frames.
bool g_MapsMade = false;
void PrepareMapsAndStrips(uint32_t pass)
{
    if (pass == WARM_UP_FRAMES - 1)
    {
        const VELMOR::CShadow* shadow = VELMOR::FindShadow();
        VELMOR::CRender* render = VELMOR::GetEngineRoot()->Renderer;
        g_MapsMade = shadow && shadow->Created && render && render->GetReflectionTargetSize() == 256;
    }
    if (pass != 1)
        return;
    static const char SETTINGS[] =
        "ShadowMapCount = 2\nShadowMap = {}\nfor i = 0, 1 do ShadowMap[i] = { Blur = i, ModelFlag = 2, "
        "TextureSize = 64, Exponent = 15, MatrixSize = 18, LightDistance = 11, MaxDistance = 400, "
        "LightDirection = {0, -1, 0}, InterestPosition = {0, 0, 0} } end\n";
    VELMOR::SEngineRoot* root = VELMOR::GetEngineRoot();
    VELMOR::CShadow* shadow = VELMOR::GetShadow();
    shadow->Attach(root->Renderer);
    VMRFILESYSTEM::SOpenFile file;
    file.Position = uint32_t(sizeof SETTINGS - 1);
    VMRKERNEL::SEntityMessage message;
    message.Kind = VMRKERNEL::SEntityMessage::KIND_FILE_READ;
    message.OpenFile = &file;
    message.Data = new uint8_t[sizeof SETTINGS];
    std::memcpy(message.Data, SETTINGS, sizeof SETTINGS);
    EXPECT_TRUE(shadow->OnMessage(&message));
    root->ReflectionFlag = 1;
    VELMOR::CRender* render = root->Renderer;
    render->CreateRacingLine(8, nullptr, 0);
    const float position[3] = {0, 0, 0}, direction[3] = {0, 0, 1};
    for (int i = 0; i < 6; ++i)
        render->SetRacingLineSegment(position, direction, 1.5f, 0xFF00FF00, 0, -1);
    render->ShowRacingLine(true);
}

// Wheels sliding round circles over the sample track's ground, as the cars
// will drive them: each fixed step every wheel extends its skid mark and
// asks how wet the ground under it is. Wet strips lie under the circles.
class CSkiddingWheelsEntity : public VMRKERNEL::CEntity
{
public:
    static constexpr uint32_t KEY = 2049;
    static constexpr uint32_t WHEELS = 8;
    static inline uint32_t Steps = 0, Marking = 0, Wet = 0;

    CSkiddingWheelsEntity() : CEntity("CSkiddingWheelsEntity")
    {
        using namespace VELMOR;
        CWorld* world = GetWorld(GetEngineRoot());
        CSkidMarks* marks = GetSkidMarks(world);
        SetSkidTexture(marks, "Graphics\\Effects", "skids", 0);
        SetSkidTexture(marks, "Graphics\\Effects", "skidsNRM", 1);
        for (SSkidTrail& t : Trails)
        {
            t.Manager = marks;
            t.Width = 0.3f;
            t.Shade = 0.5f;
            t.AlphaFactor = 1.0f;
            t.Colour = 0x202020;
        }
        CStripEffectManager* strips = GetStripEffectManager(world);
        SetStripEffectTexture(strips, 0, "Graphics\\Effects\\StripPuddle.dds", 2);
        SetStripEffectTexture(strips, 1, "Graphics\\Effects\\StripPuddle2.dds", 1);
        for (uint32_t w = 0; w < WHEELS; ++w)
        {
            const float cx = CENTRE[0] + 6.0f * float(w), cz = CENTRE[2];
            const float points[12] = {cx - 30, 0, cz - 30, 10, cx, 0, cz + 30, 10, cx + 30, 0, cz - 30, 10};
            const float flow[4] = {1, 0, 0, 0};
            if (VELMOR::SStripEffect* s =
                    AddStripEffect(flow, strips, points, 1, 1.0f, 0.0f, 1.0f, 0, 1, 0.0f))
            {
                s->Kind = w % 4;
                s->InnerAlpha = 0.8f;
                s->OutlineWidth = 2.0f;
                BuildStripEffect(strips, s);
            }
        }
    }
    bool OnMessage(VMRKERNEL::SEntityMessage*) override { return false; }
    const char* GetClassName() override { return "CSkiddingWheelsEntity"; }
    bool Update() override
    {
        using namespace VELMOR;
        ++Steps;
        Angle += 0.02f;
        const float forward[3] = {1, 0, 0}, up[3] = {0, 1, 0};
        for (uint32_t w = 0; w < WHEELS; ++w)
        {
            const float a = Angle + float(w);
            const float p[3] = {CENTRE[0] + 6.0f * float(w) + 15.0f * std::cos(a), CENTRE[1],
                                CENTRE[2] + 15.0f * std::sin(a)};
            // Now and then a wheel grips, so marks end and start again.
            const float slip = (Steps / 200 + w) % 5 == 0 ? 0.0f : 1.0f;
            Marking += UpdateSkidTrail(&Trails[w], p, forward, up, slip, 1.0f / 60.0f, uint8_t(w % 2));
            VELMOR::SStripEffect* strip = nullptr;
            Wet += GetStripEffectFactor(GetStripEffectManager(GetWorld(GetEngineRoot())), p, &strip) > 0.0f;
        }
        return false;
    }
    bool Exit() override { return true; }

private:
    static constexpr float CENTRE[3] = {808.98f, 0.0f, -770.0f};
    VELMOR::SSkidTrail Trails[WHEELS];
    float Angle = 0.0f;
};

// A race's environment frame by frame, registered as the race: a
// helicopter race in the rain whose car nears the edge of the view now and
// then (the pulse and the flickers, drawn from the kernel), turned into the
// credits run every other stretch (the day-time change and the lamps), with
// the two rain copies falling round the camera and a flash now and then.
// The program's game data holds the race's record.
class CEnvironmentRaceEntity : public VMRKERNEL::CEntity, public ILevelRace
{
public:
    static inline uint32_t Frames = 0, Flickers = 0;

    CEnvironmentRaceEntity() : CEntity("CEnvironmentRaceEntity")
    {
        Level.OwnerRace = this;
        Level.RainFlag = 1;
        Level.RainLevel = 0.8f;
        Level.RainIntensity = 0.7f;
        Level.EnableDayTimeChange = 1;
        Level.DayTimeChangeOffset = 1.0f;
        Level.DayTimeChangeDuration = 10.0f;
        Record.DayTime = 3;
        Record.ShadowAttenuator = 0.7f;
        if (auto* data = dynamic_cast<CGameData*>(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA)))
            data->Session.CurrentRace = &Record;
    }
    bool OnMessage(VMRKERNEL::SEntityMessage*) override { return false; }
    const char* GetClassName() override { return "CEnvironmentRaceEntity"; }
    CLevel& GetRaceLevel() override { return Level; }
    bool IsRaceLoaded() const override { return true; }
    b2World* GetPhysicsWorld() override { return nullptr; }
    ILevelCrowd* GetLevelCrowd() override { return nullptr; }
    float GetElapsedRaceTime() const override { return Time; }
    float GetRaceClock() override { return Time; }
    bool GetViewedCarPosition(float&, float&) override { return false; }
    float GetViewedCarSpeed() override { return 0.0f; }
    bool GetPlayerCarSpeed(float&) override { return false; }
    bool IsCrowdFrozen() override { return false; }
    SSoundCue* PlaySoundCue(const float*, uint32_t, int32_t, float, float, float, float) override
    {
        return nullptr;
    }
    float GetHelicopterFrameOffset() const override { return 0.5f + 0.5f * std::sin(Time); }

    bool Update() override
    {
        auto* data = dynamic_cast<CGameData*>(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA));
        if (data)
            data->Session.RaceType = (Frames / 100) % 2 ? RACE_CREDITS : RACE_HELICOPTER;
        Time += 1.0f / 60.0f;
        Level.FlashBrightness = Frames % 50 == 0 ? 1.0f : 0.0f;
        UpdateEnvironment(Level);
        Flickers += Level.BlinkFlag;
        ++Frames;
        return false;
    }
    bool Exit() override
    {
        if (auto* data = dynamic_cast<CGameData*>(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA)))
            data->Session.CurrentRace = nullptr;
        return true;
    }

private:
    CLevel Level;
    SRaceInfo Record{};
    float Time = 0.0f;
};
uint32_t g_EnvironmentFrames = 0;
uint32_t g_RainCopies = 0;
// A menu action's record for the next step, as a key would set it.
void SetMenuKey(const char* name, bool held, bool pressed)
{
    if (SInputAction* a = GetInputManager()->FindAction(HashName(name)))
    {
        a->Held = held;
        a->Pressed = pressed;
        a->Value = held ? 1.0f : 0.0f;
    }
}

// The menu's fixed steps as a player drives them, over a page of 256 items
// and the message box: held and tapped keys on repeating items, the mouse
// moving and clicking, boxes opened and answered, the page entered again.
// A stand-in front end under the front end's key until the program's
// start-up creates its own, whose frames the FrontEnd case then counts.
class CMenuStepsEntity : public CMenuControl
{
public:
    static inline uint32_t Steps = 0, Commands = 0, Clicks = 0, Boxes = 0;

    CMenuStepsEntity() : CMenuControl(false, false, false)
    {
        messageBox = &Box;
        activeSlot = 0;
        displaySlots[0] = &Page;
        loading = false;
        Page.Control = this;
        Page.Enter(1);
    }
    bool Update() override
    {
        ++Steps;
        const uint32_t phase = Steps % 480;
        Key("MENU_DOWN", phase >= 10 && phase < 130, phase == 10);
        Key("MENU_RIGHT", phase == 150, phase == 150);
        Key("MENU_ENTER", phase >= 170 && phase < 230, phase == 170);
        Key("MENU_BACK", phase == 460, phase == 460);
        // The mouse sweeps the page and clicks on its way.
        const bool held = phase >= 300 && phase % 20 < 3;
        cursorX = 640.0f + 500.0f * std::cos(float(Steps) * 0.01f);
        cursorY = 360.0f + 300.0f * std::sin(float(Steps) * 0.013f);
        if (phase == 300)
            keyboardNavigation = false;
        if (phase == 400)
        {
            ShowMessageBox(this, "Leave?", "A question of the menus", BOX_OKCANCEL, nullptr, &Answer, &Page,
                           true);
            ++Boxes;
        }
        float cursor[2] = {cursorX, cursorY};
        HandleMenuInput(this, cursor, held, WasHeld && !held, held && !WasHeld);
        WasHeld = held;
        Commands += menuCommand != MENU_CMD_NONE;
        const float dt = GetKernel()->FixedStep;
        Page.Update(dt, !messageBoxOpen);
        if (Box.loaded)
            Box.Update(dt, false);
        return false;
    }
    bool Exit() override { return true; }

private:
    struct SGridPage : SMenuPage
    {
        void Enter(int32_t mode) override
        {
            InitBase();
            if (mode == 0)
                return;
            zvtest::FillMenuGrid(*this);
            for (int32_t i = 0; i < itemCount; ++i)
            {
                items[i].repeat = i % 3 == 0;
                items[i].toggle = i % 7 == 0;
            }
            loaded = poppingIn = true;
        }
        void Unload() override { loaded = false; }
        void Update(float dt, bool focused) override
        {
            if (TransitionStep(dt) || !focused)
                return;
            for (int32_t i = 0; i < itemCount; ++i)
            {
                Clicks += items[i].clicked;
                items[i].clicked = items[i].pressed = false;
            }
            if (Control && Control->menuCommand == MENU_CMD_BACK)
            {
                Control->menuCommand = MENU_CMD_NONE;
                Enter(1);
            }
        }
        CMenuControl* Control = nullptr;
    };

    static void Answer(int32_t, void*) {}
    static void Key(const char* name, bool held, bool pressed) { SetMenuKey(name, held, pressed); }

    SGridPage Page;
    SMessageBox Box;
    bool WasHeld = false;
};

// The main menu's fixed steps as a player drives it: keys down and up, a
// sub-list opened and closed by back, the mouse over the column, the quit
// box asked and cancelled, a page not built yet chosen. Beside it a stack of
// stand-in pages on a menu of its own takes tab presses back along the
// breadcrumb and is stacked again. The pages are entered once before the
// counted frames.
class CMainMenuStepsEntity : public CMenuControl
{
public:
    static inline uint32_t Steps = 0, Selections = 0, SubLists = 0, Jumps = 0;

    CMainMenuStepsEntity() : CMenuControl(false, false, false)
    {
        messageBox = &Box;
        loading = false;
    }
    bool Update() override
    {
        if (Steps++ == 0)
        {
            PushPage(this, &Menu, 1);
            activeSlot = displaySlots[0] == &Menu ? 0 : 1;
            // The movie's decoding is the video layer's, counted with the
            // front end's own frames: these count the page's steps.
            CloseAllMovies();
            for (STabPage& page : Tabbed)
                page.Control = &TabControl;
            Restack();
        }
        const uint32_t phase = Steps % 400;
        const bool down = phase == 20 || phase == 40 || phase == 100, up = phase == 60 || phase == 70;
        Key("MENU_DOWN", down, down);
        Key("MENU_UP", up, up);
        Key("MENU_ENTER", phase == 80, phase == 80);
        Key("MENU_BACK", phase == 120 || phase == 300, phase == 120 || phase == 300);
        keyboardNavigation = phase < 150;
        const float y = 396.0f + 36.0f * float((Steps / 15) % 7) + 16.0f;
        const bool held = phase == 200 || phase == 210;
        float cursor[2] = {1000.0f, phase >= 200 && phase < 220 ? 396.0f + 36.0f + 16.0f : y};
        if (phase == 240)
            Menu.items[MAIN_MENU_FIRST_ENTRY + 6].clicked = true; // the quit box
        HandleMenuInput(this, cursor, held, WasHeld && !held, held && !WasHeld);
        WasHeld = held;

        const int32_t selection = Menu.pageSelection;
        const float dt = GetKernel()->FixedStep;
        for (int32_t slot = 0; slot < 2; ++slot)
            if (displaySlots[slot] && displaySlots[slot]->loaded)
                displaySlots[slot]->Update(dt, slot == activeSlot && !messageBoxOpen);
        if (Box.loaded)
            Box.Update(dt, false);
        Selections += Menu.pageSelection != selection;
        SubLists += Menu.pageState == MAIN_MENU_SUB_LIST && phase == 110;

        // The breadcrumb: a press on a lower tab every 50 steps, stacked
        // again in the next.
        STabPage& top = Tabbed[2];
        if (phase % 50 == 10 && TabControl.stackDepth == 3)
        {
            top.items[top.firstTabItem + int32_t(Steps / 50) % 2].pressed = true;
            top.HandleTabBar();
            Jumps += TabControl.stackDepth < 3;
        }
        else if (phase % 50 == 11)
            Restack();
        return false;
    }
    bool Exit() override { return true; }

private:
    // A page as the pages behind the main menu are built, on the side menu.
    struct STabPage : SMenuPage
    {
        void Enter(int32_t mode) override
        {
            InitBase();
            owner = Control;
            tabName = &Label;
            if (mode == 0)
                return;
            for (int i = 0; i < 3; ++i)
                AppendItem();
            BuildTabBar();
            loaded = true;
        }
        void Unload() override { loaded = false; }
        CMenuControl* Control = nullptr;
        SStringEntry Label{const_cast<char*>("Tab"), nullptr, 2, 1.0f, 1.0f};
    };

    void Restack()
    {
        TabControl.stackDepth = 0;
        for (int32_t i = 0; i < 3; ++i)
            PushPage(&TabControl, &Tabbed[i], i == 2 ? 1 : 0);
        Tabbed[2].leaving = false;
    }
    static void Key(const char* name, bool held, bool pressed) { SetMenuKey(name, held, pressed); }

    SMainMenu Menu;
    SMessageBox Box;
    CMenuControl TabControl{false, false, false};
    STabPage Tabbed[3];
    bool WasHeld = false;
};

// The passes at the end of the warm-up in which the menus' movies are held.
constexpr uint32_t MOVIE_HOLD_PASSES = 10;

// Pauses a menu entity's current movie as its player's pause would, once
// the warm-up has played it: the decoder allocates as it streams
// (AllocationCounter.h), so no movie plays in the counted frames. The menu's
// movie manager goes on keeping its current movie there.
void HoldMenuMovie(uint32_t key, uint32_t pass)
{
    auto* menu = dynamic_cast<CMenuControl*>(GetKernel()->FindEntity(key));
    if (pass + MOVIE_HOLD_PASSES < WARM_UP_FRAMES || pass >= WARM_UP_FRAMES || !menu ||
        menu->currentMovie < 0 || menu->currentMovie >= MENU_MOVIE_SLOTS)
        return;
    VELMOR::SVideo* movie = menu->movieSlots[menu->currentMovie];
    if (movie && movie->Movie && !movie->Paused)
    {
        movie->Paused = 1;
        movie->Movie->Pause(true);
    }
}

// The menu entity's own fixed step and movie manager on an idle front end:
// a page of 256 items, the looping main-menu movie, a key now and then and
// the mouse moving and clicking through the input manager. The movie plays
// in the warm-up and is held for the counted frames.
class CMenuEntityScene : public CMenuControl
{
public:
    static constexpr uint32_t KEY = 520;
    static inline uint32_t Steps = 0, PostUpdates = 0, MovieFrames = 0;
    static inline bool MovieKept = false; // current and started at the last post-update

    CMenuEntityScene() : CMenuControl(false, false, false)
    {
        Init();
        displaySlots[1] = &Page;
        Page.owner = this;
        Page.Enter(1);
        char path[256];
        std::snprintf(path, sizeof path, "%s\\Movies\\ZVN_Main_menu.bik",
                      GetKernel()->GetPath("PATH_GRAPHICS"));
        OpenPageMovie(path, true, 0.5f);
        loading = false;
    }
    bool Update() override
    {
        ++Steps;
        const uint32_t phase = Steps % 240;
        SetMenuKey("MENU_DOWN", phase == 20, phase == 20);
        SetMenuKey("MENU_RIGHT", phase == 60, phase == 60);
        SetMenuKey("LMouseButton", phase >= 120 && phase < 124, phase == 120);
        if (phase >= 100)
            GetInputManager()->SetMousePosition(int(640.0f + 500.0f * std::cos(float(Steps) * 0.01f)),
                                                int(360.0f + 300.0f * std::sin(float(Steps) * 0.013f)));
        return CMenuControl::Update();
    }
    bool PostUpdate() override
    {
        ++PostUpdates;
        const bool result = CMenuControl::PostUpdate();
        const VELMOR::SVideo* movie = currentMovie >= 0 ? movieSlots[currentMovie] : nullptr;
        MovieKept = movie && movieStarted[currentMovie];
        if (movie && movie->CurrentFrame != LastFrame)
            ++MovieFrames;
        LastFrame = movie ? movie->CurrentFrame : -1;
        return result;
    }
    bool Exit() override
    {
        CloseAllMovies();
        return true;
    }

private:
    struct SIdlePage : SMenuPage
    {
        void Enter(int32_t mode) override
        {
            InitBase();
            if (mode == 0)
                return;
            zvtest::FillMenuGrid(*this);
            loaded = poppingIn = true;
        }
        void Unload() override { loaded = false; }
        void Update(float dt, bool) override { TransitionStep(dt); }
    };

    SIdlePage Page;
    int16_t LastFrame = -1;
};

// The career pages' fixed steps on the sample's career: the group page in
// one slot with its unlock pulse restarted now and then and a tile
// highlighted and not; the event page in the other, focused, driven by keys
// up and down, its scroll arrows pressed, its reveals of the events the last
// race unlocked and its money flash restarted. Both are entered once before
// the counted frames.
class CCareerStepsEntity : public CMenuControl
{
public:
    static inline uint32_t Steps = 0, Pulses = 0, Reveals = 0, Moves = 0, Flashes = 0;

    CCareerStepsEntity() : CMenuControl(false, false, false)
    {
        messageBox = &Box;
        loading = false;
    }
    bool Update() override
    {
        if (Steps++ == 0 && !Enter())
            return false;
        if (!Events.loaded || !Group.loaded)
            return false;
        const uint32_t phase = Steps % 240;
        Key("MENU_DOWN", phase == 20 || phase == 30, phase == 20 || phase == 30);
        Key("MENU_UP", phase == 50, phase == 50);
        keyboardNavigation = true;
        float cursor[2] = {0.0f, 0.0f};
        const int32_t focus = Events.focusedItem;
        HandleMenuInput(this, cursor, false, false, false);
        if (phase == 70)
            Events.items[CAREER_EVENT_SCROLL_DOWN_ITEM].pressed = true;
        if (phase == 80)
            Events.items[CAREER_EVENT_SCROLL_UP_ITEM].pressed = true;
        if (phase == 100)
        {
            Events.animTime2 = 0.0f;
            Events.moneyFlash = 1.0f;
        }
        if (phase == 0)
            Group.animTime2 = 0.0f;
        Group.items[Group.firstRowItem].hovered = phase < 120;

        const float dt = GetKernel()->FixedStep;
        for (int32_t slot = 0; slot < 2; ++slot)
            if (displaySlots[slot] && displaySlots[slot]->loaded)
                displaySlots[slot]->Update(dt, slot == activeSlot && !messageBoxOpen);
        Moves += Events.focusedItem != focus;
        Pulses += Group.pulseGroup >= 0 && Group.items[Group.firstOverlayItem].downColour[3] > 0.0f;
        Reveals += Events.items[CAREER_EVENT_FIRST_REVEAL_ITEM].visible;
        Flashes += Events.moneyFlash > 0.0f;
        return false;
    }
    bool Exit() override { return true; }

private:
    // The group page below, the event page on top, in the two slots.
    bool Enter()
    {
        auto* data = dynamic_cast<CGameData*>(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA));
        if (!data || data->Profile.groupProgress.GetCount() == 0)
            return false;
        data->Profile.block.currentGroup = 0;
        SRaceSession& s = data->Session;
        s.GroupUnlocked = GROUP_UNLOCK_SHOWN;
        const SGroupInfo* group = data->Profile.groupProgress.ValueAtAs<SGroupProgress>(0)->group;
        s.UnlockedEventCount = 0;
        for (int32_t i = 0; group && i < group->EventCount && s.UnlockedEventCount < 4; ++i)
            if (auto* e = data->Profile.eventProgress.FindAs<SEventProgress>(group->EventIds[i]))
            {
                e->locked = 0;
                s.UnlockedEvents[s.UnlockedEventCount++] = e;
            }
        activeSlot = 1;
        PushPage(this, &Group, 1);
        activeSlot = 0;
        PushPage(this, &Events, 1);
        activeSlot = 1;
        // The movies' decoding is the video layer's, counted with the front
        // end's own frames: these count the pages' steps.
        CloseAllMovies();
        return true;
    }
    static void Key(const char* name, bool held, bool pressed) { SetMenuKey(name, held, pressed); }

    SCareerGroupMenu Group;
    SCareerEventMenu Events;
    SMessageBox Box;
};

// The career event overview's steps on the sample's first event: its
// pictures loaded in the warm-up, then keys moving the focus, the mouse
// over the page, the profile switch flipped both ways, the scroll arrows
// pressed with nothing to scroll and the help box opened and answered.
class COverviewStepsEntity : public CMenuControl
{
public:
    static inline uint32_t Steps = 0, Flips = 0, Boxes = 0;
    static inline bool Shown = false;

    COverviewStepsEntity() : CMenuControl(false, false, false)
    {
        messageBox = &Box;
        loading = false;
    }
    bool Update() override
    {
        auto* data = dynamic_cast<CGameData*>(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA));
        if (Steps++ == 0)
        {
            if (data)
            {
                data->Session.CurrentEvent =
                    data->Profile.eventProgress.FindAs<SEventProgress>(HashName("G0_E1"));
                data->Profile.block.optionWord |= 0x3FFu; // every help seen: the box comes from the button
            }
            PushPage(this, &Page, 1);
            activeSlot = displaySlots[0] == &Page ? 0 : 1;
            // The movie's decoding is the front end's case.
            CloseAllMovies();
        }
        const uint32_t phase = Steps % 300;
        Key("MENU_RIGHT", phase == 20 || phase == 30, phase == 20 || phase == 30);
        Key("MENU_LEFT", phase == 60, phase == 60);
        Key("MENU_UP", phase == 80, phase == 80);
        Key("MENU_DOWN", phase == 90, phase == 90);
        keyboardNavigation = phase < 120;
        cursorX = 640.0f + 500.0f * std::cos(float(Steps) * 0.01f);
        cursorY = 360.0f + 300.0f * std::sin(float(Steps) * 0.013f);
        float cursor[2] = {cursorX, cursorY};
        HandleMenuInput(this, cursor, false, false, false);
        if (Page.loaded && !Page.poppingIn)
        {
            const int32_t controls = Page.ControlItem();
            if (phase == 130)
                Page.items[controls + 2].pressed = true; // the switch on
            if (phase == 160)
                Page.items[controls + 3].pressed = true; // and off
            if (phase == 190)
                Page.items[controls + 1].pressed = true; // one car: nothing to scroll
            if (phase == 200)
                Page.items[controls].pressed = true;
            if (phase == 220 && !messageBoxOpen)
            {
                Page.items[Page.HelpItem()].pressed = true;
                ++Boxes;
            }
            if (phase == 280 && messageBoxOpen && Box.okItem >= 0)
                Box.items[Box.okItem].clicked = true;
        }
        const uint8_t before = data ? data->Profile.block.timeTrialSwitch : 0;
        const float dt = GetKernel()->FixedStep;
        for (int32_t slot = 0; slot < 2; ++slot)
            if (displaySlots[slot] && displaySlots[slot]->loaded)
                displaySlots[slot]->Update(dt, slot == activeSlot && !messageBoxOpen);
        if (Box.loaded)
            Box.Update(dt, false);
        Flips += data && data->Profile.block.timeTrialSwitch != before;
        Shown = Page.loaded && data && data->Session.CurrentRace && data->Session.SelectedCar;
        return false;
    }
    bool Exit() override { return true; }

private:
    static void Key(const char* name, bool held, bool pressed) { SetMenuKey(name, held, pressed); }

    SCareerEventOverviewMenu Page;
    SMessageBox Box;
};

// The in-race menu with the pause page over no race: the page pops in, the
// sound fades, RESTART opens its box and CANCEL closes it, and RESUME
// leaves; the page is pushed again for the next round.
class CPauseStepsEntity : public CMenuControl
{
public:
    static inline uint32_t Steps = 0, Rounds = 0, Boxes = 0;

    CPauseStepsEntity() : CMenuControl(true, false, false)
    {
        messageBox = &Box;
        displaySlots[MENU_BOX_SLOT] = &Box;
        Box.owner = this;
        Page.owner = this;
        loading = false;
    }
    bool Update() override
    {
        ++Steps;
        if (!Page.loaded && !Page.leaving)
        {
            stackDepth = 0;
            PushPage(this, &Page, 1);
            activeSlot = displaySlots[0] == &Page ? 0 : 1;
            Phase = 0;
            ++Rounds;
        }
        ++Phase;
        if (Page.loaded && !Page.poppingIn && !Page.leaving)
        {
            if (Phase == 60 && !messageBoxOpen)
            {
                Page.items[Page.firstButton].clicked = true; // RESTART
                ++Boxes;
            }
            if (Phase == 90 && messageBoxOpen && Box.cancelItem >= 0)
                Box.items[Box.cancelItem].clicked = true;
            if (Phase == 150 && !messageBoxOpen)
                Page.items[Page.firstButton + 1].clicked = true; // RESUME
        }
        const float dt = GetKernel()->FixedStep;
        for (int32_t slot = 0; slot < 2; ++slot)
            if (displaySlots[slot] && displaySlots[slot]->loaded)
                displaySlots[slot]->Update(dt, slot == activeSlot && !messageBoxOpen);
        if (Box.loaded)
            Box.Update(dt, true);
        return false;
    }
    bool Exit() override { return true; }

private:
    uint32_t Phase = 0;
    SPauseMenu Page;
    SMessageBox Box;
};

// A race's level on Harbour01 in the rain, its objects knocked about and
// its three crates broken: each fixed step the physics world steps and the
// level updates (weather, the dynamic objects' drag, rolling, breaking and
// matrices, the traffic, a sound cue). The crates break in the warm-up:
// the level's break takes no memory (LevelUpdateTest), but the world's
// step makes the pieces' first contacts in a new 16 KB block of Box2D's
// own allocator, as it does for any first crowd of contacts. The race
// entity's key, so that the track scripts define the object types in this
// level.
class CLevelStepsEntity : public zvtest::RaceStandIn
{
public:
    static inline uint32_t Steps = 0, Moving = 0, Pieces = 0;
    static inline SRaceInfo Rain{};

    CLevelStepsEntity()
    {
        Rain.Weather = 1;
        Rain.MinWeatherIntensity = Rain.MaxWeatherIntensity =
            0.5f; // no lightning: its thunder is the race's cue
        if (auto* data = dynamic_cast<CGameData*>(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA)))
            data->Session.CurrentRace = &Rain;
    }
    // After registration: the track's scripts need the race in the kernel.
    bool Load()
    {
        if (!LoadTrackFile("Tracks\\Harbour01.trk", Level))
            return false;
        NewWorld();
        BuildLevelCollision(Level);
        // A cue that keeps trying to start: the race has no ambient bank here.
        NewSoundCue(Level, 0x42421239)->Sound = 3;
        return Level.DynamicObjectBodies.GetCount() > 0;
    }
    bool Update() override
    {
        ++Steps;
        // Now and then an object is pushed, so drag and rolling run.
        const uint32_t n = Level.DynamicObjectBodies.GetCount();
        if (n && Steps % 30 == 0)
            if (auto* object = Level.DynamicObjectBodies.ValueAtAs<STrackObject>((Steps / 30) % n);
                object->Body)
                object->Body->SetLinearVelocity(b2Vec2(3.0f, 1.0f));
        // A crate hit hard now and then, after the warm-up's steps.
        if (Steps >= 100 && Steps <= 200 && Steps % 50 == 0)
        {
            uint32_t crate = 0;
            for (uint32_t i = 0; i < Level.PlacedObjects.GetCount(); ++i)
            {
                auto* object = Level.PlacedObjects.ValueAtAs<STrackObject>(i);
                if (object->TypeId == BREAKABLE_OBJECT_TYPE_ID && crate++ == (Steps - 100) / 50)
                {
                    object->HitPending = 1;
                    object->ThrownVelocity[0] = 2.0f;
                }
            }
        }
        World->Step(1.0f / 120.0f, 8, 3);
        UpdateLevel(Level, 1.0f / 120.0f);
        Pieces = Level.SpawnedObjects.GetCount();
        for (uint32_t i = 0; i < n; ++i)
        {
            const auto* object = Level.DynamicObjectBodies.ValueAtAs<STrackObject>(i);
            Moving += object->Body && object->Body->IsAwake();
        }
        return false;
    }
    bool Exit() override
    {
        UnloadLevel(Level);
        if (auto* data = dynamic_cast<CGameData*>(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA)))
            data->Session.CurrentRace = nullptr;
        return true;
    }
};

// A car drifting over the sample track's road as the car step drives it:
// each fixed step its model moves where the body went, its rig world steps,
// the gearbox and pedals act, the rigs are pushed, the drivetrain drives the
// four wheels, which take their slips, forces and torques and extend their
// skid marks in the world's skid marks, and the engine speed follows. The
// car is built by hand in a running test race of its own, wearing the first
// sample car's model.
class CDriftingCarEntity : public VMRKERNEL::CEntity
{
public:
    static constexpr uint32_t KEY = 2050;
    static inline uint32_t Steps = 0, Marking = 0, Frames = 0;
    static inline bool Sounding = false;
    static inline float EngineSpeed = 0.0f, Pitch = 0.0f;
    // Well into the counted frames the car runs onto dirt: its wheels'
    // first dirt smoke copies are spawned there.
    static inline uint32_t DirtFrom = 0;
    static inline bool DirtSmoke = false;

    CDriftingCarEntity() : CEntity("CDriftingCarEntity")
    {
        using namespace VELMOR;
        CWorld* world = GetWorld(GetEngineRoot());
        CSkidMarks* marks = GetSkidMarks(world);
        SetSkidTexture(marks, "Graphics\\Effects", "skids", 0);
        SetSkidTexture(marks, "Graphics\\Effects", "skidsNRM", 1);
        Race.MakeCars(1);
        Car = &Race.Cars[0];
        zvtest::BuildTestCar(*Car, Race.World.get(), marks);
        zvtest::GiveTestEngine(*Car);
        Car->Controls->Throttle = 0.8f;
        Race.Running = true;
        Car->Model = zvtest::LoadSampleCarModel(world, zvtools::SampleCars().front());
        Car->GroundCircle = zvtest::LoadSampleCarModel(world, zvtools::SampleCars().front());
        Car->AttachedInstances[31] = zvtest::LoadSampleCarModel(world, zvtools::SampleCars().front());
        Car->DriftLevel = 0.5f;
        Car->GravelContacts = 1;
        Car->SoundSkidLat = 0;
        Car->SoundSkidLon = 5;
        Car->SoundSkidLonThreshold = Car->SoundSkidLonLimit = 0.01f;
        Car->SoundSkidLatThreshold = Car->SoundSkidLatLimit = 0.1f;
        // A drizzle: the rear wheels steam, the road stays dry enough to mark.
        Race.Level.RainFlag = 1;
        Race.Level.RainLevel = 0.05f;
        Car->Wheels[0]->SmoothedWetness = 0.5f; // rain on the tyres
        CSoundManagerPC* sounds = GetSoundManager();
        if (!sounds->Ready)
            sounds->Init(); // on SDL's dummy device
        Race.SoundBank = sounds->LoadBank("gamesound.fsb");
        for (uint32_t i = 0; i < 84; ++i)
            sounds->DefineSound(i, true, true, Race.SoundBank, 10.0f, 170.0f);
        // The built-in emitters, as the level graphics make them.
        VELMOR::CParticleManager* particles = GetParticleManager(world);
        for (const char* name :
             {"Smoke", "SmokeDirt", "watervapor", "watervaporOver", "WaterSplash", "Gravel"})
            if (!FindParticleEmitterByKey(particles, HashName(name), nullptr, true))
                CreateParticleEmitter(particles, name, nullptr);
    }

    bool Loaded() const { return Car->Model != nullptr; }
    bool OnMessage(VMRKERNEL::SEntityMessage*) override { return false; }
    const char* GetClassName() override { return "CDriftingCarEntity"; }
    bool Update() override
    {
        Car->DirtContacts = DirtFrom && Steps >= DirtFrom ? 1 : 0;
        zvtest::DriftTestCar(*Car, Steps, GetKernel()->FixedStep);
        const float t = float(Steps++) * GetKernel()->FixedStep;
        MakeMatrixFromEulerXYZ(Placement, 0.0f, 0.05f * t, 0.0f);
        Placement.m[12] = CENTRE[0] + 20.0f * std::cos(0.05f * t);
        Placement.m[14] = CENTRE[2] + 20.0f * std::sin(0.05f * t);
        if (Car->Model)
            VELMOR::SetModelMatrix(Car->Model, &Placement);
        Car->Body->SetTransform(b2Vec2(Placement.m[12], Placement.m[14]), -0.05f * t);
        Car->Heading = -0.05f * t;
        zvtest::StepCarParts(*Car, GetKernel()->FixedStep);
        float lateral = 0.0f, longitudinal = 0.0f;
        for (SWheel* wheel : Car->Wheels)
        {
            lateral += 0.25f * std::fabs(wheel->WeightedSlipAngle);
            longitudinal = std::max(longitudinal, wheel->WeightedSlipRatioMagnitude);
        }
        Car->UpdateSounds(GetKernel()->FixedStep, lateral,
                          longitudinal * (Car->Brake + Car->Throttle) * 0.5f);
        Sounding = Car->SkidSounds[0].Record && Car->SkidSounds[1].Record;
        Marking += Car->Wheels[2]->SkidTrail->Drawing;
        EngineSpeed = Car->EngineSpeed;
        Pitch = Car->FrontRearChassis->GetAngle();
        // A wheel's first smoke key (Wheel.h) with a dirt smoke copy.
        VELMOR::CParticleManager* particles =
            VELMOR::GetParticleManager(VELMOR::GetWorld(VELMOR::GetEngineRoot()));
        const auto* keys = static_cast<const uint8_t*>(Car->ParticleUser());
        for (int32_t i = 0; Car->DirtContacts && !DirtSmoke && i < 4; ++i)
            DirtSmoke =
                VELMOR::FindParticleEmitterByKey(particles, HashName("SmokeDirt"), keys + 1 + 2 * i, true);
        return false;
    }
    bool PostUpdate() override
    {
        ++Frames;
        return Car->PostUpdate();
    }
    // The car and its model go before the world.
    bool Exit() override
    {
        Race.Cars.reset();
        return true;
    }

private:
    static constexpr float CENTRE[3] = {808.98f, 0.0f, -790.0f};
    zvtest::VehicleRaceStandIn Race;
    CVehicle* Car = nullptr;
    SMatrix44 Placement{};
};
uint32_t g_DriftSteps = 0;

// Four cars of a test race taking their whole car step on a closed racing
// line over the sample track: the player drifting in the slipstream of the
// car ahead (its particle copy, the crowd's hit points, the drift scoring),
// the others held on the line behind it. The race world steps after them.
class CCarStepEntity : public VMRKERNEL::CEntity
{
public:
    static constexpr uint32_t KEY = 2052;
    static constexpr int32_t CARS = 4;
    static inline uint32_t Steps = 0;
    static inline float Slipstream = 0.0f;
    static inline uint32_t Drifts = 0;

    CCarStepEntity() : CEntity("CCarStepEntity"), Drive(false)
    {
        const float cx = CENTRE[0], cz = CENTRE[2];
        Made = Drive.SetLine({{cx - 60, cz - 40}, {cx + 60, cz - 40}, {cx + 60, cz + 40}, {cx - 60, cz + 40}},
                             true);
        zvtest::VehicleRaceStandIn& race = Drive.Race;
        // A bend everywhere, so that drifts start and are judged.
        for (int32_t i = 0; Made && i < int32_t(race.Level.RacingLineLength); ++i)
            race.Level.RacingLineSamples[i].Radius = 80.0f;
        race.MakeCars(CARS);
        race.Running = true;
        race.RaceClock = 30.0f;
        VELMOR::CSkidMarks* marks = VELMOR::GetSkidMarks(VELMOR::GetWorld(VELMOR::GetEngineRoot()));
        for (int32_t i = 0; i < CARS; ++i)
            zvtest::BuildSteppedTestCar(race.Cars[i], race.World.get(), marks, i);
        race.Cars[0].CarAhead = &race.Cars[1];
        race.Cars[0].CarBehind = &race.Cars[CARS - 1];
    }
    bool Ready() const { return Made; }
    bool OnMessage(VMRKERNEL::SEntityMessage*) override { return false; }
    const char* GetClassName() override { return "CCarStepEntity"; }
    bool Update() override
    {
        // What the race world would do with the cars: round the bottom
        // straight, the player sliding 0.3 rad off its path.
        const float x = CENTRE[0] - 50.0f + float(Steps % 600) * 0.15f;
        for (int32_t i = 0; i < CARS; ++i)
        {
            CVehicle& car = Drive.Race.Cars[i];
            const bool drifting = i == 0 && Steps % 240 < 120;
            car.Body->SetTransform(b2Vec2(x + 6.0f * float(i), CENTRE[2] - 40.0f), drifting ? 0.3f : 0.0f);
            car.Body->SetLinearVelocity(b2Vec2(18.0f, 0.0f));
            car.Body->SetAngularVelocity(0.0f);
            for (SWheel* wheel : car.Wheels)
                wheel->AngularSpeed = 40.0f;
        }
        Drive.Step();
        ++Steps;
        Slipstream = std::max(Slipstream, Drive.Race.Cars[0].SlipstreamAmount);
        Drifts += Drive.Race.Drift.Active;
        return false;
    }
    bool Exit() override
    {
        Drive.Race.Cars.reset();
        return true;
    }

private:
    static constexpr float CENTRE[3] = {808.98f, 0.0f, -790.0f};
    zvtest::DrivingHarness Drive;
    bool Made = false;
};
uint32_t g_CarSteps = 0;

// The race's own step, as the kernel runs it twice a frame, on a race built
// by hand: four test cars on a closed line over Canyon's middle, offline and
// past its start; the player's car sampled from the idle input and
// recorded, the computers driving, the world and the level stepped, the
// bonus and carnage windows opening and closing. Under the race's key.
class CRaceStepsEntity : public CGameControl
{
public:
    static constexpr int32_t CARS = 4;
    static inline int32_t Steps = 0;
    static inline float Distance = 0.0f;

    bool Make()
    {
        GameData = dynamic_cast<CGameData*>(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA));
        CreatePhysicsWorld();
        const float cx = CENTRE[0], cz = CENTRE[2];
        SLevelSpline* line = zvtest::MakeStraightPiecesSpline(
            {{cx - 60, cz - 40}, {cx + 60, cz - 40}, {cx + 60, cz + 40}, {cx - 60, cz + 40}}, true);
        Level.NamedSplines.Insert(HashName("RACING_LINE"), line);
        if (BuildRacingLine(Level, line) != ERacingLineBuild::Built)
            return false;
        for (int32_t i = 0; i < int32_t(Level.RacingLineLength); ++i)
        {
            Level.RacingLineSamples[i].LeftLimit = -zvtest::OPEN_CORRIDOR;
            Level.RacingLineSamples[i].RightLimit = zvtest::OPEN_CORRIDOR;
        }
        Level.EnableDynamicCrowd = 1;
        CarCount = CARS;
        Vehicles = new CVehicle[CARS];
        ControlSamples = new SControlSample[CARS];
        ReplayBuffer = new CReplayBuffer;
        ReplayBuffer->Rewind(true);
        VELMOR::CSkidMarks* marks = VELMOR::GetSkidMarks(VELMOR::GetWorld(VELMOR::GetEngineRoot()));
        for (int32_t i = 0; i < CARS; ++i)
        {
            CVehicle& car = Vehicles[i];
            zvtest::BuildSteppedTestCar(car, PhysicsWorld, marks, i);
            car.Body->SetTransform(b2Vec2(cx - 50.0f + 8.0f * float(i), cz - 40.0f), 0.0f);
            car.Race = this;
            car.GameData = GameData;
            car.Controls = &ControlSamples[i];
            car.DriverKind = i == 0 ? DRIVER_LOCAL : DRIVER_COMPUTER;
        }
        RaceRunning = 1;
        Loaded = 1;
        Busy = 0;
        return true;
    }
    bool Update() override
    {
        if (StepCounter % 120 == 0)
        {
            BonusWindowTimer = 0.1f;
            BonusOvertakes = 2;
            CarnageWindowTimer = 0.1f;
            CarnageCount = 3;
        }
        CGameControl::Update();
        Steps = StepCounter;
        Distance = Vehicles ? Vehicles[1].LineDistance : 0.0f;
        return false;
    }

private:
    static constexpr float CENTRE[3] = {808.98f, 0.0f, -790.0f};
};
int32_t g_RaceSteps = 0;

// The race's contact rules in its world's steps: the player's car and a
// computer's driving through dirt, gravel, a tunnel, a bump and two zones of
// one sound cue, along a wall, into a cone and into the dynamic crowd, and
// the two cars touching. The race is not registered: its world is stepped here.
class CRaceContactsEntity : public VMRKERNEL::CEntity
{
public:
    static constexpr uint32_t KEY = 2053;
    static constexpr uint32_t SPECTATORS = 16;
    static inline uint32_t Steps = 0;
    static inline uint32_t CueZones = 0; // steps the player's car spent in the cue's zones
    static inline uint32_t Scrapes = 0;
    static inline int32_t Cones = 0;
    static inline uint32_t Down = 0; // spectators knocked aside or run over

    CRaceContactsEntity() : CEntity("CRaceContactsEntity")
    {
        Race.CreatePhysicsWorld();
        Race.RaceRunning = 1;
        Race.Level.EnableDynamicCrowd = 1;
        Race.CarCount = 2;
        Race.Vehicles = new CVehicle[2];
        b2World& world = *Race.PhysicsWorld;
        for (int32_t i = 0; i < 2; ++i)
        {
            CVehicle& car = Race.Vehicles[i];
            car.Race = &Race;
            car.GridIndex = i;
            car.DriverKind = i == 0 ? DRIVER_LOCAL : DRIVER_COMPUTER;
            car.DrawLevel = 1;
            for (SWheel*& wheel : car.Wheels)
                wheel = new SWheel;
            car.Body = Box(world, b2_dynamicBody, 0.0f, 4.0f * float(i), 2.0f, 1.0f, &car, nullptr);
            SetDensity(*car.Body, 200.0f); // 1600 kg
        }
        const uint32_t kinds[] = {1, 6, 5, 3, 7, 7};
        const float marks[] = {0.0f, 0.0f, 1.0f, 0.0f, 21.0f, 21.0f};
        for (uint32_t k = 0; k < 6; ++k)
        {
            SCollisionRecord& r = Records[k];
            r = SCollisionRecord{};
            r.Kind = kinds[k];
            r.Mark = marks[k];
            const float x = 10.0f + 10.0f * float(k) + (k == 5 ? -4.0f : 0.0f);
            const float corners[6] = {x - 5.0f, -5.0f, x + 5.0f, -5.0f, x, 5.0f};
            std::memcpy(r.Corners, corners, sizeof corners);
            Box(world, b2_staticBody, x, 0.0f, 5.0f, 5.0f, nullptr, &r)->GetFixtureList()->SetSensor(true);
        }
        Box(world, b2_staticBody, 70.0f, -2.4f, 5.0f, 0.5f, nullptr, nullptr); // the wall along the path
        Cone.TypeId = 0x1234;
        Cone.Type = &ConeType;
        ConeProxy.Object = &Cone;
        ConeProxy.SlalomGate = 1;
        ConeProxy.GateIndex = 5;
        Cone.Proxy = &ConeProxy;
        Cone.Body = Box(world, b2_dynamicBody, 80.0f, 0.0f, 0.4f, 0.4f, &ConeProxy, nullptr);
        Cone.Fixture = Cone.Body->GetFixtureList();
        for (uint32_t i = 0; i < SPECTATORS; ++i)
        {
            auto* proxy = new CLevel::SGenericProxy; // the level's maps own it
            proxy->Spectator = 1;
            b2Body* body = Box(world, b2_dynamicBody, 86.0f + float(i), 0.0f, 0.25f, 0.25f, proxy, nullptr);
            SetDensity(*body, 300.0f); // 75 kg
            Race.Level.SpectatorBodies.Insert(i, body);
            Race.Level.SpectatorProxies.Insert(i, proxy);
        }
    }
    bool OnMessage(VMRKERNEL::SEntityMessage*) override { return false; }
    const char* GetClassName() override { return "CRaceContactsEntity"; }
    bool Update() override
    {
        // Round and round the zones: out at 0 m, back at 100 m (inside the
        // warm-up), teleported so that every contact begins and ends again.
        const float x = float(Steps % 200) * 0.5f;
        Race.Vehicles[0].Body->SetTransform(b2Vec2(x, 0.0f), 0.0f);
        Race.Vehicles[0].Body->SetLinearVelocity(b2Vec2(60.0f, -0.5f));
        Race.Vehicles[1].Body->SetTransform(b2Vec2(x + 0.5f, 2.1f), 0.0f);
        Race.Vehicles[1].Body->SetLinearVelocity(b2Vec2(60.0f, -2.0f));
        Race.ConeHitCooldown = std::max(Race.ConeHitCooldown - 1.0f / 120.0f, 0.0f);
        Race.PhysicsWorld->Step(1.0f / 120.0f, 8, 3);
        ++Steps;
        CueZones += Race.Level.SoundCues.GetCount() != 0;
        Scrapes += Race.Vehicles[0].WallContactTimer > 0.0f;
        Race.Vehicles[0].WallContactTimer = 0.0f;
        Cones = Race.ConesHit;
        Down = 0;
        for (uint32_t i = 0; i < Race.Level.SpectatorProxies.GetCount(); ++i)
            Down += Race.Level.SpectatorProxies.ValueAtAs<CLevel::SGenericProxy>(i)->Down;
        return false;
    }
    bool Exit() override { return true; }

private:
    static void SetDensity(b2Body& body, float density)
    {
        body.GetFixtureList()->SetDensity(density);
        body.ResetMassData();
    }
    static b2Body* Box(b2World& world, b2BodyType type, float x, float z, float hx, float hz,
                       VMRKERNEL::CEntity* entity, SCollisionRecord* record)
    {
        b2BodyDef def;
        def.type = type;
        def.position.Set(x, z);
        def.userData.pointer = reinterpret_cast<uintptr_t>(entity);
        b2Body* body = world.CreateBody(&def);
        b2PolygonShape box;
        box.SetAsBox(hx, hz);
        b2FixtureDef fixture;
        fixture.shape = &box;
        fixture.density = 1.0f;
        fixture.userData.pointer = reinterpret_cast<uintptr_t>(record);
        body->CreateFixture(&fixture);
        return body;
    }

    CGameControl Race;
    SCollisionRecord Records[6] = {};
    STrackObjectType ConeType{};
    STrackObject Cone{};
    CLevel::SGenericProxy ConeProxy;
};
uint32_t g_ContactSteps = 0;

// The menu's draw of a full page, every kind of item and every effect: a
// sprite and a label on each button, boxed, clipped, typewriter and plain
// texts, point filtering, the box darkening above it, the sparkle and the
// cursor, drawn from the sample atlases. Under a key of its own, beside the
// front end's own menu.
class CMenuDrawEntity : public CMenuControl
{
public:
    static inline uint32_t Draws = 0;
    static constexpr uint32_t KEY = 2051;

    CMenuDrawEntity() : CMenuControl(false, false, false)
    {
        zvtest::MakeFrontEndSprites(sprites);
        loading = false;
        Label = {LabelText, g_InterfaceFonts[FONT_PROXIMATHIN], 0, 0.5f, 1.0f};
        zvtest::FillMenuGrid(Page);
        for (int32_t i = 0; i < Page.itemCount; ++i)
        {
            SMenuItem& item = Page.items[i];
            item.kind = i % 4 == 3 ? MENU_ITEM_TEXT : MENU_ITEM_BUTTON;
            item.sprite = i % 4 == 3 ? nullptr : sprites.backButtonSprite;
            item.text = &Label;
            item.wrapText = i % 2 == 0;
            item.typewriter = i % 5 == 0;
            item.clip = i % 9 == 0;
            item.clipRect[2] = item.clipRect[3] = 40.0f;
            item.pointFilter = i % 11 == 0;
            item.autoTextColour = i % 3 == 0;
            item.hovered = i % 6 == 0;
        }
        Page.items[7].text = nullptr;
        Page.items[7].kind = MENU_ITEM_TEXT;
        Page.items[7].sprite = reinterpret_cast<HGE_Animation*>(PlainText);
        Page.loaded = true;
        Page.alpha = 0.8f;
        Box.loaded = true;
        Box.alpha = 0.5f; // tilted in
        messageBox = &Box;
        displaySlots[0] = &Page;
        displaySlots[MENU_BOX_SLOT] = &Box;
        cursorX = 300.0f;
        cursorY = 200.0f;
    }
    bool Update() override
    {
        sparkleLevel = 1.0f; // as the arcade page holds it
        return false;
    }
    bool Draw() override
    {
        ++Draws;
        return CMenuControl::Draw();
    }
    bool Exit() override
    {
        zvtest::ReleaseFrontEndSprites(sprites);
        return true;
    }

private:
    char LabelText[32] = "A label of the page";
    char PlainText[16] = "plain";
    SStringEntry Label = {};
    SMenuPage Page;
    SMessageBox Box;
};

// The arcade page's steps and draw over the sample catalogue and the new
// profile: entered in the warm-up, its pictures loaded there, then in the
// counted frames keys moving the focus and the options, the gearbox and the
// grid arrows pressed. Under the front end's key, the program's own front
// end removed.
class CArcadePageEntity : public CMenuControl
{
public:
    static inline uint32_t Steps = 0, Draws = 0, Presses = 0;
    static inline bool Shown = false; // the race, the car and the race's pictures were on the page
    CArcadePageEntity() : CMenuControl(false, false, false)
    {
        zvtest::MakeFrontEndSprites(sprites);
        loading = false;
        activeSlot = 0;
        displaySlots[0] = &Page;
        textEntryActive = true; // no cursor
    }
    bool Update() override
    {
        if (!Entered)
        {
            Entered = true;
            Page.pageMode = ARCADE_MODE_ARCADE;
            Page.Enter(1);
            // The movie's decoding is the video layer's, counted with the
            // front end's own frames: these count the page's steps.
            CloseAllMovies();
            keyboardNavigation = true;
        }
        ++Steps;
        const uint32_t phase = Steps % 240;
        Key("MENU_DOWN", phase == 20, phase == 20);
        Key("MENU_UP", phase == 120, phase == 120);
        float cursor[2] = {cursorX, cursorY};
        HandleMenuInput(this, cursor, false, false, false);
        static const int32_t PRESSED[] = {ARCADE_ITEM_OPTION_A_SECOND, ARCADE_ITEM_OPTION_B_FIRST,
                                          ARCADE_ITEM_GEAR_MANUAL,     ARCADE_ITEM_GEAR_AUTOMATIC,
                                          ARCADE_ITEM_SCROLL_DOWN,     ARCADE_ITEM_SCROLL_UP};
        if (phase % 40 == 30)
        {
            Page.items[PRESSED[(Steps / 40) % 6]].pressed = true;
            ++Presses;
        }
        Page.Update(GetKernel()->FixedStep, true);
        Shown = Page.loaded && Page.items[ARCADE_ITEM_ROW0].down && Page.previewsLoaded.load() &&
                Page.carPreviews[0].loaded.load();
        return false;
    }
    bool PostUpdate() override { return true; } // no movies
    bool Draw() override
    {
        ++Draws;
        return CMenuControl::Draw();
    }
    bool Exit() override
    {
        if (Page.loaded)
            Page.Unload();
        zvtest::ReleaseFrontEndSprites(sprites);
        return true;
    }

private:
    static void Key(const char* name, bool held, bool pressed)
    {
        if (SInputAction* a = GetInputManager()->FindAction(HashName(name)))
        {
            a->Held = held;
            a->Pressed = pressed;
            a->Value = held ? 1.0f : 0.0f;
        }
    }
    bool Entered = false;
    SArcadeMenu Page;
};

// The garage page's steps and draw over the sample catalogue and the new
// profile: entered in the warm-up, where its car picture and brand logos
// load, then in the counted frames keys moving the focus, the sort
// drop-down opened, a key chosen (both lists rebuilt and sorted) and the
// scroll arrows pressed. Under the front end's key, as the arcade page.
class CGaragePageEntity : public CMenuControl
{
public:
    static inline uint32_t Steps = 0, Draws = 0, Presses = 0;
    static inline bool Shown = false; // the chosen car's row and picture were on the page
    CGaragePageEntity() : CMenuControl(false, false, false)
    {
        zvtest::MakeFrontEndSprites(sprites);
        loading = false;
        activeSlot = 0;
        displaySlots[0] = &Page;
        textEntryActive = true; // no cursor
    }
    bool Update() override
    {
        if (!Entered)
        {
            Entered = true;
            Page.Enter(1);
            CloseAllMovies();
            keyboardNavigation = true;
        }
        ++Steps;
        const uint32_t phase = Steps % 240;
        Key("MENU_DOWN", phase == 20, phase == 20);
        Key("MENU_UP", phase == 120, phase == 120);
        float cursor[2] = {cursorX, cursorY};
        HandleMenuInput(this, cursor, false, false, false);
        static const int32_t CLICKED[] = {GARAGE_ITEM_SORT_OPEN_ARROW, GARAGE_ITEM_SORT_OPTION0 + 2,
                                          GARAGE_ITEM_SORT_CURRENT,    GARAGE_ITEM_SORT_CLOSE_ARROW,
                                          GARAGE_ITEM_SCROLL_DOWN,     GARAGE_ITEM_SCROLL_UP};
        if (phase % 40 == 30)
        {
            Page.items[CLICKED[(Steps / 40) % 6]].clicked = true;
            ++Presses;
        }
        Page.Update(GetKernel()->FixedStep, true);
        Shown = Page.loaded && Page.carPreviews[MENU_CAR_PREVIEW_LARGE].loaded.load() &&
                Page.items[GARAGE_ITEM_PICTURE].visible;
        return false;
    }
    bool PostUpdate() override { return true; } // no movies
    bool Draw() override
    {
        ++Draws;
        return CMenuControl::Draw();
    }
    bool Exit() override
    {
        if (Page.loaded)
            Page.Unload();
        zvtest::ReleaseFrontEndSprites(sprites);
        return true;
    }

private:
    static void Key(const char* name, bool held, bool pressed)
    {
        if (SInputAction* a = GetInputManager()->FindAction(HashName(name)))
        {
            a->Held = held;
            a->Pressed = pressed;
            a->Value = held ? 1.0f : 0.0f;
        }
    }
    bool Entered = false;
    SGarageMenu Page;
};

// The options page on its controls tab with the capture armed for a row,
// then its audio and gameplay tabs, with arrows and choices clicked in turn.
class COptionsPageEntity : public CMenuControl
{
public:
    static inline uint32_t Steps = 0, Draws = 0, Clicks = 0;
    static inline bool Armed = false; // the capture was armed in a counted step
    COptionsPageEntity() : CMenuControl(false, false, false)
    {
        zvtest::MakeFrontEndSprites(sprites);
        loading = false;
        activeSlot = 0;
        displaySlots[0] = &Page;
        textEntryActive = true; // no cursor
    }
    bool Update() override
    {
        if (!Entered)
        {
            Entered = true;
            Page.owner = this;
            Page.Enter(1);
            CloseAllMovies();
        }
        ++Steps;
        const uint32_t phase = Steps % 480;
        auto click = [&](int32_t item)
        {
            Page.items[item].clicked = true;
            ++Clicks;
        };
        if (phase == 10)
            click(Page.tabs[OPTIONS_TAB_CONTROLS]);
        else if (phase == 20)
            click(Page.keyboardBinding[3]);
        else if (phase == 200)
        {
            GetInputManager()->DisarmCapture();
            click(Page.tabs[OPTIONS_TAB_AUDIO]);
        }
        else if (phase > 200 && phase < 300 && phase % 20 == 0)
            click((phase / 20) % 2 ? Page.volumeLeft[VOLUME_EFFECTS] : Page.volumeRight[VOLUME_EFFECTS]);
        else if (phase == 300)
            click(Page.tabs[OPTIONS_TAB_GAMEPLAY]);
        else if (phase > 300 && phase % 20 == 0)
        {
            Page.items[Page.pairRight[PAIR_RACING_LINE]].down ^= true;
            click(Page.pairRight[PAIR_RACING_LINE]);
        }
        Page.Update(GetKernel()->FixedStep, true);
        Armed = Armed || GetInputManager()->IsCaptureArmed();
        return false;
    }
    bool PostUpdate() override { return true; } // no movies
    bool Draw() override
    {
        ++Draws;
        return CMenuControl::Draw();
    }
    bool Exit() override
    {
        if (Page.loaded)
            Page.Unload();
        zvtest::ReleaseFrontEndSprites(sprites);
        return true;
    }

private:
    bool Entered = false;
    SOptionsMenu Page;
};

// The records pages side by side over the sample data: the achievements
// grid scrolled both ways and the leaderboards' rows. Their boards are asked
// for in the warm-up only (a request is the store's work); the counted
// frames show a table of ten entries, Global and then a class tab's times,
// and click its rows.
class CRecordsPagesEntity : public CMenuControl
{
public:
    static inline uint32_t Steps = 0, Draws = 0, Scrolls = 0, RowClicks = 0;
    static inline bool Shown = false; // both pages loaded, ten rows of text
    CRecordsPagesEntity() : CMenuControl(false, false, false)
    {
        zvtest::MakeFrontEndSprites(sprites);
        loading = false;
        activeSlot = 0;
        displaySlots[0] = &Records;
        displaySlots[1] = &Boards;
        Records.owner = Boards.owner = this;
        textEntryActive = true; // no cursor
    }
    bool Update() override
    {
        const float dt = GetKernel()->FixedStep;
        if (!Entered)
        {
            Entered = true;
            Records.Enter(1);
            Boards.Enter(1);
            CloseAllMovies();
        }
        ++Steps;
        if (Steps == 40)
            Boards.items[Boards.tabPanelItem + 3].clicked = true; // a class tab: its times
        if (Steps == 60)
        {
            // The table as a download leaves it: ten players.
            g_LeaderboardEntries.Count = LEADERBOARD_TABLE_ENTRIES;
            for (int32_t k = 0; k < LEADERBOARD_TABLE_ENTRIES; ++k)
            {
                g_LeaderboardEntries.Entries[k] = {uint64_t(7000 + k), k + 1, 60000 + 1000 * k, 1, 0};
                g_LeaderboardEntries.Details[k][0] = DEFAULT_CAR_INDEX;
            }
            g_LeaderboardEntries.Ready = true;
        }
        const uint32_t phase = Steps % 120;
        if (Steps > 60 && phase == 30)
        {
            Records.items[Records.scrollItem + (Steps / 120) % 2].pressed = true;
            ++Scrolls;
        }
        if (Steps > 60 && phase == 90)
        {
            Boards.items[Boards.firstRowItem + 6 * int32_t((Steps / 120) % 10)].clicked = true;
            ++RowClicks;
        }
        Records.Update(dt, true);
        Boards.Update(dt, false);
        Shown = Records.loaded && Boards.loaded && g_LeaderboardEntries.Ready &&
                std::strcmp(Boards.rowTexts[BANK_RANK][9], "10") == 0 &&
                Boards.rowTexts[BANK_SCORE][9][2] == ':';
        return false;
    }
    bool PostUpdate() override { return true; } // no movies
    bool Draw() override
    {
        ++Draws;
        return CMenuControl::Draw();
    }
    bool Exit() override
    {
        if (Records.loaded)
            Records.Unload();
        if (Boards.loaded)
            Boards.Unload();
        ReleaseMultiplayerSprites();
        zvtest::ReleaseFrontEndSprites(sprites);
        return true;
    }

private:
    bool Entered = false;
    SAchievementsMenu Records;
    SLeaderboardsMenu Boards;
};

// The race's three bonus pop-ups, each started again as it ends so that
// the drift, the slalom streak and every shared kind in turn are drawn,
// fading in and out, over HUD animations and the interface font.
// The end-of-race page over a finished race of 16 cars, 10 of them in:
// its rows slide in and are filled, its header rewritten, every step.
class CEndRacePageEntity : public CMenuControl
{
public:
    static inline uint32_t Steps = 0, Draws = 0;
    static inline bool Filled = false; // the last finished row was written
    static constexpr int32_t CARS = 16, FINISHED = 10;
    CEndRacePageEntity() : CMenuControl(true, false, false)
    {
        zvtest::MakeFrontEndSprites(sprites);
        loading = false;
        activeSlot = 0;
        displaySlots[0] = &Page;
        textEntryActive = true; // no cursor
        zvtest::MakeFinishedRace(Race, CARS, FINISHED, 3, 70.0f);
        Data.Session.RaceType = RACE_STANDARD; // neither single nor event: no result movie
        Page.data = &Data;
        Page.race = &Race;
    }
    bool Update() override
    {
        if (!Entered)
        {
            Entered = true;
            Page.owner = this;
            Page.Enter(1);
            CloseAllMovies();
        }
        ++Steps;
        Page.Update(GetKernel()->FixedStep, true);
        Filled = Filled || std::strcmp(Page.cellText[FINISHED - 1][1], "Driver 9") == 0;
        return false;
    }
    bool PostUpdate() override { return true; } // no movies
    bool Draw() override
    {
        ++Draws;
        return CMenuControl::Draw();
    }
    bool Exit() override
    {
        if (Page.loaded)
            Page.Unload();
        zvtest::FreeFinishedRace(Race);
        zvtest::ReleaseFrontEndSprites(sprites);
        return true;
    }

private:
    bool Entered = false;
    CGameData Data;
    CGameControl Race;
    SEndRaceMenu Page;
};

class CBonusPopupEntity : public VMRKERNEL::CEntity
{
public:
    static inline uint32_t Draws = 0;
    static inline uint32_t Kinds = 0; // shared pop-ups started
    static constexpr uint32_t KEY = 2052;

    CBonusPopupEntity() : CEntity("CBonusPopupEntity")
    {
        HGE* hge = CreateHgeInterface(HGE_VERSION);
        Texture = hge->Texture_Create(64, 64);
        hge->Release();
        for (int32_t i = 0; i < 3; ++i)
            Race.HudSprites[8 + i] = new HGE_Animation(Texture, 8, 18.0f, 0, 0, 32, 32);
    }
    bool OnMessage(VMRKERNEL::SEntityMessage*) override { return false; }
    const char* GetClassName() override { return "CBonusPopupEntity"; }
    bool Update() override
    {
        Race.RaceClock += GetKernel()->FixedStep;
        // Each starts 0.75 s before its end, so that they take turns often.
        if (!Race.DriftBonus.Active)
            Race.DriftBonus = {1, Kinds % 2 ? 4.25f : 2.25f, Race.RaceClock, uint8_t(Kinds % 2), 120, 600};
        if (!Race.SlalomPopup.Active)
            Race.SlalomPopup = {1, 4.25f, 250};
        if (!Race.BonusPopup.Active)
        {
            Race.StartBonusPopup(BONUS_OVERTAKE + int32_t(Kinds % 7), 450, 5);
            Race.BonusPopup.Short = Kinds % 3 == 0;
            Race.BonusPopup.Timer = Race.BonusPopup.Short ? 0.75f : 2.25f;
            ++Kinds;
        }
        return false;
    }
    bool Draw() override
    {
        ++Draws;
        HGE* hge = CreateHgeInterface(HGE_VERSION);
        hge->Gfx_BeginScene();
        Race.DrawBonusPopup();
        hge->Gfx_EndScene();
        hge->Release();
        return true;
    }
    bool Exit() override
    {
        for (int32_t i = 0; i < 3; ++i)
        {
            delete Race.HudSprites[8 + i];
            Race.HudSprites[8 + i] = nullptr;
        }
        HGE* hge = CreateHgeInterface(HGE_VERSION);
        hge->Texture_Free(Texture);
        hge->Release();
        return true;
    }

private:
    CGameControl Race;
    HTEXTURE Texture = 0;
};

// The race's head-up display over a hand-made race of four cars on a ring
// of road: every race type in turn, with the gap, chat, carnage and name
// tags up, drawn in its own 2D scene each frame.
class CRaceDisplayEntity : public VMRKERNEL::CEntity
{
public:
    static inline uint32_t Draws = 0;
    static inline uint32_t Types = 0;
    static constexpr uint32_t KEY = 2053;
    static constexpr int32_t CARS = 4;
    static constexpr int32_t LAP = 400;

    CRaceDisplayEntity() : CEntity("CRaceDisplayEntity")
    {
        Race.GameData = static_cast<CGameData*>(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA));
        if (Race.GameData)
        {
            SavedType = Race.GameData->Session.RaceType;
            SavedOnline = Race.GameData->Session.Online;
        }
        Race.RaceDefined = 1;
        Race.RaceRunning = 1;
        Race.Laps = 3;
        // A carnage track: each frame the splats ask the menu link for the
        // in-race menu's sheet.
        Race.SetRaceMenus(GetRaceMenuLink());
        Race.Level.EnableDynamicCrowd = 1;
        Race.Vehicles = new CVehicle[CARS];
        Race.CarCount = CARS;
        Race.ViewedCar = 0;
        CLevel& level = Race.Level;
        level.GridSlots = new SGridSlot[CARS]{};
        level.GridSlotCount = CARS;
        level.RacingLineSamples = new SRacingLineSample[LAP]{};
        level.RacingLineLength = float(LAP);
        level.ClosedLoop = 1;
        for (int32_t i = 0; i < LAP; ++i)
        {
            SRacingLineSample& sample = level.RacingLineSamples[i];
            const float a = float(i) / 64.0f;
            sample.Position[0] = 64.0f * std::cos(a);
            sample.Position[2] = 64.0f * std::sin(a);
            sample.Side[0] = std::cos(a);
            sample.Side[2] = std::sin(a);
            for (int32_t k : {0, 2})
            {
                sample.LeftEdge[k] = sample.Position[k] - 5.0f * sample.Side[k];
                sample.RightEdge[k] = sample.Position[k] + 5.0f * sample.Side[k];
            }
        }
        for (int32_t i = 0; i < CARS; ++i)
        {
            CVehicle& car = Race.Vehicles[i];
            car.DriverKind = i == 0 ? DRIVER_LOCAL : DRIVER_COMPUTER;
            car.LineDistance = float(i * 25);
            car.ModelMatrix.m[12] = level.RacingLineSamples[i * 25].Position[0];
            car.ModelMatrix.m[14] = level.RacingLineSamples[i * 25].Position[2];
            car.BodyColour = 0xFF203040u * uint32_t(i + 1);
            car.TopEngineSpeed = 700.0f;
            car.GearCount = 5;
            car.SelectedGear = 2;
            level.GridSlots[i].Car = &car;
            level.GridSlots[i].DriverKind = car.DriverKind;
            std::snprintf(level.GridSlots[i].DriverName, GRID_SLOT_NAME_SIZE, "Driver %i", i);
        }
        std::snprintf(Race.ChatLines[0], RACE_CHAT_LINE_SIZE, "%s", "hello");
    }
    bool OnMessage(VMRKERNEL::SEntityMessage*) override { return false; }
    const char* GetClassName() override { return "CRaceDisplayEntity"; }
    bool Update() override
    {
        Race.ElapsedRaceTime += GetKernel()->FixedStep;
        Race.Vehicles[0].EngineSpeed = 300.0f + 200.0f * std::sin(Race.ElapsedRaceTime);
        Race.Vehicles[0].Speed = 150.0f;
        return false;
    }
    bool Draw() override
    {
        static constexpr int32_t TYPES[] = {RACE_STANDARD,   RACE_TIMETRIAL, RACE_CHECKPOINT, RACE_SLALOM,
                                            RACE_HELICOPTER, RACE_SURVIVAL,  RACE_LICENSE};
        if (Draws % 20 == 0)
        {
            if (Race.GameData)
            {
                Race.GameData->Session.RaceType = TYPES[Types % 7];
                Race.GameData->Session.Online = Types % 2 != 0;
            }
            ++Types;
            Race.GapShown = 1;
            Race.GapSeconds = Types % 2 ? 1.5f : -1.5f;
            Race.ChatTimers[0] = 4.0f;
            Race.CarnageWindowTimer = 1.0f;
            Race.CarnagePopUpTimer = 2.0f;
            Race.Vehicles[0].HighestCheckpoint = int32_t(Types % 20);
            Race.ElapsedRaceTime = Types % 3 ? 0.3f : 6.0f;
        }
        ++Draws;
        return Race.Draw();
    }
    bool Exit() override
    {
        if (Race.GameData)
        {
            Race.GameData->Session.RaceType = SavedType;
            Race.GameData->Session.Online = SavedOnline;
        }
        Race.Loaded = 1;
        Race.Exit();
        return true;
    }

private:
    CGameControl Race;
    int32_t SavedType = RACE_STANDARD;
    bool SavedOnline = false;
};

// What the grid layers held at the end of the warm-up.
struct SGridSeen
{
    uint32_t Visible = 0, Jobs = 0, Bytes = 0;
    uint32_t Meshes = 0; // cell meshes, made by the first draw of each cell
} g_Grid;
uint32_t g_GroundSteps = 0;
uint32_t g_StripsDrawn = 0;

// The camera held still over the road of the sample track, looking down at
// its ground, markings and shadow layers.
void HoldCameraOverCanyon()
{
    VELMOR::CCameraManager* camera = VELMOR::GetCameraManager();
    const float position[4] = {808.98f, 120.0f, -808.98f, 0.0f};
    const float angles[4] = {1.3f, 0.4f, 0.0f, 0.0f};
    std::copy_n(position, 4, camera->TargetPosition);
    std::copy_n(position, 4, camera->Position);
    std::copy_n(angles, 4, camera->TargetAngles);
    std::copy_n(angles, 4, camera->Angles);
}

// Emitters of every kind the frame draws differently: rotating, fading
// smoke in an atlas with random colours and frames, camera-facing line
// sparks with gravity, rain, a trail that follows its emitter, glow, the
// post-scene group and the two special shader kinds, with copies. Made
// and spawned before the counted frames, which only run them.
struct SParticleScene
{
    static inline uint32_t EmittedBefore = 0;
    static inline uint32_t EmittedAfter = 0;

    static uint32_t Emitted()
    {
        VELMOR::CParticleManager* m = VELMOR::GetParticleManager(VELMOR::GetWorld(VELMOR::GetEngineRoot()));
        uint32_t total = 0;
        for (uint32_t i = 0; i < m->EmitterCount; ++i)
            total += m->EmitterList[i]->Emitted;
        return total;
    }
    static void Make()
    {
        using namespace VELMOR;
        CParticleManager* m = GetParticleManager(GetWorld(GetEngineRoot()));
        auto make = [m](const char* name, uint32_t emission, uint32_t render)
        {
            SParticleEmitter* e = CreateParticleEmitter(m, name, nullptr);
            e->Settings->EmissionFlags |= emission;
            e->Settings->RenderFlags = render;
            e->Settings->RateMin = 40.0f;
            e->Settings->RateMax = 80.0f;
            e->Settings->Life = 1.5f;
            SetEmitterSettings(e, e->Settings);
            e->Position[2] = 10.0f;
            SetEmitterShootRate(e, 1.0f);
            return e;
        };
        SParticleEmitter* smoke = make("smoke",
                                       PARTICLE_ROTATE_PARTICLES | PARTICLE_COLOUR_RANDOM |
                                           PARTICLE_FRAME_RANDOM | PARTICLE_PLANE_DISC | PARTICLE_RANDOM_CONE,
                                       PARTICLE_BLEND_BLEND);
        smoke->Settings->Rows = smoke->Settings->Columns = 2;
        smoke->Settings->FrameCount = 4;
        smoke->Settings->ColourCount = 3;
        smoke->Settings->ShaderKind = PARTICLE_SHADER_SHADOWED;
        SParticleEmitter* sparks = make("sparks", PARTICLE_LINES | PARTICLE_RANDOM_CONE,
                                        PARTICLE_BLEND_ADDITIVE | PARTICLE_RENDER_CAMERA_LINES);
        sparks->Settings->Gravity = 9.8f;
        sparks->Settings->Glow = 1;
        SParticleEmitter* rain =
            make("rain", PARTICLE_LINES | PARTICLE_PLANE_QUAD, PARTICLE_BLEND_BLEND | PARTICLE_RENDER_RAIN);
        rain->Settings->PostDraw = 1;
        SParticleEmitter* trail =
            make("trail", PARTICLE_TRAIL | PARTICLE_FOLLOW_EMITTER | PARTICLE_FRAME_SEQUENCE,
                 PARTICLE_BLEND_ADDITIVE_GLOW);
        trail->Settings->ShaderKind = PARTICLE_SHADER_DEFORMER;
        trail->Settings->TimeScale = -1.0f;
        static int owner = 0;
        SpawnParticleEmitter(m, smoke, false, &owner);
        SpawnParticleEmitter(m, trail, false, &owner);
        (void)sparks;
    }
};

// A crowd all round the camera over the canyon: eight stands of spectators
// on four sheets, cars' hit points among them in the warm-up; built into
// fixed figures for the second case. What the last counted frame saw.
struct SCrowdScene
{
    static inline uint32_t Seen = 0;

    static void Make(bool built)
    {
        using namespace VELMOR;
        CCrowdManager* crowd = GetCrowdManager(GetWorld(GetEngineRoot()));
        SetCrowdGradient(crowd, "Graphics\\Crowd\\CrowdGradient.dds");
        CreateCrowdSheet(crowd, "Graphics\\Crowd\\CrowdPeople.dds", 4, 4, 16, 1, 30, 2.0f, 2.0f);
        CreateCrowdSheet(crowd, "Graphics\\Crowd\\z_CrowdZombies.dds", 2, 4, 8, 0, 25, 2.0f, 2.0f);
        for (int i = 0; i < 8; ++i)
        {
            const float a = float(i) * 0.785398f, c = std::cos(a), s = std::sin(a);
            const float x = 808.98f + 150.0f * c, z = -808.98f + 150.0f * s;
            const float t[3][4] = {
                {x, 0, z, 0}, {x + 60 * s, 0, z - 60 * c, 0}, {x + 40 * c, 0, z + 40 * s, 0}};
            VELMOR::SCrowdMember* patch = AddCrowdMember(crowd, t, 0.4f);
            if (patch && i % 2)
            {
                patch->DistributionCount = 2;
                patch->DistributionSheets[0] = 0, patch->DistributionShares[0] = 60;
                patch->DistributionSheets[1] = 1, patch->DistributionShares[1] = 40;
            }
        }
        if (built)
            BuildCrowd(crowd);
    }
    static void Cars()
    {
        using namespace VELMOR;
        CCrowdManager* crowd = GetCrowdManager(GetWorld(GetEngineRoot()));
        for (int i = 0; i < 8; ++i)
        {
            const float a = float(i) * 0.785398f;
            const float pos[4] = {808.98f + 140.0f * std::cos(a), 0, -808.98f + 140.0f * std::sin(a), 0};
            const float dir[4] = {std::cos(a), 0, std::sin(a), 0};
            AddCrowdHitPoint(crowd, pos, dir, 80.0f, 10.0f);
        }
    }
    static void Record()
    {
        const VELMOR::CCrowdManager* crowd = VELMOR::GetEngineRoot()->World->Crowd;
        Seen = crowd ? (crowd->Built ? crowd->AliveCount : crowd->SpectatorCount) : 0;
    }
    static SScene Case(const char* name, bool built)
    {
        return {name,
                [built](uint32_t pass)
                {
                    if (pass >= 1)
                        HoldCameraOverCanyon();
                    if (pass == 1)
                        Make(built);
                    if (pass >= 1)
                        Cars();
                },
                [] { EXPECT_GT(Seen, 100u) << "spectators in view in the counted frames"; }, &Record};
    }
};

// The test control's frames: a command read from the FIFO in ZV_TEST_CONTROL
// every frame (key taps, and now and then one that cannot run), the keys it
// pushes taken from SDL's queue as the message pump takes them (the
// scripted message source stands in for the pump here) and handed to our
// OIS keyboard, so they take the input manager's path as well.
struct STestControlScene
{
    static constexpr uint32_t WARM_UP_COMMANDS = 20;
    static constexpr uint32_t COUNTED_COMMANDS = 120; // one a frame, well inside the counted frames
    static inline int Writer = -1;
    static inline uint32_t KeysTaken = 0;

    static const zvtest::TempDir& Folder()
    {
        static const zvtest::TempDir folder;
        return folder;
    }
    static void Write(uint32_t commands)
    {
        std::string lines;
        for (uint32_t i = 0; i < commands; ++i)
            lines += i % 10 == 9 ? "jump\n" : (i % 2 ? "tap 200\n" : "tap 208\n");
        EXPECT_EQ(::write(Writer, lines.data(), lines.size()), ssize_t(lines.size()));
    }
    static SScene Case()
    {
        SScene scene{"TestControl", [](uint32_t pass)
                     {
                         if (pass == 1)
                             Write(WARM_UP_COMMANDS);
                         if (pass == WARM_UP_FRAMES - 1)
                             Write(COUNTED_COMMANDS);
                     }};
        scene.BeforeStart = []
        {
            const std::string fifo = (Folder().Path() / "control").string();
            ::unlink(fifo.c_str());
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            // Read-write: the test's end never waits for the program's.
            Writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            ASSERT_GE(Writer, 0);
            setenv("ZV_TEST_CONTROL", fifo.c_str(), 1);
            ::testing::internal::CaptureStderr();
        };
        scene.EveryPass = [](uint32_t)
        {
            SDL_Event event;
            while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_KEYDOWN, SDL_KEYUP) == 1)
            {
                plat::os::DispatchInputEvent(event);
                ++KeysTaken;
            }
        };
        scene.Check = []
        {
            const std::string err = ::testing::internal::GetCapturedStderr();
            unsetenv("ZV_TEST_CONTROL");
            ::close(Writer);
            Writer = -1;
            const std::string last =
                "ZV_TEST done " + std::to_string(WARM_UP_COMMANDS + COUNTED_COMMANDS) + "\n";
            EXPECT_NE(err.find(last), std::string::npos) << err;
            EXPECT_EQ(err.find("could not be"), std::string::npos) << err;
            // Every tap's press and release.
            EXPECT_EQ(KeysTaken, 2 * (WARM_UP_COMMANDS + COUNTED_COMMANDS) * 9 / 10);
        };
        return scene;
    }
};

// The scenes of their own run without the front end: its pages would take
// the keys a scene presses, and its frames are counted by the FrontEnd case.
// The front end loads on its own worker in real time while the frames run
// on the test clock: half-way through the warm-up its loading is waited for,
// so the counted frames are the loaded menu's.
void AwaitFrontEndLoaded(uint32_t pass)
{
    if (pass != WARM_UP_FRAMES / 2)
        return;
    auto* menu = dynamic_cast<CMenuControl*>(GetKernel()->FindEntity(ENTITY_KEY_MENU));
    ASSERT_NE(menu, nullptr) << "the program registered no front end";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (menu->loading.load(std::memory_order_acquire))
    {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the front end is still loading";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void RemoveFrontEnd()
{
    VMRKERNEL::CKernel* kernel = GetKernel();
    VMRKERNEL::CEntity* frontEnd = kernel->FindEntity(ENTITY_KEY_MENU);
    if (!frontEnd)
        return;
    frontEnd->Exit();
    kernel->Entities.Remove(ENTITY_KEY_MENU);
    delete frontEnd;
}

// Registers a scene's entity; a taken key fails the case and the entity
// goes at once.
void RegisterSceneEntity(VMRKERNEL::CEntity* entity, uint32_t key)
{
    if (GetKernel()->RegisterEntity(key, entity))
        return;
    ADD_FAILURE() << "key " << key << " taken";
    entity->Exit();
    delete entity;
}

struct SSampleRace
{
    // The banner (5 s), the countdown and a lap of the leaders, then a lap.
    static constexpr uint32_t WARM_UP = 60 * 75;
    static constexpr uint32_t LAP = 60 * 64;
    static inline CGameControl* Race = nullptr;
    static inline SGarageEntry Garage;
    static inline int32_t StepsBefore = 0;
    static inline float LeaderBefore = 0.0f;

    static float Leader()
    {
        float most = 0.0f;
        for (int32_t i = 0; Race->Vehicles && i < Race->CarCount; ++i)
            most = std::max(most, float(Race->Vehicles[i].LapsDone) * Race->Level.RacingLineLength +
                                      Race->Vehicles[i].LineDistance);
        return most;
    }
    static void Prepare(uint32_t pass)
    {
        if (pass == 1)
        {
            auto* data = dynamic_cast<CGameData*>(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA));
            ASSERT_NE(data, nullptr);
            Garage.car = data->Catalogue.FindCar("Sparrow");
            ASSERT_NE(Garage.car, nullptr);
            data->StartRaceSession(RACE_STANDARD);
            data->Session.SelectedCar = &Garage;
            data->SetCurrentRace("CANYON01_PACK");
            ASSERT_NE(data->Session.CurrentRace, nullptr);
            data->Session.RaceType = RACE_STANDARD;
            data->RaceSeed = 1234;
            // The kernel inits and starts only the entities of its start:
            // the hand-off from the front end does both.
            Race = new CGameControl;
            RegisterSceneEntity(Race, ENTITY_KEY_GAMECONTROL);
            EXPECT_TRUE(Race->Init());
            EXPECT_TRUE(Race->Start());
        }
        if (pass + 1 == WARM_UP && Race)
        {
            StepsBefore = Race->StepCounter;
            LeaderBefore = Leader();
        }
    }
    // Read before the program's shutdown deletes the race.
    static inline int32_t Cars = 0, StepsAfter = 0, Running = 0;
    static inline float LeaderAfter = 0.0f, LapLength = 0.0f;
    static void AtEnd()
    {
        if (!Race)
            return;
        Cars = Race->CarCount;
        StepsAfter = Race->StepCounter;
        Running = Race->RaceRunning;
        LeaderAfter = Leader();
        LapLength = Race->Level.RacingLineLength;
    }
    static void Check()
    {
        EXPECT_EQ(Cars, 16);
        EXPECT_TRUE(Running) << "past the countdown";
        EXPECT_GE(StepsAfter, StepsBefore + int32_t(LAP)) << "a step in every counted frame";
        EXPECT_GT(LeaderBefore, LapLength) << "the leaders lapped in the warm-up";
        EXPECT_GT(LeaderAfter - LeaderBefore, LapLength) << "and again in the counted frames";
    }
};

const SScene CASES[] = {
    {"FrontEnd", nullptr, nullptr, nullptr, nullptr,
     [](uint32_t pass)
     {
         AwaitFrontEndLoaded(pass);
         HoldMenuMovie(ENTITY_KEY_MENU, pass);
     }},
    {"GridLayers",
     [](uint32_t pass)
     {
         if (pass == 1)
         {
             VELMOR::CWorld* world = VELMOR::GetWorld(VELMOR::GetEngineRoot());
             for (const char* layer : {"_Ground", "_Marks", "_Shadow"})
                 EXPECT_NE(
                     VELMOR::LoadGridLayer((std::string("Graphics\\Maps\\Canyon01") + layer).c_str(), world),
                     nullptr)
                     << layer;
         }
         if (pass >= 1)
             HoldCameraOverCanyon();
         if (pass + 1 == WARM_UP_FRAMES)
         {
             const VELMOR::CWorld* world = VELMOR::GetEngineRoot()->World;
             g_Grid = {world->GridVisibleCount, world->GridCellCache->JobCount, world->GridBytesInUse,
                       world->MeshBufferRecordCount};
         }
     },
     []
     {
         EXPECT_GT(g_Grid.Visible, 4u) << "the main view wanted cells";
         EXPECT_EQ(g_Grid.Jobs, 0u) << "every picture was decoded in the warm-up";
         EXPECT_GT(g_Grid.Bytes, 0u);
         EXPECT_GE(g_Grid.Meshes, g_Grid.Visible) << "the layers' cells were drawn";
     }},
    {"ShadowReflectionAndStrips", &PrepareMapsAndStrips,
     [] { EXPECT_TRUE(g_MapsMade) << "the shadow and reflection maps were made"; }},
    {"SampleCars",
     [](uint32_t pass)
     {
         if (pass != 1)
             return;
         auto* cars = new CSampleCarsEntity;
         EXPECT_EQ(cars->CarCount(), 2 * zvtools::SampleCars().size());
         RegisterSceneEntity(cars, CSampleCarsEntity::KEY);
     },
     []
     {
         EXPECT_GT(CSampleCarsEntity::Steps, 2 * COUNTED_FRAMES) << "the cars moved in every counted frame";
         EXPECT_GT(g_PartsListed, 0u) << "the main view listed the cars' parts";
     }},
    {"Particles",
     [](uint32_t pass)
     {
         if (pass == 1)
             SParticleScene::Make();
         if (pass + 1 == WARM_UP_FRAMES)
             SParticleScene::EmittedBefore = SParticleScene::Emitted();
     },
     []
     {
         EXPECT_GT(SParticleScene::EmittedAfter, SParticleScene::EmittedBefore + 1000)
             << "emitted in the counted frames";
     },
     [] { SParticleScene::EmittedAfter = SParticleScene::Emitted(); }},
    {"GroundEffects",
     [](uint32_t pass)
     {
         if (pass == 1)
         {
             VELMOR::CWorld* world = VELMOR::GetWorld(VELMOR::GetEngineRoot());
             for (const char* layer : {"_Ground", "_Marks", "_Shadow"})
                 EXPECT_NE(
                     VELMOR::LoadGridLayer((std::string("Graphics\\Maps\\Canyon01") + layer).c_str(), world),
                     nullptr)
                     << layer;
             auto* wheels = new CSkiddingWheelsEntity;
             RegisterSceneEntity(wheels, CSkiddingWheelsEntity::KEY);
         }
         if (pass >= 1)
             HoldCameraOverCanyon();
         if (pass + 1 == WARM_UP_FRAMES)
             g_GroundSteps = CSkiddingWheelsEntity::Steps;
     },
     []
     {
         EXPECT_GT(CSkiddingWheelsEntity::Steps, g_GroundSteps + COUNTED_FRAMES) << "the wheels ran";
         EXPECT_GT(CSkiddingWheelsEntity::Marking, COUNTED_FRAMES) << "the wheels left marks";
         EXPECT_GT(CSkiddingWheelsEntity::Wet, 0u) << "some wheel ran over wet ground";
         EXPECT_GT(g_StripsDrawn, 0u) << "the strips were drawn in the counted frames";
     },
     []
     {
         const VELMOR::CWorld* world = VELMOR::GetEngineRoot()->World;
         g_StripsDrawn = world && world->StripEffects && world->StripEffects->LastDrawTime > 0;
     }},
    {"Environment",
     [](uint32_t pass)
     {
         if (pass == 1)
         {
             VELMOR::CParticleManager* m =
                 VELMOR::GetParticleManager(VELMOR::GetWorld(VELMOR::GetEngineRoot()));
             VELMOR::SParticleEmitter* rain = VELMOR::CreateParticleEmitter(m, "RainDrop", nullptr);
             rain->Settings->RenderFlags &=
                 ~VELMOR::PARTICLE_RENDER_MADE_BY_CODE; // as the level graphics make it
             auto* race = new CEnvironmentRaceEntity;
             RegisterSceneEntity(race, ENTITY_KEY_GAMECONTROL);
         }
         if (pass >= 1)
             HoldCameraOverCanyon();
         if (pass + 1 == WARM_UP_FRAMES)
             g_EnvironmentFrames = CEnvironmentRaceEntity::Frames;
     },
     []
     {
         EXPECT_GT(CEnvironmentRaceEntity::Frames, g_EnvironmentFrames + COUNTED_FRAMES)
             << "the environment ran in every counted frame";
         EXPECT_GT(CEnvironmentRaceEntity::Flickers, 0u) << "the helicopter camera flickered";
         EXPECT_EQ(g_RainCopies, 2u) << "both rain copies fell";
     },
     []
     {
         VELMOR::CParticleManager* m = VELMOR::GetParticleManager(VELMOR::GetWorld(VELMOR::GetEngineRoot()));
         g_RainCopies = 0;
         for (uint32_t i = 0; i < m->EmitterCount; ++i)
             g_RainCopies += std::strcmp(m->EmitterList[i]->Name, "RainDrop") == 0 &&
                             m->EmitterList[i]->TemplateLink != nullptr &&
                             m->EmitterList[i]->ShootRate > 0.0f;
     }},
    {"LevelSteps",
     [](uint32_t pass)
     {
         if (pass != 1)
             return;
         auto* race = new CLevelStepsEntity;
         if (!GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, race))
         {
             ADD_FAILURE() << "key " << ENTITY_KEY_GAMECONTROL << " taken";
             delete race;
             return;
         }
         EXPECT_TRUE(race->Load()) << "Harbour01 with its dynamic objects";
     },
     []
     {
         EXPECT_GT(CLevelStepsEntity::Steps, 2 * COUNTED_FRAMES)
             << "the level stepped in every counted frame";
         EXPECT_GT(CLevelStepsEntity::Moving, COUNTED_FRAMES) << "objects moved in the counted frames";
         EXPECT_EQ(CLevelStepsEntity::Pieces, 12u) << "the three crates' pieces";
     }},
    {"MenuSteps",
     [](uint32_t pass)
     {
         if (pass != 1)
             return;
         auto* menu = new CMenuStepsEntity;
         if (!GetKernel()->RegisterEntity(ENTITY_KEY_MENU, menu))
         {
             ADD_FAILURE() << "the front end's key is taken: its own menu's frames are counted by FrontEnd";
             delete menu;
         }
     },
     []
     {
         EXPECT_GT(CMenuStepsEntity::Steps, 2 * COUNTED_FRAMES) << "the menu ran in every counted frame";
         EXPECT_GT(CMenuStepsEntity::Commands, 10u) << "keys gave commands";
         EXPECT_GT(CMenuStepsEntity::Clicks, 0u) << "items were clicked";
         EXPECT_GT(CMenuStepsEntity::Boxes, 0u) << "boxes were opened";
     }},
    {"MainMenuSteps",
     [](uint32_t pass)
     {
         HoldMenuMovie(ENTITY_KEY_MENU, pass);
         if (pass != 1)
             return;
         auto* menu = new CMainMenuStepsEntity;
         if (!GetKernel()->RegisterEntity(ENTITY_KEY_MENU, menu))
         {
             ADD_FAILURE()
                 << "the front end's key is taken: its own main menu's frames are counted by FrontEnd";
             delete menu;
         }
     },
     []
     {
         EXPECT_GT(CMainMenuStepsEntity::Steps, 2 * COUNTED_FRAMES)
             << "the main menu ran in every counted frame";
         EXPECT_GT(CMainMenuStepsEntity::Selections, 10u) << "keys and the mouse moved the selection";
         EXPECT_GT(CMainMenuStepsEntity::SubLists, 0u) << "a sub-list opened";
         EXPECT_GT(CMainMenuStepsEntity::Jumps, 5u) << "tabs jumped back";
     }},
    {"MenuEntity",
     [](uint32_t pass)
     {
         if (pass == 1)
             RegisterSceneEntity(new CMenuEntityScene, CMenuEntityScene::KEY);
         HoldMenuMovie(CMenuEntityScene::KEY, pass);
     },
     []
     {
         EXPECT_GT(CMenuEntityScene::Steps, 2 * COUNTED_FRAMES) << "the menu stepped in every counted frame";
         EXPECT_GT(CMenuEntityScene::PostUpdates, COUNTED_FRAMES);
         EXPECT_GT(CMenuEntityScene::MovieFrames, 20u) << "the page's movie played in the warm-up";
         EXPECT_TRUE(CMenuEntityScene::MovieKept) << "and was still the current movie at the end";
     }},
    {"CareerSteps",
     [](uint32_t pass)
     {
         if (pass != 1)
             return;
         auto* menu = new CCareerStepsEntity;
         if (!GetKernel()->RegisterEntity(ENTITY_KEY_MENU, menu))
         {
             ADD_FAILURE() << "the front end's key is taken: its own pages' frames are counted by FrontEnd";
             delete menu;
         }
     },
     []
     {
         EXPECT_GT(CCareerStepsEntity::Steps, 2 * COUNTED_FRAMES) << "the pages ran in every counted frame";
         EXPECT_GT(CCareerStepsEntity::Pulses, 10u) << "the group page pulsed";
         EXPECT_GT(CCareerStepsEntity::Reveals, 10u) << "the event page revealed its unlocked events";
         EXPECT_GT(CCareerStepsEntity::Moves, 2u) << "keys moved the focus over the rows";
         EXPECT_GT(CCareerStepsEntity::Flashes, 10u) << "the money flashed";
     }},
    {"OverviewSteps",
     [](uint32_t pass)
     {
         if (pass != 1)
             return;
         auto* menu = new COverviewStepsEntity;
         if (!GetKernel()->RegisterEntity(ENTITY_KEY_MENU, menu))
         {
             ADD_FAILURE() << "the front end's key is taken: its own pages' frames are counted by FrontEnd";
             delete menu;
         }
     },
     []
     {
         EXPECT_GT(COverviewStepsEntity::Steps, 2 * COUNTED_FRAMES) << "the page ran in every counted frame";
         EXPECT_TRUE(COverviewStepsEntity::Shown) << "the sample's first event with its race and car";
         EXPECT_GE(COverviewStepsEntity::Flips, 2u) << "the switch flipped both ways";
         EXPECT_GT(COverviewStepsEntity::Boxes, 0u) << "the help box opened";
     }},
    {"PauseSteps",
     [](uint32_t pass)
     {
         if (pass == 1)
             RegisterSceneEntity(new CPauseStepsEntity, ENTITY_KEY_RACEMENU);
     },
     []
     {
         EXPECT_GT(CPauseStepsEntity::Steps, 2 * COUNTED_FRAMES) << "the page ran in every counted frame";
         EXPECT_GT(CPauseStepsEntity::Rounds, 2u) << "RESUME left and the page came back";
         EXPECT_GT(CPauseStepsEntity::Boxes, 1u) << "the restart box opened";
     }},
    {"DriftingCar",
     [](uint32_t pass)
     {
         if (pass == 1)
         {
             auto* car = new CDriftingCarEntity;
             EXPECT_TRUE(car->Loaded()) << "the sample car's model";
             RegisterSceneEntity(car, CDriftingCarEntity::KEY);
         }
         if (pass >= 1)
             HoldCameraOverCanyon();
         if (pass + 1 == WARM_UP_FRAMES)
         {
             g_DriftSteps = CDriftingCarEntity::Steps;
             CDriftingCarEntity::DirtFrom = CDriftingCarEntity::Steps + 60;
         }
     },
     []
     {
         EXPECT_GT(CDriftingCarEntity::Steps, g_DriftSteps + COUNTED_FRAMES) << "the wheels ran";
         EXPECT_GT(CDriftingCarEntity::Marking, COUNTED_FRAMES) << "the rear wheel left marks";
         EXPECT_GT(CDriftingCarEntity::Frames, COUNTED_FRAMES) << "the car was drawn in every counted frame";
         EXPECT_TRUE(CDriftingCarEntity::Sounding) << "both skid slots sounded";
         EXPECT_TRUE(CDriftingCarEntity::DirtSmoke) << "the dirt smoke began in the counted frames";
         EXPECT_GT(CDriftingCarEntity::EngineSpeed, 0.0f) << "the engine ran";
         EXPECT_NE(CDriftingCarEntity::Pitch, 0.0f) << "the rigs moved";
     }},
    {"CarSteps",
     [](uint32_t pass)
     {
         if (pass == 1)
         {
             auto* cars = new CCarStepEntity;
             EXPECT_TRUE(cars->Ready()) << "the racing line";
             RegisterSceneEntity(cars, CCarStepEntity::KEY);
         }
         if (pass >= 1)
             HoldCameraOverCanyon();
         if (pass + 1 == WARM_UP_FRAMES)
             g_CarSteps = CCarStepEntity::Steps;
     },
     []
     {
         EXPECT_GT(CCarStepEntity::Steps, g_CarSteps + COUNTED_FRAMES) << "the cars stepped";
         EXPECT_GT(CCarStepEntity::Slipstream, 0.2f) << "the player drew the slipstream";
         EXPECT_GT(CCarStepEntity::Drifts, 0u) << "a drift was judged";
     }},
    {"RaceSteps",
     [](uint32_t pass)
     {
         if (pass == 1)
         {
             auto* race = new CRaceStepsEntity;
             EXPECT_TRUE(race->Make()) << "the racing line";
             RegisterSceneEntity(race, ENTITY_KEY_GAMECONTROL);
         }
         if (pass >= 1)
             HoldCameraOverCanyon();
         if (pass + 1 == WARM_UP_FRAMES)
             g_RaceSteps = CRaceStepsEntity::Steps;
     },
     []
     {
         EXPECT_GE(CRaceStepsEntity::Steps, g_RaceSteps + int32_t(COUNTED_FRAMES))
             << "the race stepped once in every counted frame";
         EXPECT_GT(CRaceStepsEntity::Distance, 1.0f) << "the computers drove";
     }},
    {"RaceContacts",
     [](uint32_t pass)
     {
         if (pass == 1)
             RegisterSceneEntity(new CRaceContactsEntity, CRaceContactsEntity::KEY);
         if (pass + 1 == WARM_UP_FRAMES)
             g_ContactSteps = CRaceContactsEntity::Steps;
     },
     []
     {
         EXPECT_GT(CRaceContactsEntity::Steps, g_ContactSteps + COUNTED_FRAMES) << "the race world stepped";
         EXPECT_GT(CRaceContactsEntity::CueZones, 0u) << "the player's car started the zones' cue";
         EXPECT_GT(CRaceContactsEntity::Scrapes, 0u) << "the player's car scraped the wall";
         EXPECT_GT(CRaceContactsEntity::Cones, 0) << "the cone was hit";
         EXPECT_GT(CRaceContactsEntity::Down, 0u) << "spectators were hit";
     }},
    {"MenuDraw",
     [](uint32_t pass)
     {
         if (pass != 1)
             return;
         auto* menu = new CMenuDrawEntity;
         RegisterSceneEntity(menu, CMenuDrawEntity::KEY);
     },
     [] { EXPECT_GT(CMenuDrawEntity::Draws, COUNTED_FRAMES) << "the menu drew in every counted frame"; }},
    {"ArcadePage",
     [](uint32_t pass)
     {
         if (pass == 1)
             // The front end's key, so that the page finds this menu as its owner.
             RegisterSceneEntity(new CArcadePageEntity, ENTITY_KEY_MENU);
     },
     []
     {
         EXPECT_GT(CArcadePageEntity::Steps, 2 * COUNTED_FRAMES) << "the page stepped in every counted frame";
         EXPECT_GT(CArcadePageEntity::Draws, COUNTED_FRAMES) << "the page drew in every counted frame";
         EXPECT_GT(CArcadePageEntity::Presses, 10u) << "the page's buttons were pressed";
         EXPECT_TRUE(CArcadePageEntity::Shown) << "the page showed its race, its car and their pictures";
     }},
    {"GaragePage",
     [](uint32_t pass)
     {
         if (pass == 1)
             RegisterSceneEntity(new CGaragePageEntity, ENTITY_KEY_MENU);
     },
     []
     {
         EXPECT_GT(CGaragePageEntity::Steps, 2 * COUNTED_FRAMES) << "the page stepped in every counted frame";
         EXPECT_GT(CGaragePageEntity::Draws, COUNTED_FRAMES) << "the page drew in every counted frame";
         EXPECT_GT(CGaragePageEntity::Presses, 10u) << "the page's buttons were clicked";
         EXPECT_TRUE(CGaragePageEntity::Shown) << "the page showed the chosen car's picture";
     }},
    {"OptionsPage",
     [](uint32_t pass)
     {
         if (pass == 1)
             RegisterSceneEntity(new COptionsPageEntity, ENTITY_KEY_MENU);
     },
     []
     {
         EXPECT_GT(COptionsPageEntity::Steps, 2 * COUNTED_FRAMES)
             << "the page stepped in every counted frame";
         EXPECT_GT(COptionsPageEntity::Draws, COUNTED_FRAMES) << "the page drew in every counted frame";
         EXPECT_GT(COptionsPageEntity::Clicks, 3u) << "the page's items were clicked";
         EXPECT_TRUE(COptionsPageEntity::Armed) << "the capture was armed";
     }},
    {"RecordsPages",
     [](uint32_t pass)
     {
         if (pass == 1)
             RegisterSceneEntity(new CRecordsPagesEntity, ENTITY_KEY_MENU);
     },
     []
     {
         EXPECT_GT(CRecordsPagesEntity::Steps, 2 * COUNTED_FRAMES)
             << "the pages stepped in every counted frame";
         EXPECT_GT(CRecordsPagesEntity::Draws, COUNTED_FRAMES) << "the pages drew in every counted frame";
         EXPECT_GT(CRecordsPagesEntity::Scrolls, 3u) << "the grid scrolled";
         EXPECT_GT(CRecordsPagesEntity::RowClicks, 3u) << "rows were clicked";
         EXPECT_TRUE(CRecordsPagesEntity::Shown) << "both pages showed, the board's ten rows with times";
     }},
    {"EndRacePage",
     [](uint32_t pass)
     {
         if (pass == 1)
             RegisterSceneEntity(new CEndRacePageEntity, ENTITY_KEY_RACEMENU);
     },
     []
     {
         EXPECT_GT(CEndRacePageEntity::Steps, 2 * COUNTED_FRAMES)
             << "the page stepped in every counted frame";
         EXPECT_GT(CEndRacePageEntity::Draws, COUNTED_FRAMES) << "the page drew in every counted frame";
         EXPECT_TRUE(CEndRacePageEntity::Filled) << "the finished rows were filled";
     }},
    {"BonusPopups",
     [](uint32_t pass)
     {
         if (pass == 1)
             RegisterSceneEntity(new CBonusPopupEntity, CBonusPopupEntity::KEY);
     },
     []
     {
         EXPECT_GT(CBonusPopupEntity::Draws, COUNTED_FRAMES) << "the pop-ups drew in every counted frame";
         EXPECT_GT(CBonusPopupEntity::Kinds, 3u) << "the shared kinds came up in turn";
     }},
    {"RaceDisplay",
     [](uint32_t pass)
     {
         if (pass == 1)
             RegisterSceneEntity(new CRaceDisplayEntity, CRaceDisplayEntity::KEY);
     },
     []
     {
         EXPECT_GT(CRaceDisplayEntity::Draws, COUNTED_FRAMES) << "the display drew in every counted frame";
         EXPECT_GT(CRaceDisplayEntity::Types, 3u) << "the race types came up in turn";
     }},
    SCrowdScene::Case("Crowd", false),
    SCrowdScene::Case("BuiltCrowd", true),
    STestControlScene::Case(),
    // The 16-car sample race as the front end starts it, through its
    // intro, countdown and a warm-up lap; then a lap of the whole frame:
    // steps, scene update, display, effects, cues and the world's views.
    {"SampleRace", &SSampleRace::Prepare, &SSampleRace::Check, &SSampleRace::AtEnd, nullptr, nullptr,
     SSampleRace::WARM_UP, SSampleRace::LAP},
};

// What one run saw.
struct SRun
{
    zvtest::allocs::SCounted Counted;
    int32_t ExitCode = -1;
    bool NullDevice = false;
    size_t PresentsInWarmUp = 0;
    size_t PresentsCounted = 0;
    bool CameraOnMainView = false; // the camera manager drives the kernel's main view
    bool PostProcessing = false;   // every counted frame went through the composite
    uint32_t FramesRendered = 0;   // the engine root's frame counter over the counted frames
};

class FrameAllocation : public ::testing::TestWithParam<SScene>
{
protected:
    void SetUp() override { setenv("XDG_DATA_HOME", Home.Str().c_str(), 1); }
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }

    // The null device records its calls as text: the test's instrument,
    // not the program's, so the record is off in the counted frames. The
    // frames presented are told by the device's queue of answers, which
    // loses one with every present.
    SRun RunProgram(const SScene& scene)
    {
        SRun run;
        plat::gfx::NullDevice* device = nullptr;
        plat::gfx::NullSystem* system = nullptr;
        // One spare, so that a present too many still shows in the count.
        const uint32_t warmUp = scene.WarmUpFrames, counted = scene.CountedFrames;
        const size_t answers = warmUp + counted + 1;
        Os.Messages.OnPass = [&](uint32_t pass, plat::os::SMessage& out)
        {
            if (pass == 0)
            {
                auto* seam = static_cast<VELMOR::CKernelRenderSeam*>(VMRKERNEL::GetKernelRender());
                auto* render = seam ? static_cast<VELMOR::CRenderPC*>(seam->GetRenderer()) : nullptr;
                if (!render || render->GetGfxSystem()->GetBackend() != plat::gfx::Backend::Null)
                {
                    out = zvtest::MakeMessage(plat::os::MSG_QUIT);
                    return true;
                }
                run.NullDevice = true;
                device = static_cast<plat::gfx::NullDevice*>(seam->GetDevice());
                system = static_cast<plat::gfx::NullSystem*>(render->GetGfxSystem());
                device->PresentResult.Queue.assign(answers, plat::gfx::Result::Ok);
                if (scene.Prepare)
                    RemoveFrontEnd();
            }
            if (scene.EveryPass)
                scene.EveryPass(pass);
            if (pass < warmUp && scene.Prepare)
                scene.Prepare(pass);
            if (pass == warmUp)
            {
                system->Log->Enabled = false;
                run.PresentsInWarmUp = answers - device->PresentResult.Queue.size();
                // The main view is the renderer's only view.
                VELMOR::CRender* views = VELMOR::GetEngineRoot()->Renderer;
                run.CameraOnMainView = views && views->ViewList && !views->ViewList->NextView &&
                                       VELMOR::GetCameraManager()->View == views->ViewList;
                run.PostProcessing = views && views->IsPostProcessEnabled();
                run.FramesRendered = VELMOR::GetEngineRoot()->FrameCounter;
                zvtest::allocs::Start();
            }
            if (pass == warmUp + counted)
            {
                run.Counted = zvtest::allocs::Stop();
                if (scene.AtEnd)
                    scene.AtEnd();
                VELMOR::CRender* views = VELMOR::GetEngineRoot()->Renderer;
                g_PartsListed = views && views->ViewList ? views->ViewList->OpaqueQueue.Count : 0;
                run.FramesRendered = VELMOR::GetEngineRoot()->FrameCounter - run.FramesRendered;
                run.PresentsCounted = answers - device->PresentResult.Queue.size() - run.PresentsInWarmUp;
                system->Log->Enabled = true;
                out = zvtest::MakeMessage(plat::os::MSG_QUIT);
                return true;
            }
            Os.Clock.Advance(FRAME_TICKS);
            return false;
        };
        if (scene.BeforeStart)
            scene.BeforeStart();
        CProgram program(plat::gfx::Backend::Null);
        const char* argv[] = {"zorvane"};
        run.ExitCode = program.Run(1, argv);
        zvtest::allocs::Stop();
        return run;
    }

    zvtest::TempDir Home;
    zvtest::ScopedChdir Data{zvtest::SourceDir() / "content" / "sample"};
    zvtest::FakeOs Os;
};

TEST_P(FrameAllocation, FramesAfterTheWarmUpAllocateNothing)
{
    const SRun run = RunProgram(GetParam());
    ASSERT_TRUE(run.NullDevice) << "the program did not reach its frame loop on the null device";
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.PresentsInWarmUp, GetParam().WarmUpFrames);
    EXPECT_EQ(run.PresentsCounted, GetParam().CountedFrames);
    EXPECT_TRUE(run.CameraOnMainView);
    EXPECT_TRUE(run.PostProcessing);
    EXPECT_EQ(run.FramesRendered, GetParam().CountedFrames);
    EXPECT_EQ(run.Counted.Allocations, 0u) << run.Counted.Bytes << " bytes in " << GetParam().CountedFrames
                                           << " frames; the first stacks are on stderr";
    if (GetParam().Check)
        GetParam().Check();
}

INSTANTIATE_TEST_SUITE_P(Scenes, FrameAllocation, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<SScene>& info)
                         { return std::string(info.param.Name); });

} // namespace
