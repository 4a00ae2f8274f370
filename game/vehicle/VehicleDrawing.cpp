/*
 * Turns a vehicle's physical state into what is drawn, once per update step. PostUpdate runs the
 * parts in a fixed order: it advances the knock, then PlaceModel builds ModelMatrix, which the
 * ground circle, the halos and the drift ghosts reuse, so it has to come before them. Colour,
 * gravel and the fading of the shake follow. StartKnock sets up the swing that PlaceModel later
 * reads, and the two layer setters choose the draw passes. BodyShake and the speed factor s are
 * shared by the model and the halos, so both tremble more as the car gains speed.
 */
#include "game/vehicle/Vehicle.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/Quaternion.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/PartSetters.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/ParticlePresets.h"
#include "engine/world/ParticleSettings.h"
#include "engine/world/World.h"
#include "game/data/GameData.h"
#include "game/level/Level.h"
#include "game/vehicle/Wheel.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

namespace
{

// The body's class (5) in bits 19-23 of a part's third word.
constexpr uint32_t PART_CLASS_MASK = 0xF80000;
constexpr uint32_t PART_CLASS_BODY = 0x280000;
constexpr float TWO_PI = 6.28318531f;

void SetPassAndShown(VELMOR::SModel* model, int32_t pass, bool shown)
{
    if (model)
        VELMOR::SetNodePassAndVisibility(model, pass, shown, VELMOR::NODE_ANY);
}

} // namespace

void CVehicle::SetDrawLayer(int32_t level)
{
    DrawLevel = level;
    const bool over = level >= 2;
    VELMOR::SMeshPart* body[1] = {};
    // Asks for at most one body part; a model without one, or no model, gives 0 and skips the
    // second call.
    const uint32_t count =
        Model ? VELMOR::CollectMeshParts(Model, body, 1, PART_CLASS_MASK, PART_CLASS_BODY) : 0;
    SetPassAndShown(Model, over ? 5 : 2, over);
    // Set after the whole model, so the body part ends up one pass later than the rest.
    if (count)
        VELMOR::SetPartsPassAndVisibility(Model, count, body, over ? 6 : 3, over);
    SetPassAndShown(GroundCircle, over ? 6 : 3, over);
    if (DriverKind == DRIVER_LOCAL)
        for (VELMOR::SModel* instance : AttachedInstances)
            SetPassAndShown(instance, over ? 6 : 3, false);
}

// Starts a damped swing of the model from an impact given in world directions. A swing still
// running is kept unless force is set. The test against exactly zero works because PostUpdate
// clamps the fading amplitude to 0.
void CVehicle::StartKnock(float impactX, float impactZ, float a, float b, float decay, bool force)
{
    if (KnockAmplitude != 0.0f && !force)
        return;
    const float angle = Body ? std::fmod(Body->GetAngle(), TWO_PI) : 0.0f;
    // Into the car's frame: turned by minus the body angle.
    const float c = std::cos(angle), s = std::sin(angle);
    // With the car turned by 90 degrees, an impact of (0, 1) becomes (1, 0): along the car's own
    // forward axis.
    float x = c * impactX + s * impactZ;
    float z = -s * impactX + c * impactZ;
    const float length = std::sqrt(x * x + z * z);
    // A zero vector cannot be divided by its length, and a NaN or overflowing one would spoil the
    // model matrix.
    if (length > 0.0f && std::isfinite(length))
    {
        x /= length;
        z /= length;
    }
    else
    {
        x = 1.0f; // no direction to normalise: straight ahead
        z = 0.0f;
    }
    KnockDirection[0] = x;
    KnockDirection[1] = z;
    KnockPhase = 0.0f;
    // The amplitude falls by decay in each update: a = 0.2 starts at 0.15, and with a decay of
    // 0.01 the swing is over after about 15 updates.
    KnockAmplitude = a * 0.75f;
    KnockPhaseSpeed = b * 0.5f;
    KnockDecay = decay;
}

