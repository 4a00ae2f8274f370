#pragma once
#include "engine/render/HgeSprite.h"

// Animation modes: bit set.
constexpr int32_t HGE_ANIM_FWD = 0;
constexpr int32_t HGE_ANIM_REV = 1;
constexpr int32_t HGE_ANIM_PINGPONG = 2;
constexpr int32_t HGE_ANIM_LOOP = 4;

// A sprite whose texture rectangle steps through frames laid out in rows:
// the first row from the first frame to the picture's right edge, later
// rows from the picture's left edge, one frame height lower each.
class HGE_Animation : public HGE_Sprite
{
public:
    HGE_Animation(HTEXTURE tex, int32_t frames, float fps, float x, float y, float w, float h);
    // Copies the sprite and every animation field but Trim, which becomes false.
    HGE_Animation(const HGE_Animation& other);
    HGE_Animation& operator=(const HGE_Animation&) = delete;
    HGE_Animation* Copy() const { return new HGE_Animation(*this); }

    void SetFrame(int32_t frame);
    void SetMode(int32_t mode);
    void Play();
    void Update(float dt);

    int32_t ImageWidth; // picture width as Texture_Load recorded it
    bool Playing;
    float FrameTime;      // seconds, 1 / frames per second
    float SinceLastFrame; // seconds; -1 = just started
    int32_t Mode;
    int32_t Step;   // +1 or -1
    int32_t Frames; // at least 1
    int32_t CurrentFrame;
    bool Trim; // each frame one texel narrower and shorter

private:
    void ChooseStartFrame();
};
