// The interface's ".abc" glyph tables: the table parsed from a buffer of
// exactly the file's size, then every character code looked up.
#include "engine/render/InterfaceFont.h"
#include "fuzz/support/FuzzSupport.h"
#include "support/ValidFiles.h"
#include "tools/AbcWriter.h"

#include <cstring>

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    const zvtools::SAbcFile table = zvtest::SmallGlyphTable();
    seeds.Add("small.abc", zvtools::WriteAbc(table));
    zvtools::SAbcFile empty;
    seeds.Add("empty.abc", zvtools::WriteAbc(empty));
    zvtools::SAbcFile old = table;
    // The same glyphs under another version number, so the two seeds differ only in what the
    // version changes.
    old.Version = 4;
    seeds.Add("version-4.abc", zvtools::WriteAbc(old));
    int n = 0;
    for (const auto& p : SampleFiles("", {".abc"}))
        seeds.Add("sample-" + std::to_string(n++) + ".abc", ReadBytes(p));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VELMOR::SInterfaceFont font;
    font.FileBuffer = new uint8_t[size ? size : 1];
    // An empty input may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size)
        std::memcpy(font.FileBuffer, data, size);
    font.FileSize = uint32_t(size);
    VELMOR::ParseGlyphTable(font, 720.0f);
    float sum = 0;
    // Codes without a glyph give null and are skipped; summing the fields makes the run really
    // read each glyph found.
    for (int c = 0; c < 256; ++c)
        if (const VELMOR::SInterfaceGlyph* g = font.FindGlyph(uint8_t(c)))
            sum += g->Advance + g->Left + g->Bottom;
    (void)sum;
    // Deleting null is harmless, so a parse that left no glyphs needs no check.
    delete[] font.Glyphs;
    delete[] font.FileBuffer;
    return 0;
}
