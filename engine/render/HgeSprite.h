#pragma once
#include "engine/render/Hge.h"

// A textured quad cut from a texture, with a hot spot, flips, colours and
// depth. Positions are virtual-screen units; drawing needs an open 2D scene.
// Callers read and write the fields directly where no operation exists.
class HGE_Sprite
{
public:
    HGE_Sprite(HTEXTURE tex, float x, float y, float w, float h);
    HGE_Sprite(const HGE_Sprite& other);
    HGE_Sprite& operator=(const HGE_Sprite& other);
    virtual ~HGE_Sprite();
    // The deleting form: releases the sprite (not its texture) and frees it.
    void Delete() { delete this; }

    // A sprite without texture (0) places its corners but draws nothing.
    void Render(float x, float y);
    // vscale 0 means vscale = hscale.
    void RenderEx(float x, float y, float rotation, float hscale = 1.0f, float vscale = 0.0f);
    void SetFlip(bool flipX, bool flipY, bool flipHotSpot = false);
    void SetTexture(HTEXTURE tex);
    void SetTextureRect(float x, float y, float w, float h, bool resize = true);
    // index -1 sets all four corners, 0 to 3 one of them.
    void SetColor(uint32_t colour, int32_t index = -1);
    void SetZ(float z, int32_t index = -1);

    SHgeQuad Quad;
    float Tx, Ty;              // texture rectangle's top left, in texels
    float Width, Height;       // drawn size in units
    float TexWidth, TexHeight; // texture size that turns texels into coordinates
    float HotX, HotY;          // the point placed at the drawing position
    bool FlipX, FlipY, FlipHotSpot;

protected:
    void Draw();
    // Coordinates of the unflipped texel rectangle, then the flips it had.
    void SetCoordinates(float left, float top, float right, float bottom);

    static HGE* Hge; // one for all sprites; every sprite holds a reference
};
