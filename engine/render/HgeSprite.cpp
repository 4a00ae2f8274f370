/*
 * Keeps a textured quad ready to submit: the texture rectangle becomes corner coordinates when it
 * is set, and a draw writes just the corner positions before handing the quad to the interface all
 * sprites share. Corners run top left, top right, bottom right, bottom left, and the code below
 * relies on that order. A flip lives both in its flag and in the stored coordinates, so the two
 * must change together.
 */
#include "engine/render/HgeSprite.h"

#include <cmath>
#include <utility>

HGE* HGE_Sprite::Hge = nullptr;

namespace
{

// A size that cannot be read counts as 1, as no texture does: texel
// rectangles then stay finite.
float TextureSide(HGE* hge, HTEXTURE tex, bool width)
{
    if (!tex || !hge)
        return 1.0f;
    const int32_t side = width ? hge->Texture_GetWidth(tex) : hge->Texture_GetHeight(tex);
    return side > 0 ? float(side) : 1.0f;
}

} // namespace

HGE_Sprite::HGE_Sprite(HTEXTURE tex, float x, float y, float w, float h)
{
    // The interface has to be there before TextureSide asks it for the texture's size. This also
    // takes the reference that the destructor releases.
    Hge = CreateHgeInterface(HGE_VERSION);
    Tx = x;
    Ty = y;
    Width = w;
    Height = h;
    TexWidth = TextureSide(Hge, tex, true);
    TexHeight = TextureSide(Hge, tex, false);
    HotX = HotY = 0.0f;
    FlipX = FlipY = FlipHotSpot = false;
    Quad.tex = tex;
    Quad.blend = HGE_BLEND_DEFAULT;
    for (SHgeVertex& v : Quad.v)
    {
        v.colour = 0xFFFFFFFF;
        v.z = 0.5f;
        v.x = v.y = 0.0f;
    }
    SetCoordinates(x, y, x + w, y + h);
}

HGE_Sprite::HGE_Sprite(const HGE_Sprite& other)
    : Quad(other.Quad), Tx(other.Tx), Ty(other.Ty), Width(other.Width), Height(other.Height),
      TexWidth(other.TexWidth), TexHeight(other.TexHeight), HotX(other.HotX), HotY(other.HotY),
      FlipX(other.FlipX), FlipY(other.FlipY), FlipHotSpot(other.FlipHotSpot)
{
    // A copy takes its own reference, because its destructor releases one as well.
    Hge = CreateHgeInterface(HGE_VERSION);
}

HGE_Sprite& HGE_Sprite::operator=(const HGE_Sprite& other)
{
    // Both sides already hold their reference.
    Quad = other.Quad;
    Tx = other.Tx;
    Ty = other.Ty;
    Width = other.Width;
    Height = other.Height;
    TexWidth = other.TexWidth;
    TexHeight = other.TexHeight;
    HotX = other.HotX;
    HotY = other.HotY;
    FlipX = other.FlipX;
    FlipY = other.FlipY;
    FlipHotSpot = other.FlipHotSpot;
    return *this;
}

HGE_Sprite::~HGE_Sprite()
{
    if (Hge)
        Hge->Release();
}

void HGE_Sprite::SetCoordinates(float left, float top, float right, float bottom)
{
    // Texels over texture size: 64 to 96 in a texture 256 wide gives 0.25 to 0.375.
    const float l = left / TexWidth, t = top / TexHeight, r = right / TexWidth, b = bottom / TexHeight;
    Quad.v[0].tx = l;
    Quad.v[0].ty = t;
    Quad.v[1].tx = r;
    Quad.v[1].ty = t;
    Quad.v[2].tx = r;
    Quad.v[2].ty = b;
    Quad.v[3].tx = l;
    Quad.v[3].ty = b;
    const bool fx = FlipX, fy = FlipY, fh = FlipHotSpot;
    // The corners are unflipped again, so the flags must say so, or SetFlip would see no change
    // and skip the swaps. With both flags false its hot-spot steps do nothing, so HotX and HotY
    // keep their values.
    FlipX = FlipY = false;
    SetFlip(fx, fy, fh);
}

void HGE_Sprite::Render(float x, float y)
{
    const float x1 = x - HotX, y1 = y - HotY, x2 = x1 + Width, y2 = y1 + Height;
    Quad.v[0].x = x1;
    Quad.v[0].y = y1;
    Quad.v[1].x = x2;
    Quad.v[1].y = y1;
    Quad.v[2].x = x2;
    Quad.v[2].y = y2;
    Quad.v[3].x = x1;
    Quad.v[3].y = y2;
    Draw();
}

