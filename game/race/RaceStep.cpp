// The race's fixed step: the network, the player's actions, the phases of
// the start, the race-type rules, the cars, the world, the clocks, the
// bonus windows and the pages' requests.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/HgeSprite.h"
#include "engine/render/RenderView.h"
#include "engine/render/Videos.h"
#include "engine/world/CameraManager.h"
#include "engine/world/CrowdManager.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/World.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/level/LevelSpline.h"
#include "game/level/LevelUpdate.h"
#include "game/level/RacingLine.h"
#include "game/race/GameControl.h"
#include "game/race/RaceMenus.h"
#include "game/race/RaceNetwork.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/Wheel.h"
#include "platform/audio/Channel.h"
#include "platform/audio/Sound.h"

namespace
{

// Effects-bank sounds of the step.
constexpr int32_t SOUND_SLALOM_REWARD = 4;
constexpr int32_t SOUND_CARNAGE = 11;
constexpr int32_t SOUND_PAUSE = 15;
constexpr int32_t SOUND_START = 19;
constexpr int32_t SOUND_HELICOPTER_LOOP = 20;
constexpr int32_t SOUND_LAST_SECONDS = 26;
constexpr int32_t SOUND_BEEP = 29;
constexpr int32_t SOUND_GATE_IN_PENALTY = 31;
constexpr int32_t SOUND_GATE = 36;
// Ambient-bank rotor.
constexpr int32_t SOUND_ROTOR = 19;

constexpr float HINT_FALL = 4.0f;
constexpr float ONLINE_ROOM_COUNTDOWN = 60.0f; // the room's countdown the user shows again
constexpr float WIDE_FIELD_OF_VIEW = 45.0f;
constexpr float FIELD_OF_VIEW = 37.0f;
constexpr float WIDE_VIEW_DIAGONAL = 700.0f; // m
constexpr float BANNER_TIME = 5.0f;
constexpr float MOVIE_FADE = 0.25f;
constexpr float MOVIE_HALF_WIDTH = 256.0f;
constexpr float MOVIE_TOP = -32.0f;
constexpr float MUSIC_VOLUME = 0.75f;
constexpr float MUSIC_FADE_RATE = 2.0f;
constexpr float INTRO_MUSIC_END = 0.5f;

constexpr float WET_GRIP = 0.95f;
constexpr float WET_GRIP_PER_RAIN = 0.2f;
constexpr float WHEEL_BASE_GRIP = 1.0f; // what a loaded wheel starts with

constexpr int32_t FULL_GRID = 16;
constexpr float LEAD_TO_LAST_TIME = 10.0f;
constexpr float CLEAN_RUN_ACHIEVEMENT = 5.0f; // km in one run
constexpr float CLEAN_TOTAL_SMALL = 100.0f;   // km over the profile
constexpr float CLEAN_TOTAL_LARGE = 1000.0f;  // km over the profile
constexpr float METRES_PER_KM = 1000.0f;

// About 76.5 degrees, so the car stands nearly across the line or faces backwards.
constexpr float STUCK_ANGLE = 1.33518f; // rad off the racing line
constexpr float STUCK_SPEED = 40.0f;    // km/h
constexpr float STUCK_MAX = 1.0f;
constexpr float STUCK_READY = 0.75f;
constexpr float RESPAWN_HOLD = 1.0f;
constexpr float RESPAWN_FADE_RATE = 2.0f;
// Indexes into RespawnTimers: how long the car has been stuck, and how long the respawn control
// has been held.
constexpr int32_t STUCK_TIME = 0; // RespawnTimers
constexpr int32_t HOLD_TIME = 1;

constexpr float HELICOPTER_LOST_TIME = 2.0f;
constexpr float HELICOPTER_FREQUENCY_PER_SPEED = 0.001f;
constexpr float SCREEN_HALF_WIDTH = 640.0f;
constexpr float SCREEN_HALF_HEIGHT = 360.0f;
constexpr float FRAME_EDGE = 0.75f;
constexpr float FRAME_CENTRE = 0.1f;

constexpr float LICENSE_STOP_SPEED = 0.2f; // km/h
constexpr float SLALOM_GATE_REACH = 5.0f;  // racing-line parameter past the gate
constexpr float SLALOM_FREQUENCY = 22050.0f;
constexpr float SLALOM_FREQUENCY_STEP = 1000.0f;
constexpr int32_t SLALOM_REWARD_STREAK = 5;
constexpr float SLALOM_REWARD = 30.0f;
constexpr float LAST_SECONDS = 7.0f;
constexpr float TIME_OUT = -0.5f;

constexpr float QUICK_MESSAGE_SPEED = 25.0f; // km/h
constexpr float QUICK_MESSAGE_AFTER_OVERTAKE = 0.75f;
constexpr int32_t CAR_STATE_PERIOD = 4; // steps

constexpr float OVERTAKE_BONUS = 100.0f;
constexpr float EXTRA_OVERTAKE_SHARE = 0.5f;
constexpr float SLIPSTREAM_BONUS = 50.0f;
constexpr uint32_t SLIPSTREAM_TOTAL = 50;
constexpr float CARNAGE_POPUP_TIME = 4.0f;

constexpr int32_t ACHIEVEMENT_DOUBLE_OVERTAKE = 17;
constexpr int32_t ACHIEVEMENT_SLIPSTREAM = 18;
constexpr int32_t ACHIEVEMENT_SLIPSTREAMS = 19;
constexpr int32_t ACHIEVEMENT_CLEAN_100 = 23;
constexpr int32_t ACHIEVEMENT_CLEAN_1000 = 24;
constexpr int32_t ACHIEVEMENT_CLEAN_RUN = 29;
constexpr int32_t ACHIEVEMENT_LEAD_TO_LAST = 41;
constexpr int32_t ACHIEVEMENT_QUICK_MESSAGE = 44;

constexpr int32_t QUICK_MESSAGES = 4;

struct SStepActionIds
{
    uint32_t Pause, Escape, CameraMode, LeftMouse;
    uint32_t QuickMessages[QUICK_MESSAGES];
};

// The names are hashed on the first call and kept for later steps.
const SStepActionIds& StepActions()
{
    static const SStepActionIds ids = {
        HashName("Pause"),
        HashName("Escape"),
        HashName("CameraMode"),
        HashName("LMouseButton"),
        {HashName("QuickMessage1"), HashName("QuickMessage2"), HashName("QuickMessage3"),
         HashName("QuickMessage4")},
    };
    return ids;
}

// An action without a record counts as not held.
bool IsHeld(const CInputManager& input, uint32_t action)
{
    const SInputAction* record = input.FindAction(action);
    return record && record->Held;
}

// A movie shown once from its start, fading out over its last quarter second.
void PlayMovieOnce(VELMOR::SVideo* movie, float x, float y, bool fromStart)
{
    if (!movie || !movie->Movie)
        return;
    movie->X = x;
    movie->Y = y;
    movie->Loops = 0;
    movie->FadeOutTime = MOVIE_FADE;
    movie->FadeOutEnd = 0.0f;
    // Without fromStart the movie goes on from the frame it stands at.
    if (fromStart)
        movie->GotoFrame = 1;
    VELMOR::ResumeVideo(movie);
}

// Stopped, or never there: a missing movie counts as one that has ended.
bool IsMovieStopped(const VELMOR::SVideo* movie)
{
    return !movie || !movie->Movie || movie->Paused;
}

} // namespace