// The local driver's car has a full set of halos, the others use slot 0 alone. UpdateHalos counts
// them the same way, so the two must stay in step.
void CVehicle::SetHaloDrawLayer(int32_t level)
{
    const bool over = level >= 2;
    const uint32_t count = DriverKind == DRIVER_LOCAL ? VEHICLE_HALO_MAX : 1;
    for (uint32_t i = 0; i < count; ++i)
        SetPassAndShown(Halos[i], over ? 6 : 3, over);
}

namespace
{

constexpr float SHAKE_FULL_SPEED = 15.0f; // m/s at which the surface shake is full
// Taken off per update, not per second: a shake of 0.1 is gone after about 20 updates.
constexpr float SHAKE_DECAY = 0.005f;
constexpr float CIRCLE_FADE_DISTANCE = 40.0f;
// Lies beyond CIRCLE_FADE_DISTANCE, so having no neighbour makes the ground circle fully
// transparent.
constexpr float NO_CAR_DISTANCE = 1000.0f;
constexpr float HALO_AHEAD = 24.0f;
constexpr float HALO_HEIGHT = 1.0f;
constexpr float HIDDEN_OCCLUSION = 95.0f;
constexpr float HIGHLIGHT_DELAY = 0.1f;
constexpr float HIGHLIGHT_FULL = 0.2f;
constexpr float HIGHLIGHT_ALPHA = 0.4f;
constexpr float GHOST_FADE = 0.9999f;
constexpr float GHOST_GROWTH = 1.01f;
constexpr float GHOST_DRIFT_ALPHA = 0.1f;
constexpr uint32_t GRAVEL_DIRT_COLOURS[3] = {0xFFC29C85, 0xA0C29C85, 0x00C29C85};
constexpr uint32_t GRAVEL_COLOURS[3] = {0x4FFFFFDF, 0x4FFFFFDF, 0x00E2E2E2};
constexpr int32_t COLOUR_SEQUENCE = 16;

void SetShown(VELMOR::SModel* model, bool shown)
{
    if (!model)
        return;
    if (shown)
        model->Word0 &= ~VELMOR::MODEL_WORD0_HIDDEN;
    else
        model->Word0 |= VELMOR::MODEL_WORD0_HIDDEN;
}

float ColourChannel(uint32_t colour, int shift)
{
    return float((colour >> shift) & 0xFF) / 255.0f;
}

// The first car along the links (ahead or behind) that still runs, at
// most one walk round the field: a ring that skips the car or a null link
// ends the walk.
const CVehicle* FirstRunning(const CVehicle* car, bool ahead, int32_t limit)
{
    const CVehicle* other = ahead ? car->CarAhead : car->CarBehind;
    for (int32_t n = 0; other && other != car && n < limit; ++n)
    {
        if (!other->Retired)
            return other;
        other = ahead ? other->CarAhead : other->CarBehind;
    }
    return nullptr;
}

// Straight distance between the two bodies, not along the racing line. A missing car or body
// counts as far away.
float BodyDistance(const CVehicle& a, const CVehicle* b)
{
    if (!b || !a.Body || !b->Body)
        return NO_CAR_DISTANCE;
    const b2Vec2 d = a.Body->GetPosition() - b->Body->GetPosition();
    return d.Length();
}

// Null while there is no root world; ThrowGravel then does nothing.
VELMOR::CParticleManager* CarParticles()
{
    VELMOR::CWorld* world = VELMOR::FindRootWorld();
    return world ? VELMOR::GetParticleManager(world) : nullptr;
}

} // namespace

