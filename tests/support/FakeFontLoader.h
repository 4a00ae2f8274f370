#pragma once
#include "game/data/InterfaceFonts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zvtest
{

// Fonts are only tokens here: the loader hands out one object per path and
// checks that every font it made is freed once.
class FakeFontLoader : public IFontLoader
{
public:
    struct SFont
    {
        std::string Path;
        bool Freed = false;
    };
    ~FakeFontLoader() override
    {
        for (SFont* font : Fonts)
            delete font;
    }
    HGE_Font* LoadFont(const char* path) override
    {
        Fonts.push_back(new SFont{path});
        return reinterpret_cast<HGE_Font*>(Fonts.back());
    }
    void FreeFont(HGE_Font* font) override
    {
        SFont* f = reinterpret_cast<SFont*>(font);
        EXPECT_FALSE(f->Freed) << f->Path;
        f->Freed = true;
    }
    static const std::string& PathOf(const HGE_Font* font)
    {
        return reinterpret_cast<const SFont*>(font)->Path;
    }
    int Live() const
    {
        int n = 0;
        for (const SFont* f : Fonts)
            n += f->Freed ? 0 : 1;
        return n;
    }
    std::vector<SFont*> Fonts;
};

} // namespace zvtest