// A negative bank gives null without asking the sound manager, so callers that use the record must
// check it. Starting paused lets them set frequency or volume before anything is heard.
SSoundRecord* CGameControl::PlayRaceSound(int32_t bank, int32_t subSound, bool startPaused)
{
    if (bank < 0)
        return nullptr;
    return GetSoundManager()->PlaySound(uint32_t(subSound), startPaused, false, bank);
}

// The result tells whether the model is in view, and the screen position is written only when it
// is true. A failed projection gives 0, 0, which the helicopter rule turns into an offset of 1,
// the same as a car at the frame's edge.
bool CGameControl::IsCarInMainView(const CVehicle& car, float& screenX, float& screenY)
{
    VELMOR::CWorld* world = VELMOR::FindRootWorld();
    if (!world || !car.Model || !VELMOR::IsInstanceInView(world, car.Model))
        return false;
    const auto* kernel = dynamic_cast<const VMRKERNEL::CKernelPC*>(GetKernel());
    const VELMOR::CRenderView* view = kernel ? kernel->GetMainView() : nullptr;
    // The physics plane is the ground: its y is the world's z, and the height is taken as 0. A car
    // without a body is looked for at its start position.
    const b2Vec2 p = car.Body ? car.Body->GetPosition() : b2Vec2(car.StartPosition[0], car.StartPosition[1]);
    // Behind the camera is as good as at the frame's edge.
    if (!view || !VELMOR::ProjectToScreen(*view, p.x, 0.0f, p.y, screenX, screenY))
        screenX = screenY = 0.0f;
    return true;
}