// Advances the visible state by one step and returns true. Running it twice in a step would double
// the knock, the halo rotation and the ghost trail, which advance per call.
bool CVehicle::PostUpdate()
{
    // 1. Knock.
    KnockAmplitude = std::max(KnockAmplitude - KnockDecay, 0.0f);
    // Advanced before PlaceModel, so the first picture after a hit already shows one step of swing
    // and decay.
    KnockPhase += KnockPhaseSpeed;
    // 2 to 4. The model.
    const float s = std::min(std::fabs(ForwardSpeed) / SHAKE_FULL_SPEED, 1.0f);
    // The speed factor rises from 0 at rest to 1 at 15 and stays there; at 7.5 it is 0.5.
    PlaceModel(s);
    // 5. Ground circle.
    if (DriverKind == DRIVER_LOCAL)
        UpdateGroundCircle();
    // 6. Halos.
    UpdateHalos(s);
    // 7. Front wheels.
    for (int32_t i = 0; i < 2; ++i)
        if (Wheels[i] && Wheels[i]->ModelNode)
        {
            // The angles are written afresh instead of added to, so no error builds up. The
            // steering sign is flipped like the body yaw in PlaceModel.
            float* angles = Wheels[i]->ModelNode->Transform + VELMOR::NODE_ANGLES;
            angles[0] = 0.0f;
            angles[1] = -Wheels[i]->SteerAngle;
            angles[2] = 0.0f;
        }
    // 8 to 10. Hidden highlight or retirement fade.
    const float alpha = Retired ? 0.5f * RetireFadeTimer : 1.0f;
    if (!Retired)
        UpdateHiddenHighlight(alpha);
    else if (Model)
    {
        const uint32_t a = uint32_t(int32_t(alpha * 255.0f)) & 0xFF;
        // White goes in first, clearing a highlight colour left from before the retirement; the
        // alpha then goes into the top eight bits without touching the rest.
        VELMOR::SetInstanceRGB(Model, 1.0f, 1.0f, 1.0f);
        Model->Colour = (Model->Colour & 0x00FFFFFF) | a << 24;
        if (alpha == 0.0f)
            SetShown(Model, false);
    }
    // 11. Gravel.
    ThrowGravel();
    // 12. Shake.
    if (ShakeDecaying)
        BodyShake = std::max(BodyShake - SHAKE_DECAY, 0.0f);
    // 13. Drift trail.
    if (DriverKind == DRIVER_LOCAL)
        UpdateDriftGhosts();
    return true;
}

// Builds ModelMatrix from yaw, chassis lean, knock and shake. The matrix is filled even when there
// is no Model, because the circle, halos and ghosts take it from here. Without a body, Heading
// gives the yaw and the car sits at the origin.
void CVehicle::PlaceModel(float s)
{
    VMRKERNEL::CKernel* kernel = GetKernel();
    const float bodyAngle = Body ? Body->GetAngle() : Heading;
    // One swing value feeds both pitch and roll, shared out by the impact direction in the car's
    // frame.
    const float knock = std::cos(KnockPhase) * KnockAmplitude;
    const float frontRear = FrontRearChassis ? FrontRearChassis->GetAngle() : 0.0f;
    const float leftRight = LeftRightChassis ? LeftRightChassis->GetAngle() : 0.0f;
    const float pitch = 0.5f * frontRear + knock * KnockDirection[0];
    // The random part is multiplied by s, so a standing car does not tremble; the lean from the
    // chassis joint remains.
    const float roll = 0.75f * (kernel->RandomFloat(-BodyShake, BodyShake) * s - 0.75f * leftRight) +
                       knock * KnockDirection[1];
    // Pitch and roll in the car's frame, then the yaw turns the result.
    SQuat qPitch, qRoll, qYaw, local, q;
    MakeQuaternionFromEuler(qPitch, 0.0f, 0.0f, pitch);
    MakeQuaternionFromEuler(qRoll, roll, 0.0f, 0.0f);
    MakeQuaternionFromEuler(qYaw, 0.0f, -bodyAngle, 0.0f);
    MultiplyQuaternions(local, qRoll, qPitch);
    MultiplyQuaternions(q, local, qYaw);
    MakeMatrixFromQuaternion(ModelMatrix, q);
    // The body's position is the car's place on the ground; the model's
    // origin sits there (no height offset: that would shift it sideways).
    const b2Vec2 p = Body ? Body->GetPosition() : b2Vec2(0.0f, 0.0f);
    ModelMatrix.m[12] = p.x;
    // The jolt goes upwards from the ground and not below it: a shake of 0.02 at half strength
    // lifts the model by at most 0.05.
    ModelMatrix.m[13] = kernel->RandomFloat(0.0f, 5.0f * BodyShake) * s;
    ModelMatrix.m[14] = p.y;
    // UpdateDriftGhosts also reads a nonzero value here as the sign that a matrix has been filled.
    ModelMatrix.m[15] = 1.0f;
    if (Model)
        VELMOR::SetModelMatrix(Model, &ModelMatrix);
}

