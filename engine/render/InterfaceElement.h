#pragma once
#include <cstdint>

namespace VELMOR
{

class CInterfaceManager;
struct SInterfaceFont;
struct STextureRecord;

// Render-flags word of an element: bits 0-2 blend mode, bit 3 sampler
// filter, bit 4 alpha test with its reference in bits 5-12, bit 13 an extra
// renderer option.
constexpr uint32_t INTERFACE_FLAGS_TEXT = 0x50;
constexpr uint32_t INTERFACE_FLAGS_SPRITE = 0x58;

// Something the interface manager draws from its queue. Positions are
// fractions of the screen from its top left corner; sizes are pixels.
class CInterfaceElement
{
public:
    virtual ~CInterfaceElement() = default;
    // Appends the element's quads to the manager's batch.
    virtual void Draw(CInterfaceManager& manager) = 0;
    virtual STextureRecord* GetTexture() = 0;
    virtual float GetEffectParam() { return 0.0f; }
    virtual const void* GetEffect() { return nullptr; }
    virtual void Reset() { Time = 0.0f; }
    virtual uint32_t GetRenderFlags() = 0;
    // Its own 4 x 4 transform (16 floats, rows), or null for the screen projection.
    virtual const float* GetTransform() { return nullptr; }

    float Time = 0.0f; // the first float, which Reset zeroes
    bool Visible = true;
    float X = 0.0f;               // fraction of the screen width
    float Y = 0.0f;               // fraction of the screen height
    float Z = 1.0f;               // depth for the projection
    uint32_t Colour = 0xFFFFFFFF; // ARGB
};

// A string in a glyph-table font along a line.
class CInterfaceText final : public CInterfaceElement
{
public:
    void Draw(CInterfaceManager& manager) override;
    STextureRecord* GetTexture() override;
    uint32_t GetRenderFlags() override { return INTERFACE_FLAGS_TEXT; }

    SInterfaceFont* Font = nullptr;
    const char* Text = nullptr; // in the manager's scratch block for this frame
    float TextScale = 1.0f;     // times the font's line height
};

// A textured rectangle.
class CInterfaceSprite final : public CInterfaceElement
{
public:
    void Draw(CInterfaceManager& manager) override;
    STextureRecord* GetTexture() override { return Texture; }
    float GetEffectParam() override { return 0.0f; }
    const void* GetEffect() override { return nullptr; }
    uint32_t GetRenderFlags() override { return Flags; }
    // From pixels to fractions of the manager's screen.
    void NormalizePosition(const CInterfaceManager& manager);

    STextureRecord* Texture = nullptr;
    float Width = 0.0f; // pixels
    float Height = 0.0f;
    float U0 = 0.0f, V0 = 0.0f, U1 = 1.0f, V1 = 1.0f;
    uint32_t Flags = INTERFACE_FLAGS_SPRITE;
};

} // namespace VELMOR
