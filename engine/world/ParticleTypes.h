#pragma once
#include <cstdint>

namespace VELMOR
{

struct SParticleEmitter;
struct SParticleSettings;
struct STextureRecord;

// Emission flags (SParticleSettings::EmissionFlags).
constexpr uint32_t PARTICLE_RANDOM_CONE = 0x1;
constexpr uint32_t PARTICLE_2D = 0x2;
constexpr uint32_t PARTICLE_ROTATING_LINE = 0x4;
constexpr uint32_t PARTICLE_COLOUR_RANDOM = 0x8; // SetColorTab without "SEQUENCE"
constexpr uint32_t PARTICLE_COLOUR_SEQUENCE = 0x10;
constexpr uint32_t PARTICLE_COLOUR_FADE = 0x20;
constexpr uint32_t PARTICLE_COLOUR_SWITCH = 0x40;
constexpr uint32_t PARTICLE_ALPHA_SEQUENCE = 0x80; // kept; the simulation ignores it
constexpr uint32_t PARTICLE_ONE_SINGLE_SHOOT = 0x100;
constexpr uint32_t PARTICLE_CONTINUOUS_SHOOT = 0x200; // kept; continuous is the default
constexpr uint32_t PARTICLE_PLANE_XZ = 0x400;
constexpr uint32_t PARTICLE_DIRECTIONAL_PLANE = 0x800;
constexpr uint32_t PARTICLE_DIRECTIONAL_CYLINDER = 0x1000;
constexpr uint32_t PARTICLE_PLANE_CIRCLE = 0x2000;
constexpr uint32_t PARTICLE_PLANE_DISC = 0x4000;
constexpr uint32_t PARTICLE_ROTATE_PARTICLES = 0x8000;
constexpr uint32_t PARTICLE_LINES = 0x10000; // presets only: quads stretched along the motion
constexpr uint32_t PARTICLE_FRAME_SEQUENCE = 0x200000;
constexpr uint32_t PARTICLE_FRAME_RANDOM = 0x400000;
constexpr uint32_t PARTICLE_PLANE_QUAD = 0x800000;
constexpr uint32_t PARTICLE_FIXED_ANGLE = 0x4000000;
constexpr uint32_t PARTICLE_FOLLOW_EMITTER = 0x8000000;
constexpr uint32_t PARTICLE_TRAIL = 0x10000000;

// Groups of the bits above that the setters and the simulation test together.
constexpr uint32_t PARTICLE_COLOUR_MODES =
    PARTICLE_COLOUR_RANDOM | PARTICLE_COLOUR_SEQUENCE | PARTICLE_COLOUR_FADE | PARTICLE_COLOUR_SWITCH;
constexpr uint32_t PARTICLE_SHAPES =
    PARTICLE_PLANE_XZ | PARTICLE_DIRECTIONAL_PLANE | PARTICLE_DIRECTIONAL_CYLINDER;
constexpr uint32_t PARTICLE_SUB_SHAPES = PARTICLE_PLANE_CIRCLE | PARTICLE_PLANE_DISC | PARTICLE_PLANE_QUAD;
constexpr uint32_t PARTICLE_FRAME_MODES = PARTICLE_FRAME_SEQUENCE | PARTICLE_FRAME_RANDOM;

// Render flags (SParticleSettings::RenderFlags): bits 0-3 the blend effect.
constexpr uint32_t PARTICLE_BLEND_ADDITIVE = 0x1;
constexpr uint32_t PARTICLE_BLEND_COLOR = 0x2;
constexpr uint32_t PARTICLE_BLEND_ADDITIVE_GLOW = 0x4;
constexpr uint32_t PARTICLE_BLEND_BLEND = 0x8;
constexpr uint32_t PARTICLE_BLEND_MASK = 0xF;
constexpr uint32_t PARTICLE_RENDER_MADE_BY_CODE = 0x10; // cleared by the script's declaration
constexpr uint32_t PARTICLE_RENDER_CAMERA_LINES = 0x20; // line particles turn their width to the camera
constexpr uint32_t PARTICLE_RENDER_RAIN = 0x40;         // 16 offset draws per block, alpha by height
constexpr uint32_t PARTICLE_RENDER_NO_DEPTH_WRITE = 0x2000000;

// Emitter flags (SParticleEmitter::Flags).
constexpr uint16_t EMITTER_STOPPED = 0x4;
constexpr uint16_t EMITTER_POOLED = 0x8;
constexpr uint16_t EMITTER_TRANSIENT = 0x20; // removed once empty with shoot rate 0

// Fade flags (SParticleSettings::FadeFlags).
constexpr uint16_t PARTICLE_FADE_SIZE_TIME = 0x1; // size follows the size fade time
constexpr uint16_t PARTICLE_FADE_ALPHA = 0x2;     // alpha fades linearly over the life

// Shader kinds with their own draw; every other kind draws the plain way.
constexpr uint16_t PARTICLE_SHADER_DEFAULT = 5;
constexpr uint16_t PARTICLE_SHADER_SHADOWED = 30;
constexpr uint16_t PARTICLE_SHADER_DEFORMER = 18;

constexpr uint32_t PARTICLE_TABLE_CAPACITY = 16; // sizes and colours of a settings record
constexpr uint32_t PARTICLES_PER_BLOCK = 128;
constexpr uint32_t PARTICLE_BLOCK_COUNT = 512;
constexpr uint32_t EMITTER_BLOCK_SLOTS = 32; // of which at most 31 are used
constexpr uint32_t EMITTER_MAX_BLOCKS = 31;
constexpr uint32_t PARTICLE_LIST_CAPACITY = 1024; // emitters, and glow entries
constexpr uint32_t POOLED_EMITTER_COUNT = 512;
constexpr uint32_t POOLED_NAME_BYTES = 32;

// A script keyword and the bit it stands for.
struct SParticleFlagName
{
    const char* Keyword;
    uint32_t Bit;
};

// The emission flags' keywords. "SEQUENCE" names the colour bit; for texture
// frames it stands for PARTICLE_FRAME_SEQUENCE. Random colours and line
// particles have no keyword.
constexpr SParticleFlagName PARTICLE_EMISSION_FLAG_NAMES[] = {
    {"RANDOM_CONE", PARTICLE_RANDOM_CONE},
    {"2D", PARTICLE_2D},
    {"ROTATING_LINE", PARTICLE_ROTATING_LINE},
    {"SEQUENCE", PARTICLE_COLOUR_SEQUENCE},
    {"FADE", PARTICLE_COLOUR_FADE},
    {"SWITCH", PARTICLE_COLOUR_SWITCH},
    {"ALPHA_SEQUENCE", PARTICLE_ALPHA_SEQUENCE},
    {"ONE_SINGLE_SHOOT", PARTICLE_ONE_SINGLE_SHOOT},
    {"CONTINUOUS_SHOOT", PARTICLE_CONTINUOUS_SHOOT},
    {"PLANE_XZ", PARTICLE_PLANE_XZ},
    {"DIRECTIONAL_PLANE", PARTICLE_DIRECTIONAL_PLANE},
    {"DIRECTIONAL_CYLINDER", PARTICLE_DIRECTIONAL_CYLINDER},
    {"PLANE_CIRCLE", PARTICLE_PLANE_CIRCLE},
    {"PLANE_DISC", PARTICLE_PLANE_DISC},
    {"ROTATE_PARTICLES", PARTICLE_ROTATE_PARTICLES},
    {"RANDOM", PARTICLE_FRAME_RANDOM},
    {"PLANE_QUAD", PARTICLE_PLANE_QUAD},
    {"FIXED", PARTICLE_FIXED_ANGLE},
    {"FOLLOW_EMITTER", PARTICLE_FOLLOW_EMITTER},
    {"TRAIL", PARTICLE_TRAIL},
};

// The render flags' keywords (the blend effects).
constexpr SParticleFlagName PARTICLE_RENDER_FLAG_NAMES[] = {
    {"ADDITIVE", PARTICLE_BLEND_ADDITIVE},
    {"COLOR", PARTICLE_BLEND_COLOR},
    {"ADDITIVE_GLOW", PARTICLE_BLEND_ADDITIVE_GLOW},
    {"BLEND", PARTICLE_BLEND_BLEND},
};

// How an emitter's particles look and move. Owned by its emitter; the tables
// point into the record's own storage, so a plain copy still points into its
// source: copy with CopyParticleSettings.
struct SParticleSettings
{
    char Name[8] = "Default";
    uint32_t EmissionFlags = PARTICLE_COLOUR_SEQUENCE | PARTICLE_COLOUR_FADE | PARTICLE_DIRECTIONAL_CYLINDER |
                             PARTICLE_PLANE_CIRCLE;
    uint32_t RenderFlags = PARTICLE_BLEND_BLEND;
    float ConeAngle = 10.0f; // degrees: full cone opening, or a rotating line's step
    float RateMin = 10.0f;   // particles per second
    float RateMax = 10.0f;
    float SpeedMin = 1.0f;
    float SpeedMax = 1.0f;
    float TangentSpeed = 0.0f; // turns per second
    float Acceleration = 0.0f;
    float AccelerationReciprocal = 0.0f; // 0 when |acceleration| <= 0.001
    float Gravity = 0.0f;                // positive lowers y
    float ShapeSize = 1.0f;
    float ShapeLength = 0.0f;
    float Stretch = 0.0f;      // line particles
    uint16_t AliveLimit = 128; // most particles alive at once
    uint8_t Glow = 0;
    uint8_t PostDraw = 0;                // 0 drawn before the scene's blended geometry, 1 after it
    float Drift[3] = {0.0f, 0.0f, 0.0f}; // per second per unit of size
    float StartAngle = 0.0f;             // degrees
    float TimeScale = 1.0f;              // negative runs the particles backwards
    uint16_t ShaderKind = PARTICLE_SHADER_DEFAULT;
    uint16_t FadeFlags = 0;
    uint16_t Rows = 1;
    uint16_t Columns = 1;
    uint16_t FrameCount = 1;
    uint16_t FirstFrame = 0;
    float InvColumns = 1.0f;           // texture cell width
    float InvRows = 1.0f;              // texture cell height
    STextureRecord* Texture = nullptr; // resource-library name record, not owned
    float SizeScalerMin = 1.0f;
    float SizeScalerMax = 1.0f;
    float LineWidth = 1.0f;
    float* SizeTable = SizeStorage;
    uint32_t* ColourTable = ColourStorage; // ARGB
    uint8_t SizeCount = 2;
    uint8_t SizeCapacity = PARTICLE_TABLE_CAPACITY;
    uint8_t ColourCount = 2;
    uint8_t ColourCapacity = PARTICLE_TABLE_CAPACITY;
    uint16_t EmissionCap = 128;  // most particles owed at once; also the one-shot total
    float Life = 4.0f;           // seconds
    float LifeScaled = 16384.0f; // 65536 / life
    float LifeReciprocal = 0.25f;
    float ColourSteps = 1.0f;    // colour count - 1
    float SizeSteps = 1.0f;      // size count - 1
    float RotationSpeed = 10.0f; // degrees per second
    float SizeRate = 0.25f;      // size steps / size span
    float SizeSpan = 4.0f;
    float ColourRate = 0.25f; // kept by the colour setters; the simulation ignores it
    float ColourSpan = 4.0f;
    float FrameRate = 0.0001f; // (frame count - 1) / switch time
    float SwitchTime = 0.5f;
    float LineAngle = 0.0f; // running angle of a rotating line, degrees
    float SizeStorage[PARTICLE_TABLE_CAPACITY] = {1.0f, 1.0f};
    uint32_t ColourStorage[PARTICLE_TABLE_CAPACITY] = {0xFFFFFFFFu, 0x00FFFFFFu};
};

// A private copy: same capacities and tables, table pointers into the copy.
SParticleSettings* CopyParticleSettings(const SParticleSettings& source);
// The same into storage the caller holds.
void CopyParticleSettingsInto(SParticleSettings& copy, const SParticleSettings& source);

// One slot of a pool block.
struct SParticle
{
    float Origin[3];           // relative to the emitter when it follows the emitter
    float Direction[3];        // unit direction of the particle's own motion
    float CarrierDirection[3]; // the emitter's direction at emission
    float CarrierSpeed;
    float CarrierAcceleration;
    float Size;      // last frame's size (the first size entry at emission)
    uint16_t Life;   // 1/65535 of the life span left: 0xFFFF at emission, 0 dead
    uint8_t ColourA; // colour-table indices of random colours
    uint8_t ColourB;
    uint32_t PackedSpeed; // bits 8-31: speed x 256; bits 0-7: colour step of A and B
    uint8_t Angle;        // start angle in units of 2 degrees
    uint8_t FrameOffset;  // random texture-frame offset
    uint8_t Stretch;      // line stretch in tenths
    float SizeScale;
    float AlphaFactor;
    float LifeRate; // 1 / life
};

// One pool block's header.
struct SParticleBlock
{
    uint16_t Live; // particles alive in the block
    uint16_t Used; // slots below it are examined each frame
    SParticleSettings* Settings;
    SParticleEmitter* Emitter; // null while the block is free
    SParticle* Particles;      // the block's 128 slots
    uint32_t VertexOffset;     // bytes into the frame's vertex buffer
    uint32_t VertexCount;      // written this frame
    uint32_t IndexStart;       // bookkeeping only
    float SphereCentre[4];
    float SphereRadius;
    uint8_t Visible;
    uint8_t SphereCountdown; // 4 .. 1: the sphere is recomputed at 1
    uint8_t DrawGroup;       // the settings' post-draw byte when handed out
};

// A quad corner in the dynamic vertex buffer (vertex format 4).
struct SParticleVertex
{
    float X, Y, Z;
    float U, V;
    uint32_t Colour; // ARGB
};
static_assert(sizeof(SParticleVertex) == 24, "the vertex buffers hold 24-byte corners");

// A template (allocated with its name after the body) or a spawned copy (in
// a pool slot with a 32-byte name).
struct SParticleEmitter
{
    float Position[4];              // written by the owner every frame
    float Direction[4];             // unit, through SetEmitterDirection
    float Offset[4];                // added at emission; a trail's running offset
    float Orientation[3][4];        // rows; the columns are the axes X, Y and the direction
    float PreviousPosition[4];      // trail: position at the last emission
    float TrailStep[4];             // trail: offset per emitted particle
    SParticleEmitter* TemplateLink; // a copy: the emitter before it in the chain
    SParticleEmitter* NextCopy;     // a template: its newest copy; a copy: the next older one
    float CarrierSpeed;
    float CarrierAcceleration;
    uint16_t Flags;        // EMITTER_*
    uint8_t TextureFolder; // index among the world's texture folders
    uint8_t TrailStarted;
    uint16_t Blocks;          // pool blocks held
    uint16_t DrawGroupBlocks; // of them in draw group 1
    char* Name;
    uint32_t Key;     // HashName of the name; copies keep their template's
    const void* User; // the object a copy was spawned for
    float Pending;    // owed, not yet emitted
    uint32_t Live;
    uint32_t Emitted;            // since creation or reset
    SParticleSettings* Settings; // owned
    SParticleBlock* BlockList[EMITTER_BLOCK_SLOTS];
    float ShootRate;
    float AlphaFactor; // multiplies the alpha of fading colours
    uint8_t FrameBase; // added to random frame offsets
    uint32_t RainSeed; // the rain draws' offsets
};

// A spawned copy's storage, its settings included: spawning a copy in a
// frame allocates nothing.
struct SPooledEmitter
{
    SParticleEmitter Body;
    char Name[POOLED_NAME_BYTES];
    SParticleSettings Settings;
};

} // namespace VELMOR