// Runs one fixed step and returns false on every path. The order carries meaning: the phase and
// its rules come first, then the cars, the physics and the level, and the clocks move last, so the
// rules see the race time at the step's start. Restart and replay wait for the end so that no rule
// works on a race reset halfway through.
bool CGameControl::Update()
{
    // 1-3: the loader owns the race while busy; the network runs while stopped.
    if (Busy)
        return false;
    if (PendingResetInput)
    {
        // What the first reset left for the main thread.
        const uint8_t work = PendingResetInput;
        // Cleared before the call, so a request raised during ApplyResetInput is not wiped out
        // afterwards.
        PendingResetInput = 0;
        ApplyResetInput(work);
    }
    VMRKERNEL::CKernel* kernel = GetKernel();
    const float dt = kernel->FixedStep;
    const bool firstStepOfFrame = kernel->StepIndex.load() == 0;
    if (Network && Network->IsNetworkRunning())
        Network->UpdateNetwork();
    if (Stopped)
        return false;

    // 4: one race step per frame, except the replay's fast-forward past the banner.
    if (StepParity && !firstStepOfFrame && !Paused && !(ReplayPlayback && IntroBannerShown))
        return false;

    // 5.
    if (VELMOR::CWorld* world = VELMOR::FindRootWorld())
        VELMOR::GetCrowdManager(world)->HitPointCount = 0;

    // Without GameData the step still runs, as an offline race of type RACE_NONE, so later uses of
    // these pointers have to check them.
    SRaceSession* session = GameData ? &GameData->Session : nullptr;
    SProfileBlock* profile = GameData ? &GameData->Profile.block : nullptr;
    const bool online = session && session->Online;
    const int32_t raceType = session ? session->RaceType : RACE_NONE;
    CInputManager& input = Input ? *Input : *GetInputManager();
    const SStepActionIds& actions = StepActions();
    CSoundManagerPC* sounds = GetSoundManager();

    // 6: actions.
    if (!PlayerFinished && RaceRunning && !ReplayPlayback)
    {
        if (input.IsActionPressed(actions.Pause) || input.IsActionPressed(actions.Escape))
        {
            if (!Paused && Menus)
            {
                // No pause sound before the race clock has moved, nor in the credits.
                if (ElapsedRaceTime != 0.0f && raceType != RACE_CREDITS)
                    PlayRaceSound(EffectsBank, SOUND_PAUSE, false);
                if (GameData)
                    GameData->BindMenuActions();
                Menus->PushPausePage();
                // Online the race goes on behind the page.
                if (!online)
                {
                    // This flag ends later steps early at 9, while the engine root and the kernel
                    // have pause flags of their own. All three have to be set together, or part of
                    // the game would run on behind the page.
                    Paused = 1;
                    if (VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot())
                        root->Pause = 1;
                    kernel->GamePaused = true;
                }
            }
        }
        else if (input.IsActionPressed(actions.CameraMode) && profile && !profile->extendedView)
        {
            // The choice between the two cameras is open only while the profile's extended view is
            // off.
            profile->cameraOption = profile->cameraOption ? 0 : 1;
            CameraYaw = RACE_CAMERA_SNAP;
        }
    }

    // 7-8.
    HintTimer = std::max(HintTimer - HINT_FALL * dt, 0.0f);
    // Worked out above the pause return, so a change of the option takes effect while the race is
    // paused. With the other conditions met, a diagonal of 700 m gives 45 degrees and 699 m gives
    // 37.
    const bool wide = profile && profile->extendedView && !ReplayPlayback && raceType != RACE_HELICOPTER &&
                      Level.TrackDiagonal >= WIDE_VIEW_DIAGONAL && !NoWideCamera;
    VELMOR::GetCameraManager()->FieldOfViewDegrees = wide ? WIDE_FIELD_OF_VIEW : FIELD_OF_VIEW;

    // 9.
    if (Paused)
        return false;

    // 10-11.
    if (raceType == RACE_HELICOPTER)
        UpdateHelicopterSounds();
    // Lowered before the phase runs, so the slalom rule below tests the value that holds for this
    // step.
    ConeHitCooldown = std::max(ConeHitCooldown - dt, 0.0f);

    // 12: the phase.
    if (IntroBannerShown)
    {
        // While the banner is up StepStart is not reached, so the countdown waits, although the
        // cars further down are still simulated.
        IntroBannerTimer += dt;
        if (IntroBannerTimer > BANNER_TIME)
            EndIntroBanner();
    }
    else if (!RaceRunning)
        StepStart(dt, raceType, online);
    else if (PlayerFinished)
        TimeSinceFinish += dt;
    else
    {
        // Crossfades over the first half second: at 0.25 s music 0 is at 0.5 * 0.75 = 0.375 and
        // music 1 at 0.5. From 0.5 s on, music 1 is stopped and music 0 stays at 0.75. When both
        // are the same music, nothing is faded.
        if (!SameMusic)
        {
            sounds->SetMusicVolume(std::min(MUSIC_FADE_RATE * ElapsedRaceTime, 1.0f) * MUSIC_VOLUME, 0);
            if (ElapsedRaceTime < INTRO_MUSIC_END)
                sounds->SetMusicVolume(1.0f - MUSIC_FADE_RATE * ElapsedRaceTime, 1);
            else
                sounds->StopMusic(1);
        }
        StepRaceTypeRule(dt, raceType);
    }

    // 13: every car.
    const SRaceInfo* record = session ? session->CurrentRace : nullptr;
    const bool wet = record && record->Weather == 1;
    for (int32_t i = 0; i < CarCount && Vehicles; ++i)
    {
        // Must come first: StepRespawn reads this car's control sample.
        SampleControls(i);
        CVehicle& car = Vehicles[i];
        // Written anew each step from the base grip, so the loss does not build up: a rain level
        // of 0.5 gives 0.95 - 0.1 = 0.85. It comes before Simulate, which then works with the new
        // grip.
        if (wet)
            for (SWheel* wheel : car.Wheels)
                if (wheel)
                    wheel->GripFactor = WHEEL_BASE_GRIP * (WET_GRIP - WET_GRIP_PER_RAIN * Level.RainLevel);
        if (car.DriverKind == DRIVER_LOCAL)
        {
            // Counted before this step's Simulate, so it reads the distances and contact timers
            // left by earlier work. Replays and finished races add nothing to the profile.
            if (!PlayerFinished && RaceRunning && !ReplayPlayback)
                CountPlayerStatistics(car, dt);
            StepRespawn(car, i, dt);
        }
        car.Simulate(Level.RacingLine, false);
    }

    // 14: a credits run ends on a key, a click or the movie's end.
    if (raceType == RACE_CREDITS &&
        (input.IsCaptured() || IsHeld(input, actions.LeftMouse) || IsMovieStopped(RaceMovie)))
    {
        // On a rolling start StepStart has resumed the movie earlier in this same step, so a movie
        // found paused here has ended. A missing movie ends the credits at once.
        input.DisarmCapture();
        if (Menus)
            Menus->RequestLeaveRace();
        Exit();
        return false;
    }

    // 15: quick messages.
    if (online && Network)
        for (int32_t m = 0; m < QUICK_MESSAGES; ++m)
        {
            if (!input.IsActionPressed(actions.QuickMessages[m]))
                continue;
            if (profile)
                Network->SendChatMessage(profile->quickChat[m]);
            const CVehicle* player =
                PlayerIndex >= 0 && PlayerIndex < CarCount ? &Vehicles[PlayerIndex] : nullptr;
            // The achievement asks for a message sent within 0.75 s of an overtake while driving
            // faster than 25 km/h.
            if (RaceRunning && player && player->Speed > QUICK_MESSAGE_SPEED &&
                ElapsedRaceTime - LastOvertakeTime < QUICK_MESSAGE_AFTER_OVERTAKE)
                UnlockRaceAchievement(ACHIEVEMENT_QUICK_MESSAGE);
        }

    // 16-17.
    if (PhysicsWorld)
        PhysicsWorld->Step(dt, 8, 3);
    // Follows the physics step, so the level is updated with the bodies already moved.
    UpdateLevel(Level, dt);

    // 18: car states out; the last peer left alone ends the race.
    if (online && Network)
    {
        // The counter goes up further down, so states leave on counts 0, 4, 8 and so on, beginning
        // with the first.
        if (StepCounter % CAR_STATE_PERIOD == 0)
            SendCarStates();
        // One user left in the room is not enough: each other car must also have finished or be
        // marked disconnected. Grids of two cars or fewer are not ended this way.
        if (Network->GetRoomUserCount() == 1 && CarCount > 2 && !PlayerFinished && !Paused)
        {
            bool alone = true;
            for (int32_t i = 0; i < CarCount && alone; ++i)
                if (i != PlayerIndex && !Vehicles[i].Finished && !Vehicles[i].Disconnected)
                    alone = false;
            if (alone)
            {
                if (Menus)
                    Menus->RequestLeaveRace();
                Exit();
                return false;
            }
        }
    }

    // 19-21.
    ++StepCounter;
    if (RaceRunning)
    {
        // StepStart may have set RaceRunning in this very step, in which case the starting step
        // already counts in full.
        ElapsedRaceTime += dt;
        SecondRaceClock += dt;
        if (raceType == RACE_TIMETRIAL && PlayerIndex >= 0 && PlayerIndex < CarCount)
        {
            // The last checkpoint serves as the index of the sector being driven. Before the first
            // checkpoint it is negative and the time goes to no sector.
            const int32_t sector = Vehicles[PlayerIndex].LastCheckpoint;
            if (sector >= 0 && sector < RACE_SECTOR_MAX)
                SectorTimes[sector] += dt;
        }
    }
    UpdateStandings();

    // 22-23.
    StepBonusWindow(dt);
    // Unlike ElapsedRaceTime, this clock also runs through the banner, the countdown and the time
    // after the finish.
    if (!Paused)
        RaceClock += dt;
    if (Level.EnableDynamicCrowd)
        StepCarnageWindow(dt);
    // 24, the display's flash timer, comes with the in-race display; the
    // crowd's photo flash is the scene update's to lower.

    // 25-26.
    StepParity = StepParity ? 0 : 1;
    if (StepObserver)
        StepObserver->OnRaceStep(*this);
    // If both requests are pending the restart is done first and the replay second, so the race
    // ends up in playback. ReplayPlayback changes after ResetRace, which therefore still sees the
    // old mode.
    if (RestartRequested)
    {
        ResetRace(false, true);
        ReplayPlayback = 0;
        RestartRequested = 0;
    }
    if (ReplayRequested)
    {
        ResetRace(true, false);
        ReplayPlayback = 1;
        ReplayRequested = 0;
    }

    // 27.
    if (firstStepOfFrame)
        sounds->Update();
    return false;
}

