/*
 * Shows a sign over the track ahead of a bend for the viewed car when a local player drives it. On
 * each call UpdateBendSigns looks for a corner indicator whose start the car has just passed and
 * gives it to a free slot together with a hidden sign model. On later calls the slot places the
 * sign, fades it in, and fades it out once the bend is reached. The hidden flag on a model marks
 * it as available, so slots and flags have to change together; ClearBendSigns resets both.
 */
#include "game/race/GameControl.h"

#include <algorithm>
#include <cmath>

#include "engine/kernel/Kernel.h"
#include "engine/kernel/Matrix.h"
#include "engine/kernel/SoundManager.h"
#include "engine/kernel/Vector.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/PartSetters.h"
#include "engine/world/World.h"
#include "game/data/GameData.h"
#include "game/level/RacingLineAnalysis.h"
#include "game/level/TrackRecords.h"
#include "game/race/RaceLoading.h"
#include "game/vehicle/LineSample.h"
#include "game/vehicle/Vehicle.h"
#include "platform/audio/Sound.h"

namespace
{

constexpr int32_t NO_SIGN_RACE_TYPES = RACE_HELICOPTER | RACE_SLALOM | RACE_CREDITS;
constexpr int32_t TAKE_WINDOW = 5;       // samples after an indicator's start
constexpr float SEEN_BEFORE_END = 15.0f; // samples before its end the car has reached the bend
constexpr int32_t PLACE_BEFORE_END = 15; // the sign stands this many samples before the end
constexpr float SIGN_SCALE = 15.0f;
constexpr float SIGN_HEIGHT = 5.0f;
// The fade formulas below multiply by 4.0f, the inverse of this time, so the two must change
// together.
constexpr float FADE_TIME = 0.25f;
constexpr float FADE_STEPS = 7.0f; // material slot values 0 to 7
constexpr float SIGN_ALPHA = 0.75f;
constexpr uint32_t DANGER_KIND = 11;
constexpr uint32_t DANGER_SOUND = 23;
constexpr float DANGER_PITCH = 1.5f;
constexpr int32_t KEEP = -1;

bool IsHidden(const VELMOR::SModel* model)
{
    return (model->Word0 & VELMOR::MODEL_WORD0_HIDDEN) != 0;
}
// Touches just the hidden bit; the other flags packed into Word0 survive.
void SetHidden(VELMOR::SModel* model, bool hidden)
{
    if (hidden)
        model->Word0 |= VELMOR::MODEL_WORD0_HIDDEN;
    else
        model->Word0 &= ~VELMOR::MODEL_WORD0_HIDDEN;
}

using SSlot = CGameControl::SBendIndicatorSlot;

// A slot holds its indicator for as long as it holds a sign.
void Forget(SSlot& slot)
{
    // Hiding comes before the pointer is dropped: a sign left visible would not pass the IsHidden
    // test again and would be lost to later bends.
    if (slot.Instance)
        SetHidden(slot.Instance, true);
    slot.Instance = nullptr;
}

// The position in BendSigns is also the position of the sign's matrix in BendSignMatrices; -1
// means the model is not one of the signs.
int32_t SignIndexOf(const CGameControl& race, const VELMOR::SModel* sign)
{
    for (int32_t i = 0; i < RACE_BEND_SIGN_MODELS; ++i)
        if (race.BendSigns[i] == sign)
            return i;
    return -1;
}

void PlayDangerSound(int32_t bank)
{
    if (bank < 0)
        return;
    SSoundRecord* record = GetSoundManager()->PlaySound(DANGER_SOUND, false, false, bank);
    if (!record || !record->Sound)
        return;
    // The pitch is raised from the sound's own default frequency: 44100 Hz becomes 66150 Hz. If
    // the default cannot be read, the sound still plays at its normal pitch.
    float frequency = 0.0f;
    if (record->Sound->GetDefaults(&frequency, nullptr, nullptr, nullptr) == plat::audio::Result::Ok)
        record->Channel.SetFrequency(frequency * DANGER_PITCH);
}

} // namespace

void CGameControl::ClearBendSigns()
{
    // All signs are hidden, held or not, because resetting the slots drops their pointers without
    // going through Forget.
    for (VELMOR::SModel* sign : BendSigns)
        if (sign)
            SetHidden(sign, true);
    for (SSlot& slot : BendIndicatorSlots)
        slot = SSlot{};
}