// Shows the circle as another running car comes near: the nearer neighbour at 10 gives alpha 0.75,
// at 40 or more it gives 0. Switched off in the profile, the circle stays in place with alpha 0;
// without GameData it counts as on.
void CVehicle::UpdateGroundCircle()
{
    if (!GroundCircle)
        return;
    const int32_t limit = Race ? Race->GetCarCount() : 0;
    const float d = std::min(BodyDistance(*this, FirstRunning(this, true, limit)),
                             BodyDistance(*this, FirstRunning(this, false, limit)));
    const bool on = !GameData || GameData->Profile.block.circle;
    VELMOR::SetInstanceAlpha(GroundCircle, on ? 1.0f - std::min(d / CIRCLE_FADE_DISTANCE, 1.0f) : 0.0f);
    VELMOR::SetModelMatrix(GroundCircle, &ModelMatrix);
}

// Moves one halo per step and leaves the others where they were. The local car goes round its
// slots, so its halos stand at places from its most recent steps; other cars move slot 0 each
// time.
void CVehicle::UpdateHalos(float s)
{
    const uint32_t count = DriverKind == DRIVER_LOCAL ? VEHICLE_HALO_MAX : 1;
    bool any = false;
    for (uint32_t i = 0; i < count; ++i)
        any = any || Halos[i];
    if (!any)
        return;
    const float lamp = Race ? Race->GetRaceLevel().LampState : 1.0f;
    const b2Vec2 p = Body ? Body->GetPosition() : b2Vec2(0.0f, 0.0f);
    // The copy keeps the model's rotation. The position is replaced by a point 24 ahead along
    // Heading and 1 above the ground, with its own random jolt.
    SMatrix44 halo = ModelMatrix;
    halo.m[12] = p.x + HALO_AHEAD * std::cos(Heading);
    halo.m[13] = GetKernel()->RandomFloat(0.0f, 5.0f * BodyShake) * s + HALO_HEIGHT;
    halo.m[14] = p.y + HALO_AHEAD * std::sin(Heading);
    for (uint32_t i = 0; i < count; ++i)
        if (Halos[i])
            VELMOR::SetInstanceColor(Halos[i], HaloIntensities[i] * lamp, 0.0f, 0.0f, 0.0f, 0);
    // The index moves on before it is used, and also when the slot reached is empty.
    if (DriverKind == DRIVER_LOCAL)
        CurrentHalo = (CurrentHalo + 1) % int32_t(VEHICLE_HALO_MAX);
    else
        CurrentHalo = 0;
    if (VELMOR::SModel* current = Halos[CurrentHalo])
    {
        HaloMatrices[CurrentHalo] = halo;
        VELMOR::SetModelMatrix(current, &HaloMatrices[CurrentHalo]);
        // The moved halo takes full intensity and gets its colour again, since the loop above
        // coloured it with the older intensity.
        HaloIntensities[CurrentHalo] = 1.0f;
        const uint32_t a = uint32_t(int32_t(lamp * 255.0f)) & 0xFF;
        VELMOR::SetInstanceRGB(current, 0.0f, 0.0f, 0.0f);
        current->Colour = (current->Colour & 0x00FFFFFF) | a << 24;
    }
}

