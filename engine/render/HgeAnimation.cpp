/*
 * Plays a sprite animation by moving the texture rectangle from frame to frame. Play and SetMode
 * choose the starting end and direction, Update turns elapsed time into steps, and SetFrame turns
 * a frame number into texture coordinates. Update does nothing until Play has been called.
 */
#include "engine/render/HgeAnimation.h"

HGE_Animation::HGE_Animation(HTEXTURE tex, int32_t frames, float fps, float x, float y, float w, float h)
    : HGE_Sprite(tex, x, y, w, h)
{
    ImageWidth = Hge ? Hge->Texture_GetWidth(tex, true) : 0;
    Playing = false;
    FrameTime = 1.0f / fps;
    SinceLastFrame = -1.0f;
    Mode = HGE_ANIM_FWD | HGE_ANIM_LOOP;
    Step = 1;
    // SetFrame takes the remainder by this count, so it must not be zero.
    Frames = frames < 1 ? 1 : frames;
    CurrentFrame = 0;
    Trim = false;
    SetFrame(0);
}

HGE_Animation::HGE_Animation(const HGE_Animation& other)
    : HGE_Sprite(other), ImageWidth(other.ImageWidth), Playing(other.Playing), FrameTime(other.FrameTime),
      SinceLastFrame(other.SinceLastFrame), Mode(other.Mode), Step(other.Step), Frames(other.Frames),
      CurrentFrame(other.CurrentFrame), Trim(false)
{
}

// Any number wraps into range: -1 of 8 frames is frame 7. With a picture 256 wide, frames 64 wide
// and Tx 128, frames 0 and 1 sit at 128 and 192; frame 2 gives m = 0 and starts the next row at x
// 0.
void HGE_Animation::SetFrame(int32_t frame)
{
    const int32_t iw = int32_t(Width);
    if (iw <= 0)
        return;
    const int32_t perRow = ImageWidth / iw;
    int32_t n = frame % Frames;
    if (n < 0)
        n += Frames;
    CurrentFrame = n;

    float x = Tx + float(n) * Width;
    float y = Ty;
    // A frame wider than the picture has no further rows to move to: it
    // stays on the first row rather than dividing by a zero row length.
    if (ImageWidth != 0 && perRow > 0 && x > float(ImageWidth) - Width)
    {
        const int32_t m = n - int32_t(float(ImageWidth) - Tx) / iw;
        x = Width * float(m % perRow);
        y = Ty + float(m / perRow + 1) * Height;
    }
    const float inset = Trim ? 1.0f : 0.0f;
    SetCoordinates(x, y, x + Width - inset, y + Height - inset);
}

void HGE_Animation::ChooseStartFrame()
{
    if (Mode & HGE_ANIM_REV)
    {
        Step = -1;
        SetFrame(Frames - 1);
    }
    else
    {
        Step = 1;
        SetFrame(0);
    }
}

void HGE_Animation::SetMode(int32_t mode)
{
    Mode = mode;
    ChooseStartFrame();
}

void HGE_Animation::Play()
{
    SinceLastFrame = -1.0f;
    Playing = true;
    ChooseStartFrame();
}

void HGE_Animation::Update(float dt)
{
    if (!Playing)
        return;
    // The first update after Play only starts the clock; its dt is not counted.
    if (SinceLastFrame == -1.0f)
        SinceLastFrame = 0.0f;
    else
        SinceLastFrame += dt;
    // A frame time that is not positive (a negative rate) would never let the loop end.
    if (!(FrameTime > 0.0f))
        return;
    // A long dt can pass several frames, and the remainder carries over.
    while (Playing && SinceLastFrame >= FrameTime)
    {
        SinceLastFrame -= FrameTime;
        const int32_t next = CurrentFrame + Step;
        if (next == Frames)
        {
            // Modes 0 and 3 end here, while 2, 6 and 7 turn back. Three frames in mode 2 show 0,
            // 1, 2, 1, 0 and stop. The other modes step on, and SetFrame wraps them round.
            switch (Mode)
            {
            case 0:
            case 3:
                Playing = false;
                break;
            case 2:
            case 6:
            case 7:
                Step = -Step;
                break;
            default:
                break;
            }
        }
        else if (next < 0)
        {
            switch (Mode)
            {
            case 1:
            case 2:
                Playing = false;
                break;
            case 3:
            case 6:
            case 7:
                Step = -Step;
                break;
            default:
                break;
            }
        }
        if (Playing)
            SetFrame(CurrentFrame + Step);
    }
}