void HGE_Sprite::RenderEx(float x, float y, float rotation, float hscale, float vscale)
{
    if (vscale == 0.0f)
        vscale = hscale;
    // Corner offsets from the hot spot, scaled before turning, so that the hot spot stays at x, y.
    // With Width 32, HotX 16 and hscale 2 they run from -32 to 32.
    const float left = -HotX * hscale, top = -HotY * vscale;
    const float right = (Width - HotX) * hscale, bottom = (Height - HotY) * vscale;
    const float ox[4] = {left, right, right, left};
    const float oy[4] = {top, top, bottom, bottom};
    if (rotation != 0.0f)
    {
        const float c = std::cos(rotation), s = std::sin(rotation);
        for (int i = 0; i < 4; ++i)
        {
            Quad.v[i].x = x + ox[i] * c - oy[i] * s;
            Quad.v[i].y = y + ox[i] * s + oy[i] * c;
        }
    }
    else
        for (int i = 0; i < 4; ++i)
        {
            Quad.v[i].x = x + ox[i];
            Quad.v[i].y = y + oy[i];
        }
    Draw();
}

void HGE_Sprite::Draw()
{
    // The layer draws a quad without texture solid; a sprite whose picture
    // could not be loaded must show nothing instead.
    if (Hge && Quad.tex)
        Hge->Gfx_RenderQuad(&Quad);
}

void HGE_Sprite::SetFlip(bool flipX, bool flipY, bool flipHotSpot)
{
    if (FlipHotSpot)
    {
        if (FlipX)
            HotX = Width - HotX;
        if (FlipY)
            HotY = Height - HotY;
    }
    FlipHotSpot = flipHotSpot;
    if (FlipHotSpot)
    {
        if (FlipX)
            HotX = Width - HotX;
        if (FlipY)
            HotY = Height - HotY;
    }
    // Swapping the left and right corners' coordinates mirrors the picture and leaves positions
    // alone. It is done only on a change, because a second swap would undo the first.
    if (flipX != FlipX)
    {
        std::swap(Quad.v[0].tx, Quad.v[1].tx);
        std::swap(Quad.v[0].ty, Quad.v[1].ty);
        std::swap(Quad.v[3].tx, Quad.v[2].tx);
        std::swap(Quad.v[3].ty, Quad.v[2].ty);
        FlipX = !FlipX;
    }
    if (flipY != FlipY)
    {
        std::swap(Quad.v[0].tx, Quad.v[3].tx);
        std::swap(Quad.v[0].ty, Quad.v[3].ty);
        std::swap(Quad.v[1].tx, Quad.v[2].tx);
        std::swap(Quad.v[1].ty, Quad.v[2].ty);
        FlipY = !FlipY;
    }
}

void HGE_Sprite::SetTexture(HTEXTURE tex)
{
    Quad.tex = tex;
    const float w = TextureSide(Hge, tex, true), h = TextureSide(Hge, tex, false);
    if (w == TexWidth && h == TexHeight)
        return;
    // Back to texels with the old size, so that the sprite keeps its texel rectangle: 0.25 of 256
    // is texel 64, which becomes 0.125 of 512. Corners 0 and 2 hold both extremes in their flipped
    // order, so the flips survive. A missing texture counts as size 1, so the coordinates then
    // hold plain texels until a real one arrives.
    const float l = Quad.v[0].tx * TexWidth, t = Quad.v[0].ty * TexHeight;
    const float r = Quad.v[2].tx * TexWidth, b = Quad.v[2].ty * TexHeight;
    TexWidth = w;
    TexHeight = h;
    Quad.v[0].tx = l / w;
    Quad.v[0].ty = t / h;
    Quad.v[1].tx = r / w;
    Quad.v[1].ty = t / h;
    Quad.v[2].tx = r / w;
    Quad.v[2].ty = b / h;
    Quad.v[3].tx = l / w;
    Quad.v[3].ty = b / h;
}

void HGE_Sprite::SetTextureRect(float x, float y, float w, float h, bool resize)
{
    Tx = x;
    Ty = y;
    // Without resize the new rectangle is stretched to the size drawn so far.
    if (resize)
    {
        Width = w;
        Height = h;
    }
    SetCoordinates(x, y, x + w, y + h);
}

void HGE_Sprite::SetColor(uint32_t colour, int32_t index)
{
    if (index >= 0 && index < 4)
        Quad.v[index].colour = colour;
    else if (index == -1)
        for (SHgeVertex& v : Quad.v)
            v.colour = colour;
}

void HGE_Sprite::SetZ(float z, int32_t index)
{
    if (index >= 0 && index < 4)
        Quad.v[index].z = z;
    else if (index == -1)
        for (SHgeVertex& v : Quad.v)
            v.z = z;
}