// Can be called again without harm: the pointers and the texture handle are zeroed once freed. The
// sprites go before the texture they draw from.
void CGameControl::EndIntroBanner()
{
    IntroBannerShown = 0;
    HGE* hge = nullptr;
    for (HGE_Sprite*& sprite : IntroSprites)
    {
        delete sprite;
        sprite = nullptr;
    }
    if (IntroTexture)
    {
        // The interface is taken just to free the texture and released straight after, which keeps
        // its reference count balanced.
        hge = CreateHgeInterface(HGE_VERSION);
        hge->Texture_Free(IntroTexture);
        hge->Release();
        IntroTexture = 0;
    }
}

// Brings the race to RaceRunning in one of three ways: the credits at once, a rolling start when
// the player has a checkpoint behind it, and a standing start by countdown. It is called each step
// until one of them succeeds.
void CGameControl::StepStart(float dt, int32_t raceType, bool online)
{
    // Centres a movie 512 pixels wide: a width of 1280 gives 640 - 256 = 384.
    const float movieX =
        0.5f * float(GetKernel()->GetStateInt(VMRKERNEL::KERNEL_INT_WIDTH)) - MOVIE_HALF_WIDTH;
    if (RollingStart)
    {
        if (raceType == RACE_CREDITS)
        {
            RaceRunning = 1;
            PlayMovieOnce(RaceMovie, 0.0f, 0.0f, false);
            GetSoundManager()->StopMusic(0);
            return;
        }
        const CVehicle* player =
            Vehicles && PlayerIndex >= 0 && PlayerIndex < CarCount ? &Vehicles[PlayerIndex] : nullptr;
        // LastCheckpoint is negative until the player has passed one, and that passing is the
        // start.
        if (!player || player->LastCheckpoint < 0)
            return;
        RaceRunning = 1;
        if (!ReplayPlayback)
            PlayMovieOnce(RaceMovie, movieX, MOVIE_TOP, false);
        GiveStartSignal();
        return;
    }

    if (online && Network)
    {
        // Repeated each step until the race-start event is complete for the room. The return below
        // keeps the countdown from moving until then, so that the players count down together.
        Network->ForceReadyEventComplete(READY_EVENT_ROOM);
        Network->SetReadyEvent(READY_EVENT_RACE_START, true);
        const float countdown = ONLINE_ROOM_COUNTDOWN;
        uint32_t countdownBits = 0;
        // The user word is a plain 32-bit integer, so the float's bits are copied, not its value
        // converted: 60.0 travels as 0x42700000.
        std::memcpy(&countdownBits, &countdown, sizeof countdownBits);
        Network->SetLocalUserWord(ROOM_USER_WORD_STATE, ROOM_USER_STATE_IN_RACE);
        Network->SetLocalUserWord(ROOM_USER_WORD_COUNTDOWN, countdownBits);
        if (!Network->IsReadyEventComplete(READY_EVENT_RACE_START))
            return;
    }
    if (!ReplayPlayback && RaceMovie && RaceMovie->Movie)
    {
        RaceMovie->X = movieX;
        RaceMovie->Y = MOVIE_TOP;
        // Started only when it stands still. Otherwise each step of the countdown would send it
        // back to its first frame.
        if (IsMovieStopped(RaceMovie))
            PlayMovieOnce(RaceMovie, movieX, MOVIE_TOP, true);
    }
    const float before = Countdown;
    Countdown -= dt;
    // Beeps in the step that crosses a mark: from 3.01 to 2.99 sounds the 3. A countdown that
    // begins at exactly 3 beeps on its first step, because the earlier value may equal the mark.
    for (float mark = 3.0f; mark >= 1.0f; mark -= 1.0f)
        if (before >= mark && Countdown < mark)
            PlayRaceSound(EffectsBank, SOUND_BEEP, false);
    if (Countdown <= 0.0f)
    {
        Countdown = 0.0f;
        RaceRunning = 1;
        GiveStartSignal();
    }
}