// Tints a car that is hidden from view with its body colour. The timer runs between 0 and 0.2;
// state -1 means it is rising, 1 falling and 0 at rest at either end.
void CVehicle::UpdateHiddenHighlight(float alpha)
{
    if (!Model)
        return;
    const VELMOR::SModelNode* root = VELMOR::GetModelRoot(Model);
    // Without a root node the car counts as visible.
    const float o =
        root ? float((root->Occlusion >> VELMOR::NODE_OCCLUSION_SHIFT) & VELMOR::NODE_OCCLUSION_MASK) : 0.0f;
    const float dt = GetKernel()->FixedStep;
    float& t = HiddenHighlightTimer;
    int32_t& state = HiddenHighlightState;
    bool highlight = false;
    bool normal = false;
    if (o > HIDDEN_OCCLUSION && state < 1)
    {
        state = -1;
        t += dt;
        // For the first 0.1 of the rise neither flag is set and the colour stays as it was, so a
        // brief occlusion causes no flicker.
        if (t > HIGHLIGHT_DELAY)
        {
            if (t > HIGHLIGHT_FULL)
            {
                t = HIGHLIGHT_FULL;
                // At full strength the state rests at 0. A car still hidden goes back to -1 next
                // step and is clamped again; one that has come into view starts to fall.
                state = 0;
            }
            highlight = true;
        }
    }
    else if (state == -1)
        normal = true;
    else
    {
        // State 1 keeps the rising branch shut until the timer is back at 0, so a fall runs to its
        // end even if the car is hidden again.
        state = 1;
        t -= dt;
        if (t < 0.0f)
        {
            t = 0.0f;
            state = 0;
        }
        highlight = t >= HIGHLIGHT_DELAY;
        normal = !highlight;
    }
    if (highlight)
        VELMOR::SetInstanceColor(
            Model, (1.0f - (HIGHLIGHT_FULL - t) / HIGHLIGHT_DELAY) * alpha * HIGHLIGHT_ALPHA,
            ColourChannel(BodyColour, 16), ColourChannel(BodyColour, 8), ColourChannel(BodyColour, 0), 1);
    else if (normal)
        VELMOR::SetInstanceColor(Model, alpha, 1.0f, 1.0f, 1.0f, 0);
    SetShown(Model, true);
}

// Drives this car's own emitter, copied from the shared "Gravel" source and told apart by
// ParticleUser, so cars do not change each other's spray.
void CVehicle::ThrowGravel()
{
    VELMOR::CParticleManager* particles = CarParticles();
    if (!particles)
        return;
    VELMOR::SParticleEmitter* source =
        VELMOR::FindParticleEmitterByKey(particles, HashName("Gravel"), nullptr, true);
    if (!source)
        return;
    const float speed = std::fabs(ForwardSpeed);
    const float s2 = std::min(speed / SHAKE_FULL_SPEED, 1.0f);
    // Off the gravel or at rest, an existing copy gets shoot rate 0 and is kept for later; none is
    // created for this.
    if (GravelContacts == 0 || s2 == 0.0f || !Body)
    {
        if (VELMOR::SParticleEmitter* copy =
                VELMOR::FindParticleEmitterByKey(particles, source->Key, ParticleUser(), true))
            VELMOR::SetEmitterShootRate(copy, 0.0f);
        return;
    }
    VELMOR::SParticleEmitter* copy = VELMOR::SpawnParticleEmitter(particles, source, false, ParticleUser());
    if (!copy || !copy->Settings)
        return;
    VELMOR::SParticleSettings* settings = copy->Settings;
    const b2Vec2 p = Body->GetPosition();
    const b2Vec2 v = Body->GetLinearVelocity();
    copy->Position[0] = p.x, copy->Position[1] = 0.0f, copy->Position[2] = p.y, copy->Position[3] = 0.0f;
    const float length = v.Length();
    // The body may have no velocity even when ForwardSpeed is not 0, so the division is guarded.
    const float direction[4] = {length > 0.0f ? v.x / length : 0.0f, 0.0f,
                                length > 0.0f ? v.y / length : 0.0f, 0.0f};
    VELMOR::SetEmitterDirection(copy, direction);
    // The preset goes first, so the values written after it stand.
    VELMOR::InitSmokeDirtEmitter(settings);
    const bool dirt = DirtContacts != 0;
    VELMOR::SetEmitterColorTable(settings, 3, dirt ? GRAVEL_DIRT_COLOURS : GRAVEL_COLOURS, COLOUR_SEQUENCE);
    VELMOR::SetEmitterLife(settings, GetKernel()->RandomFloat(0.0f, 0.2f) * s2 + (dirt ? 0.4f : 0.2f));
    VELMOR::SetEmitterAcceleration(settings, -150.0f);
    settings->SizeScalerMin = 0.2f;
    settings->SizeScalerMax = 0.3f;
    settings->ConeAngle = 35.0f;
    // Scaled by speed and by s2, so below 15 the spray grows with the square of the speed: at 7.5
    // it flies at 3.75 to 5.625, at 15 at 15 to 22.5.
    settings->SpeedMin = speed * s2;
    settings->SpeedMax = 1.5f * speed * s2;
    // Follows the draw layer, with the same threshold as SetDrawLayer.
    settings->PostDraw = DrawLevel >= 2 ? 1 : 0;
    VELMOR::SetEmitterShootRate(copy, 10.0f * s2);
}

