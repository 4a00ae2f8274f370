#include "engine/render/InterfaceElement.h"

#include "engine/render/InterfaceFont.h"
#include "engine/render/InterfaceManager.h"

namespace VELMOR
{
namespace
{
// Two triangles over a quad given top left, top right, bottom left, bottom right.
void PutQuad(CInterfaceManager& manager, const SInterfaceVertex (&corners)[4])
{
    SInterfaceVertex* v = nullptr;
    uint16_t* i = nullptr;
    uint16_t first = 0;
    if (!manager.AllocBatch(4, 2, &v, &i, &first))
        return;
    for (int k = 0; k < 4; ++k)
        v[k] = corners[k];
    const uint16_t order[6] = {0, 1, 2, 2, 1, 3};
    for (int k = 0; k < 6; ++k)
        i[k] = uint16_t(first + order[k]);
}

// Interface units: x runs over [-aspect, aspect] and y over [-1, 1] upwards,
// so that one pixel is 2 / screen height either way. Corners sit half a
// pixel up and left, where the device's pixel centres put texels one to one.
float UnitX(const CInterfaceManager& m, float fraction)
{
    return (2.0f * fraction - 1.0f) * m.GetAspect() - 1.0f / m.GetScreenHeight();
}
float UnitY(const CInterfaceManager& m, float fraction)
{
    return 1.0f - 2.0f * fraction + 1.0f / m.GetScreenHeight();
}
} // namespace

STextureRecord* CInterfaceText::GetTexture()
{
    return Font ? Font->Texture : nullptr;
}

void CInterfaceText::Draw(CInterfaceManager& manager)
{
    const float h = manager.GetScreenHeight();
    if (!Font || !Text || h <= 0.0f)
        return;
    const float pixel = 2.0f / h * TextScale;
    const float top = UnitY(manager, Y);
    const float bottom = top + Font->Scale * TextScale;
    float pen = UnitX(manager, X);
    for (const char* c = Text; *c; ++c)
    {
        const SInterfaceGlyph* g = Font->FindGlyph(uint8_t(*c));
        if (!g)
            return;
        if (g->Width != 0.0f)
        {
            const float x0 = pen + g->XOffset * pixel;
            const float x1 = x0 + g->Width * pixel;
            PutQuad(manager, {{x0, top, Z, g->Left, g->Top, Colour},
                              {x1, top, Z, g->Right, g->Top, Colour},
                              {x0, bottom, Z, g->Left, g->Bottom, Colour},
                              {x1, bottom, Z, g->Right, g->Bottom, Colour}});
        }
        pen += g->Advance * pixel;
    }
}

void CInterfaceSprite::Draw(CInterfaceManager& manager)
{
    const float h = manager.GetScreenHeight();
    if (h <= 0.0f)
        return;
    const float x0 = UnitX(manager, X), y0 = UnitY(manager, Y);
    const float x1 = x0 + Width * 2.0f / h, y1 = y0 - Height * 2.0f / h;
    PutQuad(manager, {{x0, y0, Z, U0, V0, Colour},
                      {x1, y0, Z, U1, V0, Colour},
                      {x0, y1, Z, U0, V1, Colour},
                      {x1, y1, Z, U1, V1, Colour}});
}

void CInterfaceSprite::NormalizePosition(const CInterfaceManager& manager)
{
    if (manager.GetScreenWidth() > 0.0f)
        X /= manager.GetScreenWidth();
    if (manager.GetScreenHeight() > 0.0f)
        Y /= manager.GetScreenHeight();
}

} // namespace VELMOR