// Shared by the rolling and the standing start. The music depends on the profile's switch, the
// start sound does not.
void CGameControl::GiveStartSignal()
{
    if (GameData && GameData->Profile.block.musicSwitch)
        GetSoundManager()->PlayMusic(0);
    PlayRaceSound(EffectsBank, SOUND_START, false);
}

void CGameControl::UpdateHelicopterSounds()
{
    CSoundManagerPC* sounds = GetSoundManager();
    bool playing = false;
    // A rotor that has ended, or whose channel no longer answers, is started again. The channel
    // pointer points into the sound record, so the two are replaced together.
    if (!HelicopterChannels[0] || HelicopterChannels[0]->IsPlaying(&playing) != plat::audio::Result::Ok ||
        !playing)
    {
        HelicopterSounds[0] = PlayRaceSound(AmbientBank, SOUND_ROTOR, true);
        HelicopterChannels[0] = HelicopterSounds[0] ? &HelicopterSounds[0]->Channel : nullptr;
    }
    if (plat::audio::Channel* rotor = HelicopterChannels[0])
    {
        const plat::audio::Vector still{};
        // Moved to the listener each step with zero velocity, so the rotor neither drifts to one
        // side nor shifts in pitch by its own motion.
        rotor->Set3DAttributes(&sounds->ListenerPosition, &still);
        float frequency = 0.0f;
        // Scaled from the sound's default frequency, not the channel's present one, so steps do
        // not multiply up. A speed of 200 plays it at 1.2 times the default.
        if (HelicopterSounds[0]->Sound &&
            HelicopterSounds[0]->Sound->GetDefaults(&frequency, nullptr, nullptr, nullptr) ==
                plat::audio::Result::Ok)
            rotor->SetFrequency(frequency * (1.0f + HELICOPTER_FREQUENCY_PER_SPEED * HelicopterSpeed));
        rotor->SetPaused(false);
    }
    // Created once, since a loop count of -1 repeats it without end.
    if (!HelicopterChannels[1])
    {
        HelicopterSounds[1] = PlayRaceSound(EffectsBank, SOUND_HELICOPTER_LOOP, true);
        HelicopterChannels[1] = HelicopterSounds[1] ? &HelicopterSounds[1]->Channel : nullptr;
        if (HelicopterChannels[1])
            HelicopterChannels[1]->SetLoopCount(-1);
    }
    if (plat::audio::Channel* loop = HelicopterChannels[1])
    {
        // The farther the car is from the centre of the frame, the louder the loop. The offset is
        // the one left by the previous StepHelicopterRule, which runs later in the step.
        loop->SetVolume(HelicopterFrameOffset);
        loop->SetPaused(false);
    }
}