// Passes a trail of fading copies down the slots: the last slot takes the car's present place, the
// others take over what the next slot held. A change takes one step per slot to travel down.
void CVehicle::UpdateDriftGhosts()
{
    const float r = 2.0f * ColourChannel(BodyColour, 16);
    const float g = 2.0f * ColourChannel(BodyColour, 8);
    const float b = 2.0f * ColourChannel(BodyColour, 0);
    // Must run upwards. Each slot reads the matrix and colour of the next one before that is
    // overwritten; the other way round, the newest state would fill the whole trail in one step.
    for (uint32_t i = 0; i < VEHICLE_ATTACHED_MAX; ++i)
    {
        VELMOR::SModel* ghost = AttachedInstances[i];
        if (!ghost)
            continue;
        if (i + 1 < VEHICLE_ATTACHED_MAX)
        {
            // A ghost the trail has not reached yet has no transform (all
            // zero, which would throw its corners to infinity, w = 0, and
            // spread it in the body colour over the picture): it takes the
            // car's own, under the car.
            GhostMatrices[i] = GhostMatrices[i + 1].m[15] != 0.0f ? GhostMatrices[i + 1] : ModelMatrix;
            for (int k = 0; k < 3; ++k)
            {
                // Stretches the two ground axes and leaves the height axis alone. The growth adds
                // up as a matrix moves on: three slots along it is 1.01³, about 3 percent larger.
                GhostMatrices[i].m[k] *= GHOST_GROWTH;
                GhostMatrices[i].m[8 + k] *= GHOST_GROWTH;
            }
            const VELMOR::SModel* next = AttachedInstances[i + 1];
            const float nextAlpha = next ? float(next->Colour >> 24) / 255.0f : 0.0f;
            VELMOR::SetInstanceColor(ghost, nextAlpha * GHOST_FADE, r, g, b, 0);
        }
        else
        {
            GhostMatrices[i] = ModelMatrix;
            // DriftLevel sets how strongly the trail starts: at 1 the newest ghost has alpha 0.1,
            // at 0 it is invisible while older ghosts still fade out.
            VELMOR::SetInstanceColor(ghost, GHOST_DRIFT_ALPHA * DriftLevel, r, g, b, 0);
        }
        VELMOR::SetModelMatrix(ghost, &GhostMatrices[i]);
        SetShown(ghost, true);
    }
}