void CGameControl::UpdateBendSigns()
{
    const int32_t raceType = GameData ? GameData->Session.RaceType : RACE_NONE;
    if (HideBendIndicators || ReplayPlayback || (raceType & NO_SIGN_RACE_TYPES))
        return;
    if (!Vehicles || ViewedCar < 0 || ViewedCar >= CarCount || Vehicles[ViewedCar].DriverKind != DRIVER_LOCAL)
        return;
    VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot();
    VELMOR::CWorld* world = root ? root->World : nullptr;
    const float length = Level.RacingLineLength;
    const int32_t n = int32_t(length);
    if (!world || n <= 0 || !Level.RacingLineSamples)
        return;
    const CVehicle& car = Vehicles[ViewedCar];
    // fmod keeps the sign of the distance, so a car behind the line needs one length added: with a
    // length of 1000, -30 becomes 970.
    float d = std::fmod(car.LineDistance, length);
    if (d < 0.0f)
        d += length;
    // Distance along the line doubles as the sample index, which is why the car can be compared
    // directly with an indicator's Start and End.
    const int32_t k = int32_t(d);
    const float frameTime = 2.0f * GetKernel()->FixedStep;

    // 1. The indicator whose window the car is in, unless a sign shows it.
    const SCornerIndicator* candidate = nullptr;
    // A car facing backwards takes no new indicator, but signs already in a slot carry on below.
    if (!car.FacingBackwards)
    {
        for (uint32_t i = 0; i < Level.CornerIndicators.GetCount(); ++i)
        {
            const SCornerIndicator* indicator = Level.CornerIndicators.ValueAtAs<SCornerIndicator>(i);
            if (!Level.ClosedLoop && float(indicator->End) > Level.LimitCameraHigh)
                continue;
            // An indicator starting at 100 is taken while the car is on samples 100 to 104.
            if (indicator->Start <= k && k < indicator->Start + TAKE_WINDOW)
            {
                candidate = indicator;
                break;
            }
        }
        // The car can stay inside the window for several calls; without this check a second slot
        // would take the same indicator.
        for (const SSlot& slot : BendIndicatorSlots)
            if (candidate && slot.Instance && slot.IndicatorId == candidate->Id)
                candidate = nullptr;
    }

    const bool option = GameData && GameData->Profile.block.bendIndicators;
    for (SSlot& slot : BendIndicatorSlots)
    {
        // 2. A free slot takes the candidate and a hidden sign of its kind.
        if (!slot.Active)
        {
            // This also hides the sign of a slot whose fade-out ended on the previous call, since
            // the end of the fade clears only Active.
            Forget(slot);
            // Switching the option off stops new signs; those already active still finish their
            // fade.
            if (!candidate || !option)
                continue;
            // The candidate is copied and then cleared so that the next free slot does not take it
            // too. If no sign can be found the slot stays free, and the next call inside the
            // window tries again.
            const SCornerIndicator taken = *candidate;
            candidate = nullptr;
            // Only kinds 0 to 11 have signs; track-file codes past them show none.
            if (taken.Kind >= uint32_t(RACE_BEND_SIGN_KINDS))
                continue;
            for (int32_t i = 0; i < RACE_BEND_SIGN_INSTANCES && !slot.Instance; ++i)
            {
                // Signs lie grouped by kind: each kind owns a run of RACE_BEND_SIGN_INSTANCES
                // models, so several bends of one kind can show at once.
                const int32_t index = int32_t(taken.Kind) * RACE_BEND_SIGN_INSTANCES + i;
                VELMOR::SModel* sign = BendSigns[index];
                if (!sign || !IsHidden(sign))
                    continue;
                // A sign another slot has just taken is still hidden until it is placed.
                bool held = false;
                for (const SSlot& other : BendIndicatorSlots)
                    held = held || other.Instance == sign;
                if (held)
                    continue;
                slot.Instance = sign;
            }
            if (!slot.Instance)
                continue;
            slot.IndicatorStart = taken.Start;
            slot.IndicatorEnd = taken.End;
            slot.IndicatorId = taken.Id;
            slot.IndicatorKind = int32_t(taken.Kind);
            slot.Active = 1;
            slot.Seen = 0;
            slot.Timer = 0.0f;
            VELMOR::SetNodeMaterialSlot(world, slot.Instance, 0, false, KEEP, KEEP);
            if (taken.Kind == DANGER_KIND)
                PlayDangerSound(EffectsBank);
            // The new sign stays hidden for the rest of this call; placing and fading start with
            // the next one.
            continue;
        }

        // 3. The car has reached the bend once its sign is in view close to the end.
        const bool inView = VELMOR::IsInstanceInView(world, slot.Instance);
        const int32_t end = slot.IndicatorEnd;
        float ahead = float(end - k);
        // An indicator across the start line has its End below its Start. With length 1000, End 20
        // and the car at 990, the distance is 20 + 1000 - 990 = 30; once the car is past the line,
        // the plain difference is right again.
        if (end < slot.IndicatorStart && d > length / 2.0f)
            ahead = float(end) + length - float(k);
        // Restarting the timer lets the same clock run the fade-out. Distances below zero pass
        // too, so a sign first seen after the end still fades out.
        if (inView && !slot.Seen && ahead <= SEEN_BEFORE_END)
        {
            slot.Seen = 1;
            slot.Timer = 0.0f;
        }

        // 4. Between the walls before the end, turned along the line.
        const SRacingLineSample& a = Level.RacingLineSamples[WrapSampleIndex(end - PLACE_BEFORE_END, n)];
        // An End of 10 asks for samples -5 and -4, so both indices have to wrap round the line.
        const SRacingLineSample& b = Level.RacingLineSamples[WrapSampleIndex(end - PLACE_BEFORE_END + 1, n)];
        SVec4 e = {b.Position[0] - a.Position[0], b.Position[1] - a.Position[1],
                   b.Position[2] - a.Position[2], 0.0f};
        const int32_t signIndex = SignIndexOf(*this, slot.Instance);
        // A zero vector cannot be normalised, and an index of -1 would reach outside
        // BendSignMatrices.
        if (e.x * e.x + e.y * e.y + e.z * e.z > 0.0f && signIndex >= 0)
        {
            NormalizeVec3(e, e);
            SMatrix44& matrix = BendSignMatrices[signIndex];
            // The sign turns about the vertical axis alone: a line running along +z gives angle 0,
            // along +x a quarter turn.
            MakeMatrixFromEulerXYZ(matrix, 0.0f, std::atan2(e.x, e.z), 0.0f);
            // The zero flattens the model along its own y axis; the other two axes grow
            // fifteenfold.
            ScaleMatrixRows(matrix, {SIGN_SCALE, 0.0f, SIGN_SCALE});
            // Wall offsets are measured along the sample's side vector: walls at -6 and 10 put the
            // sign 2 units to the positive side.
            const float middle = (a.LeftWall + a.RightWall) / 2.0f;
            matrix.m[12] = a.Position[0] + middle * a.Side[0];
            matrix.m[13] = SIGN_HEIGHT;
            matrix.m[14] = a.Position[2] + middle * a.Side[2];
            VELMOR::SetModelMatrix(slot.Instance, &matrix);
            SetHidden(slot.Instance, false);
        }
        else
        {
            // Two samples at one place give no direction to stand the sign in.
            SetHidden(slot.Instance, true);
        }

        // 5. Fade in while approaching, out once reached.
        slot.Timer = !inView && !slot.Seen ? 0.0f : slot.Timer + frameTime;
        // Capping at 0.25 keeps 4 * q within 0 to 1. The timer above is held at zero until the
        // sign comes into view, so the fade-in is not spent out of sight.
        const float q = std::min(slot.Timer, FADE_TIME);
        if (!slot.Seen)
        {
            // Fading in steps the material slot while alpha stays fixed: 0.125 seconds in, 4 *
            // 0.125 * 7 = 3.5 gives slot 3.
            VELMOR::SetNodeMaterialSlot(world, slot.Instance, int32_t(4.0f * q * FADE_STEPS), false, KEEP,
                                        KEEP);
            VELMOR::SetInstanceAlpha(slot.Instance, SIGN_ALPHA);
        }
        else
        {
            // Fading out lowers both values: after 0.1 seconds u is 0.6, which gives slot 4 and
            // alpha 0.45.
            const float u = 1.0f - 4.0f * q;
            VELMOR::SetNodeMaterialSlot(world, slot.Instance, int32_t(FADE_STEPS * u), false, KEEP, KEEP);
            VELMOR::SetInstanceAlpha(slot.Instance, SIGN_ALPHA * u);
            // The capped timer makes u exactly 0 at the end. The slot keeps its sign until the
            // next call, where Forget hides it.
            if (u <= 0.0f)
                slot.Active = 0;
        }
    }
}