// Called only while the race runs and the player has not finished. A rule ends the race for the
// player through FinishVehicle, and PlayerLost is set first so that the result is already known
// there.
void CGameControl::StepRaceTypeRule(float dt, int32_t raceType)
{
    CVehicle* player =
        Vehicles && PlayerIndex >= 0 && PlayerIndex < CarCount ? &Vehicles[PlayerIndex] : nullptr;
    if (!player)
        return;
    if (raceType == RACE_HELICOPTER)
        StepHelicopterRule(*player, dt);
    else if (raceType == RACE_LICENSE)
    {
        const SEventProgress* event = GameData ? GameData->Session.CurrentEvent : nullptr;
        // The car must be all but standing, below 0.2 km/h, with a contact in the first licence
        // area count and none in the second.
        if (event && event->event && event->event->ObjectiveTypes[0] == OBJ_STOPINTARGETZONE &&
            player->LicenseAreaContacts[0] > 0 && player->LicenseAreaContacts[1] == 0 &&
            player->Speed < LICENSE_STOP_SPEED)
        {
            PlayerLost = 0;
            FinishVehicle(player);
        }
    }
    if (raceType == RACE_SLALOM)
        StepSlalomGates(*player);
    if (raceType == RACE_SLALOM || raceType == RACE_CHECKPOINT)
    {
        const float before = RemainingTime;
        RemainingTime -= dt;
        LowestRemainingTime = std::min(LowestRemainingTime, RemainingTime);
        // Sounds when the whole second changes: from 6.01 to 5.99 it does, from 0.01 to -0.01 it
        // does not.
        if (RemainingTime < LAST_SECONDS && std::floor(before) != std::floor(RemainingTime) &&
            RemainingTime >= 0.0f)
            PlayRaceSound(EffectsBank, SOUND_LAST_SECONDS, false);
        // Lost once: the finish then ends the rule.
        if (RemainingTime < TIME_OUT && !PlayerLost)
        {
            PlayerLost = 1;
            FinishVehicle(player);
        }
    }
}

void CGameControl::StepHelicopterRule(CVehicle& player, float dt)
{
    // In playback the main view follows the replay camera, which need not
    // frame the car: the recording's end closes the replay instead.
    if (ReplayPlayback || PlayerLost)
        return;
    float x = 0.0f, y = 0.0f;
    if (!IsCarInMainView(player, x, y))
    {
        // Two times are kept: HelicopterFrameTime is the present unbroken absence and goes back to
        // 0 once the car is seen, while OutOfFrameTime adds up over the race. Two seconds of
        // unbroken absence lose the race.
        OutOfFrame = 1;
        OutOfFrameTime += dt;
        HelicopterFrameOffset = 1.0f;
        HelicopterFrameTime += dt;
        if (HelicopterFrameTime >= HELICOPTER_LOST_TIME)
        {
            PlayerLost = 1;
            FinishVehicle(&player);
            if (CarCount > 0)
                Vehicles[0].Retire(false);
        }
        return;
    }
    HelicopterFrameTime = 0.0f;
    // The larger of the two distances from the centre, as a share of half a 1280 by 720 screen. A
    // car at 1200, 360 gives 560 / 640 = 0.875, past the edge limit of 0.75; one at 960, 360 gives
    // 0.5, which counts neither as out of frame nor as green time.
    HelicopterFrameOffset = std::max(std::fabs(x - SCREEN_HALF_WIDTH) / SCREEN_HALF_WIDTH,
                                     std::fabs(y - SCREEN_HALF_HEIGHT) / SCREEN_HALF_HEIGHT);
    if (HelicopterFrameOffset > FRAME_EDGE)
    {
        OutOfFrame = 1;
        OutOfFrameTime += dt;
    }
    else if (HelicopterFrameOffset < FRAME_CENTRE && GameData)
        GameData->Session.Statistics.GreenTime += dt;
}

// Tests just the one gate after the last counted, so gates are taken in order and none counts
// twice.
void CGameControl::StepSlalomGates(CVehicle& player)
{
    const SLevelSpline* gates = Level.SlalomSpline;
    const SLevelSpline* line = Level.RacingLine;
    if (!gates || !gates->Spline.Points || !line || !line->Spline.Points)
        return;
    const int32_t next = SlalomGate + 1;
    // The negative case is ruled out before the cast, which would turn it into a huge index. Past
    // the last gate there is nothing to do.
    if (next < 0 || uint32_t(next) >= GetSplinePointCount(gates->Spline))
        return;
    // Points is a flat array of floats, so the gate's number is multiplied by the stride.
    const float* p = gates->Spline.Points + size_t(next) * GetSplineStride(gates->Spline);
    // The gate is projected onto the racing line so that it can be compared with the car's own
    // parameter there. A gate at 42 counts from 42 up to, but not including, 47.
    const float gateParam =
        FindNearestSplineParam(SVec3{p[0], p[1], p[2]}, line->Spline, -1.0f, nullptr, Level.ClosedLoop != 0);
    const float past = player.LineParameter - gateParam;
    if (past < 0.0f || past >= SLALOM_GATE_REACH)
        return;

    SlalomGate = next;
    LastSlalomGate = next;
    SlalomGateMarker = 1.0f;
    // A cone hit's penalty still counts the gate but breaks no streak record.
    if (ConeHitCooldown > 0.0f)
    {
        PlayRaceSound(EffectsBank, SOUND_GATE_IN_PENALTY, false);
        return;
    }
    if (SSoundRecord* sound = PlayRaceSound(EffectsBank, SOUND_GATE, true))
    {
        // The pitch climbs through each group of five: 22050 for a streak of 0, 26050 for 4, then
        // back to 22050 at 5. The sound was started paused so that it is not heard at the wrong
        // pitch.
        sound->Channel.SetFrequency(SLALOM_FREQUENCY +
                                    SLALOM_FREQUENCY_STEP * float(SlalomStreak % SLALOM_REWARD_STREAK));
        sound->Channel.SetPaused(false);
    }
    ++SlalomStreak;
    BestStreak = std::max(BestStreak, SlalomStreak);
    // The reward comes at streaks of 5, 10, 15 and so on.
    if (SlalomStreak % SLALOM_REWARD_STREAK != 0)
        return;
    SlalomStreakReward = SlalomStreak;
    // A replay repeats the streak and its sounds but pays no money and changes no statistics.
    if (!ReplayPlayback)
    {
        if (GameData)
        {
            SRaceStatistics& stats = GameData->Session.Statistics;
            stats.BestSlalomStreak = std::max(stats.BestSlalomStreak, SlalomStreak);
        }
        // The fraction is cut off: a multiplier of 1.5 gives 45, and 1.25 gives 37.
        const int32_t reward = int32_t(GetXpMultiplier() * SLALOM_REWARD);
        SlalomPopup.Active = 1;
        SlalomPopup.Timer = 0.0f;
        SlalomPopup.Money = reward;
        AddRaceMoney(reward);
    }
    PlayRaceSound(EffectsBank, SOUND_SLALOM_REWARD, false);
}

void CGameControl::CountPlayerStatistics(CVehicle& car, float dt)
{
    if (!GameData)
        return;
    SRaceStatistics& stats = GameData->Session.Statistics;
    SProfileBlock& profile = GameData->Profile.block;
    if (car.Position == 1)
    {
        stats.LeadingTime += dt;
        LastLeadTime = ElapsedRaceTime;
    }
    // Needs the full grid of 16 and a lead less than 10 s ago. A negative LastLeadTime means that
    // the player has not led.
    if (CarCount == FULL_GRID && car.Position == CarCount && LastLeadTime >= 0.0f &&
        ElapsedRaceTime - LastLeadTime < LEAD_TO_LAST_TIME)
        UnlockRaceAchievement(ACHIEVEMENT_LEAD_TO_LAST);

    // Any contact ends the clean run, and the distance of this step is left out of the profile's
    // total as well.
    if (car.CarContactTimer != 0.0f || car.WallContactTimer != 0.0f)
    {
        stats.PerfectDistance = 0.0f;
        return;
    }
    // Driving backwards or a distance set back counts as 0, so the totals cannot fall.
    const float km = std::max(car.LineDistance - car.PreviousLineDistance, 0.0f) / METRES_PER_KM;
    stats.PerfectDistance += km;
    profile.totalDistance += km;
    if (stats.PerfectDistance >= CLEAN_RUN_ACHIEVEMENT)
        UnlockRaceAchievement(ACHIEVEMENT_CLEAN_RUN);
    if (profile.totalDistance >= CLEAN_TOTAL_LARGE)
        UnlockRaceAchievement(ACHIEVEMENT_CLEAN_1000);
    if (profile.totalDistance >= CLEAN_TOTAL_SMALL)
        UnlockRaceAchievement(ACHIEVEMENT_CLEAN_100);
    stats.BestPerfectDistance = std::max(stats.BestPerfectDistance, stats.PerfectDistance);
}

// A respawn takes three stages: the car is stuck for over 0.75 s, the control is held for 1 s, and
// the fade runs for half a second before the car is moved. The timers and the fade exist once for
// the race, not per car, so Update calls this for the local driver's car.
void CGameControl::StepRespawn(CVehicle& car, int32_t carIndex, float dt)
{
    const bool held = ControlSamples && ControlSamples[carIndex].Respawn;
    float& stuck = RespawnTimers[STUCK_TIME];
    float& hold = RespawnTimers[HOLD_TIME];
    // The stuck time stops at 1 s, so it drains quickly once the car is free. It does not drain
    // while the control is held, or a car that turned a little would lose the respawn midway.
    if (std::fabs(car.HeadingError) > STUCK_ANGLE && car.Speed < STUCK_SPEED)
        stuck = std::min(stuck + dt, STUCK_MAX);
    else if (!held)
        stuck = std::max(stuck - dt, 0.0f);
    if (stuck > STUCK_READY)
    {
        if (held)
        {
            hold += dt;
            if (hold >= RESPAWN_HOLD && !RespawnPending)
            {
                RespawnPending = 1;
                RespawnFade = 1.0f;
            }
        }
        else
            hold = std::max(hold - dt, 0.0f);
    }
    if (!RespawnPending)
        return;
    // Falls from 1 to 0 at 2 per second. Once pending, the respawn goes through even if the
    // control is let go.
    RespawnFade -= RESPAWN_FADE_RATE * dt;
    if (RespawnFade > 0.0f)
        return;

    if (const SLevelSpline* line = Level.RacingLine; line && line->Spline.Points)
    {
        // The car returns to the nearest place known on the racing line, with a negative parameter
        // taken as the line's beginning.
        float t = std::max(car.LineParameter, 0.0f);
        SVec3 point{};
        EvaluateSpline(nullptr, line->Spline, t, point);
        SVec3 tangent{};
        // The start position is overwritten before Reset, with the world's z in the second
        // element. Without a usable tangent the old start angle is kept.
        car.StartPosition[0] = point.x;
        car.StartPosition[1] = point.z;
        if (GetUsableSplineTangent(line->Spline, t, tangent))
            car.StartAngle = std::atan2(tangent.z, tangent.x);
    }
    car.Reset(true);
    RespawnPending = 0;
    Respawned = 1;
    RespawnFade = 0.0f;
    CameraYaw = RACE_CAMERA_SNAP;
    CameraSplineParam = -1.0f;
    // Both timers start from nothing, so the next respawn needs the full wait and hold again.
    hold = stuck = 0.0f;
}

// Pays when the window closes, not at each overtake, so one payment covers the whole group.
// Closing also clears the count, in a replay too.
void CGameControl::StepBonusWindow(float dt)
{
    if (BonusWindowTimer <= 0.0f)
        return;
    BonusWindowTimer -= dt;
    if (BonusWindowTimer > 0.0f)
        return;
    BonusWindowTimer = 0.0f;
    const float multiplier = GetXpMultiplier();
    if (BonusOvertakes >= 2)
    {
        if (!ReplayPlayback && GameData)
        {
            UnlockRaceAchievement(ACHIEVEMENT_DOUBLE_OVERTAKE);
            ++GameData->Session.Statistics.DoubleOvertakes;
            ++GameData->Profile.block.totalDoubleOvertakes;
            // Two overtakes are worth 100, three 150 and four 200, each times the multiplier.
            const int32_t points = int32_t(multiplier * OVERTAKE_BONUS *
                                           (1.0f + EXTRA_OVERTAKE_SHARE * float(BonusOvertakes - 2)));
            StartBonusPopup(BONUS_OVERTAKE, points);
            AddRaceMoney(points);
        }
    }
    else if (Slipstreaming)
    {
        // Reached with fewer than two overtakes in the window, so a double overtake is paid
        // instead of the slipstream, not on top of it.
        Slipstreaming = 0;
        if (!ReplayPlayback && GameData)
        {
            UnlockRaceAchievement(ACHIEVEMENT_SLIPSTREAM);
            // The progress lives in the profile's achievement record and so adds up across races.
            // The fiftieth slipstream unlocks it.
            if (auto* progress = GameData->Profile.achievements.FindAs<SAchievementState>(
                    uint32_t(ACHIEVEMENT_SLIPSTREAMS)))
                if (++progress->progress >= SLIPSTREAM_TOTAL)
                    UnlockRaceAchievement(ACHIEVEMENT_SLIPSTREAMS);
            ++GameData->Session.Statistics.SlipstreamOvertakes;
            ++GameData->Profile.block.totalSlipstreamOvertakes;
            const int32_t points = int32_t(multiplier * SLIPSTREAM_BONUS);
            StartBonusPopup(BONUS_SLIPSTREAM, points);
            AddRaceMoney(points);
        }
    }
    BonusOvertakes = 0;
}

// With nothing hit, the timer is put back to 0 each step and the count of 0 ends the call.
void CGameControl::StepCarnageWindow(float dt)
{
    CarnageWindowTimer -= dt;
    if (CarnageWindowTimer >= 0.0f)
        return;
    CarnageWindowTimer = 0.0f;
    if (CarnageCount == 0)
        return;
    PlayRaceSound(EffectsBank, SOUND_CARNAGE, false);
    // Each further hit in the window is worth one point more: four give 1 + 2 + 3 + 4 = 10.
    CarnagePoints = CarnageCount * (CarnageCount + 1) / 2;
    if (!ReplayPlayback)
        AddRaceMoney(CarnagePoints);
    // The popup appears in a replay too, where only the money is held back.
    CarnagePopUp = 1;
    CarnagePopUpTimer = CARNAGE_POPUP_TIME;
    CarnageCount = 0;
}
