/*
 * Checks how glyph tables become fonts, how names map to texture records, and how interface
 * elements become quads and draw calls. The fixture works in a temporary directory: a test writes
 * a glyph table and a texture there, loads the font, loads the pending textures and then polls the
 * file system, in that order. Drawing tests queue elements from the manager's pools and compare
 * the recorded device calls, or read the batch's vertices directly. Parsing is also tested alone,
 * on bytes held in memory.
 */
#include "engine/render/InterfaceManager.h"
#include "InterfaceTestSeam.h"
#include "ResourceFixture.h"
#include "engine/kernel/FileSystem.h"
#include "engine/kernel/HashName.h"
#include "engine/render/Hge2DSeam.h"
#include "engine/render/RenderSeams.h"
#include "engine/render/TextureRecord.h"
#include "support/TestSupport.h"
#include "tools/AbcWriter.h"
#include "tools/DdsWriter.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace VELMOR;
using zvtools::SAbcFile;
using zvtools::SAbcGlyph;

namespace
{
constexpr float SCREEN_W = 640.0f, SCREEN_H = 480.0f, ASPECT = 4.0f / 3.0f;

// N = 127; 'A' and 'B' have glyphs of their own, code 'C' points past the
// records. Texel values above 255 show that both bytes are read.
SAbcFile SampleTable()
{
    SAbcFile abc;
    abc.LineHeight = 16.0f;
    abc.CharMap.assign(128, 0);
    abc.CharMap['A'] = 1;
    abc.CharMap['B'] = 2;
    abc.CharMap['C'] = 7;
    // A record gives left, top, right and bottom in texels, then x offset, width and advance in
    // pixels. The 300 needs two bytes; its low byte alone would be 44.
    abc.Glyphs = {SAbcGlyph{0, 0, 8, 16, 0, 8, 9, 0}, SAbcGlyph{16, 32, 24, 48, -2, 8, 7, 0},
                  SAbcGlyph{300, 0, 310, 16, 1, 10, 12, 0}};
    return abc;
}

size_t Count(const std::vector<std::string>& lines, const std::string& line)
{
    return size_t(std::count(lines.begin(), lines.end(), line));
}

struct Interface : ResourceFixture
{
    zvtest::TempDir Dir;
    std::unique_ptr<zvtest::ScopedChdir> Chdir;
    std::unique_ptr<CInterfaceManager> Manager;

    void SetUp() override
    {
        ResourceFixture::SetUp();
        Chdir = std::make_unique<zvtest::ScopedChdir>(Dir.Path());
        // The manager gets the raw renderer pointer, so the base SetUp must have run. The
        // interface folder is relative, so it is looked up from the temporary directory entered
        // just before.
        Manager = std::make_unique<CInterfaceManager>(Render.get(), SCREEN_W, SCREEN_H, ASPECT);
        Manager->SetInterfaceFolder(".\\Shaders");
    }
    void TearDown() override
    {
        // Undone in reverse: the manager goes while its renderer still exists, and the working
        // directory is left before Dir is destroyed with the fixture.
        Manager.reset();
        Chdir.reset();
        ResourceFixture::TearDown();
    }
    void WriteTable(const std::vector<uint8_t>& bytes) { Dir.Write("Shaders/DebugFont.abc", bytes); }
    void WriteTexture(uint32_t w, uint32_t h)
    {
        Dir.Write("Shaders/DebugFont.dds", zvtools::WriteDds(zvtools::DdsFormat::A8R8G8B8,
                                                             zvtools::SImage(w, h, {255, 255, 255, 255})));
    }
    // What the shader loading does: the font, the pending textures, a poll.
    SInterfaceFont* Load()
    {
        // The poll comes last because it parses the table, and the parse divides texels by the
        // texture's size, which is known only once the pending textures are loaded. The result is
        // null when the table is missing or empty.
        SInterfaceFont* font = LoadDebugFont(*Manager);
        Manager->LoadPendingTextures(Manager->GetInterfaceFolder());
        GetFileSystem()->Poll(0);
        return font;
    }
};

// A font over bytes held by the test, parsed directly.
struct SParsed
{
    SInterfaceFont Font;
    explicit SParsed(const std::vector<uint8_t>& bytes, STextureRecord* texture = nullptr)
    {
        Font.FileBuffer = new uint8_t[bytes.size() + 1];
        if (!bytes.empty())
            std::memcpy(Font.FileBuffer, bytes.data(), bytes.size());
        Font.FileSize = uint32_t(bytes.size());
        Font.Texture = texture;
        ParseGlyphTable(Font, SCREEN_H);
    }
    ~SParsed()
    {
        delete[] Font.Glyphs;
        delete[] Font.FileBuffer;
    }
};
} // namespace

TEST_F(Interface, GlyphTableArrivesAtThePollAfterItsTexture)
{
    WriteTable(zvtools::WriteAbc(SampleTable()));
    WriteTexture(512, 64);
    SInterfaceFont* font = LoadDebugFont(*Manager);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(Manager->FindFont("debugfont"), font);
    EXPECT_EQ(font->GlyphCount, 0u); // not before the poll
    Manager->LoadPendingTextures(Manager->GetInterfaceFolder());
    ASSERT_NE(font->Texture, nullptr);
    EXPECT_EQ(font->Texture, Manager->FindTexture("DebugFont"));
    EXPECT_NE(font->Texture->Texture, nullptr);
    EXPECT_EQ(GetFileSystem()->Poll(0), 0u); // delivered and closed

    ASSERT_EQ(font->GlyphCount, 3u);
    EXPECT_EQ(font->MapLength, 127u);
    EXPECT_FLOAT_EQ(font->LineHeight, 16.0f);
    // Scale is the line height in interface units, negative because a line runs down while Y grows
    // up: -2 * 16 / 480 is about -0.067.
    EXPECT_FLOAT_EQ(font->Scale, -2.0f * 16.0f / SCREEN_H);
    EXPECT_EQ(font->FindGlyph('A'), &font->Glyphs[1]);
    EXPECT_EQ(font->FindGlyph('B'), &font->Glyphs[2]);
    // A code with no usable record falls back to glyph 0 instead of null: 200 lies above 127, and
    // 'C' maps to record 7 of 3.
    EXPECT_EQ(font->FindGlyph(200), &font->Glyphs[0]); // above N
    EXPECT_EQ(font->FindGlyph('C'), &font->Glyphs[0]); // past the records
    // The rectangle is stored as fractions of the 512 by 64 texture, such as 32 / 64 = 0.5 for the
    // top, while offset, width and advance stay in pixels.
    const SInterfaceGlyph& a = font->Glyphs[1];
    EXPECT_FLOAT_EQ(a.Left, 16.0f / 512);
    EXPECT_FLOAT_EQ(a.Top, 32.0f / 64);
    EXPECT_FLOAT_EQ(a.Right, 24.0f / 512);
    EXPECT_FLOAT_EQ(a.Bottom, 48.0f / 64);
    EXPECT_FLOAT_EQ(a.XOffset, -2.0f);
    EXPECT_FLOAT_EQ(a.Width, 8.0f);
    EXPECT_FLOAT_EQ(a.Advance, 7.0f);
    EXPECT_FLOAT_EQ(font->Glyphs[2].Left, 300.0f / 512);

    // A second display creation keeps the font it has.
    EXPECT_EQ(LoadDebugFont(*Manager), font);
    EXPECT_EQ(Manager->GetFontTable().GetCount(), 1u);
    EXPECT_EQ(GetFileSystem()->Poll(0), 0u);

    Manager->UpdateScreenSize(1280, 720, 16.0f / 9);
    EXPECT_FLOAT_EQ(font->Scale, -2.0f * 16.0f / 720);
}

// A missing or empty file is refused by LoadDebugFont itself, so no font exists. A wrong version
// shows only when the bytes are parsed at the poll, after the font was handed out, so that font
// stays registered without glyphs.
TEST_F(Interface, TablesThatGiveNoFontOrNoGlyphs)
{
    struct SCase
    {
        const char* What;
        bool Write;
        std::vector<uint8_t> Bytes;
        bool Font;
    };
    SAbcFile v4 = SampleTable();
    v4.Version = 4;
    SAbcFile v6 = SampleTable();
    v6.Version = 6;
    const SCase cases[] = {
        {"missing", false, {}, false},
        {"empty", true, {}, false},
        {"version 4", true, zvtools::WriteAbc(v4), true},
        {"version 6", true, zvtools::WriteAbc(v6), true},
    };
    for (const SCase& c : cases)
    {
        // A fresh manager per case, since a font kept from an earlier case would be found again
        // under the same name.
        Manager = std::make_unique<CInterfaceManager>(Render.get(), SCREEN_W, SCREEN_H, ASPECT);
        Manager->SetInterfaceFolder(".\\Shaders");
        std::filesystem::remove(Dir.Path() / "Shaders" / "DebugFont.abc");
        if (c.Write)
            WriteTable(c.Bytes);
        SInterfaceFont* font = Load();
        EXPECT_EQ(font != nullptr, c.Font) << c.What;
        EXPECT_EQ(Manager->FindFont("DebugFont"), font) << c.What;
        if (font)
        {
            EXPECT_EQ(font->GlyphCount, 0u) << c.What;
            EXPECT_EQ(font->FindGlyph('A'), nullptr) << c.What;
            EXPECT_FLOAT_EQ(font->Scale, 0.0f) << c.What; // no line height is read
        }
        EXPECT_EQ(GetFileSystem()->Poll(0), 0u) << c.What;
    }
}

TEST(InterfaceGlyphTable, CutOrOversizedTablesKeepNoGlyphs)
{
    const std::vector<uint8_t> whole = zvtools::WriteAbc(SampleTable());
    // Every cut of the file: the map or the records run past its end.
    for (size_t cut = 0; cut < whole.size(); ++cut)
    {
        SParsed p(std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)));
        EXPECT_EQ(p.Font.GlyphCount, 0u) << cut;
        EXPECT_EQ(p.Font.FindGlyph('A'), nullptr) << cut;
    }
    // A glyph count far beyond the file.
    std::vector<uint8_t> huge = whole;
    // The glyph count follows the map, so its offset depends on N: 24 + 2 * 127 = 278. Four bytes
    // of 0xFF make it 4294967295, and multiplying that by a record size in 32 bits would wrap.
    const size_t countAt = 24 + 2 * 127;
    for (int i = 0; i < 4; ++i)
        huge[countAt + size_t(i)] = 0xFF;
    EXPECT_EQ(SParsed(huge).Font.GlyphCount, 0u);
    // N = 65535 with a short file.
    std::vector<uint8_t> wideMap = whole;
    // With N = 65535 the count would be looked for at 24 + 2 * 65535 = 131094, far beyond the end
    // of the buffer.
    wideMap[20] = wideMap[21] = 0xFF;
    EXPECT_EQ(SParsed(wideMap).Font.GlyphCount, 0u);

    // Without a texture record the texels are taken in 256ths.
    SParsed plain(whole);
    ASSERT_EQ(plain.Font.GlyphCount, 3u);
    EXPECT_FLOAT_EQ(plain.Font.Glyphs[1].Left, 16.0f / 256);
    EXPECT_FLOAT_EQ(plain.Font.Glyphs[1].Bottom, 48.0f / 256);
    // A size word of 0 stands for 4096 on both sides.
    STextureRecord zero{};
    SParsed big(whole, &zero);
    EXPECT_FLOAT_EQ(big.Font.Glyphs[2].Left, 300.0f / 4096);
}

// Names are stored in upper case and the id is the hash of that form, so spellings in mixed case
// meet in one record. A new record holds no texture until LoadPendingTextures runs.
TEST_F(Interface, TextureRegistryFindsNamesWithoutRegardToCase)
{
    STextureRecord* lower = Manager->FindOrAddTexture("panel");
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(Manager->FindOrAddTexture("PaNeL"), lower);
    EXPECT_STREQ(lower->Name, "PANEL");
    EXPECT_EQ(lower->Id, HashName("PANEL"));
    EXPECT_EQ(lower->Texture, nullptr);
    EXPECT_EQ(Manager->FindOrAddTexture(""), nullptr);
    EXPECT_EQ(Manager->FindOrAddTexture(nullptr), nullptr);

    // Pending textures: the one on disk loads, the missing one is marked.
    Dir.Write("Shaders/Panel.dds",
              zvtools::WriteDds(zvtools::DdsFormat::A8R8G8B8, zvtools::SImage(32, 16, {1, 2, 3, 255})));
    STextureRecord* missing = Manager->FindOrAddTexture("Absent");
    Manager->LoadPendingTextures(Manager->GetInterfaceFolder());
    EXPECT_NE(lower->Texture, nullptr);
    EXPECT_EQ(TextureWidth(lower->SizeWord), 32u);
    EXPECT_EQ(TextureHeight(lower->SizeWord), 16u);
    EXPECT_EQ(missing->Texture, nullptr);
    EXPECT_TRUE(missing->StateFlags & TEXTURE_STATE_UNREADABLE);
}

// Pools, scratch and queue have fixed sizes, and a request beyond them returns null or false
// instead of growing. DrawAll gives the space back, so what is allocated lasts for one frame.
TEST_F(Interface, PoolsAndQueueRefuseWhatDoesNotFit)
{
    for (uint32_t i = 0; i < CInterfaceManager::TEXT_POOL; ++i)
        ASSERT_NE(Manager->AllocText(), nullptr) << i;
    EXPECT_EQ(Manager->AllocText(), nullptr);
    for (uint32_t i = 0; i < CInterfaceManager::SPRITE_POOL; ++i)
        ASSERT_NE(Manager->AllocSprite(), nullptr) << i;
    EXPECT_EQ(Manager->AllocSprite(), nullptr);

    CInterfaceSprite hidden;
    hidden.Visible = false;
    // The same element may be queued repeatedly, so one hidden sprite is enough to fill the queue,
    // and being hidden it adds no draw calls.
    for (uint32_t i = 0; i < CInterfaceManager::QUEUE_CAPACITY; ++i)
        ASSERT_TRUE(Manager->QueueElement(&hidden)) << i;
    EXPECT_FALSE(Manager->QueueElement(&hidden));
    EXPECT_FALSE(Manager->QueueElement(nullptr));

    // With its terminator the string takes exactly SCRATCH_BYTES, so it fits and leaves no byte
    // for a further copy.
    const std::string fits(CInterfaceManager::SCRATCH_BYTES - 1, 'x');
    EXPECT_NE(Manager->CopyText(fits.c_str()), nullptr);
    EXPECT_EQ(Manager->CopyText(""), nullptr);

    // A new frame starts with empty pools, scratch and queue.
    Manager->DrawAll();
    EXPECT_EQ(Manager->GetQueueCount(), 0u);
    EXPECT_EQ(Manager->GetTextsUsed(), 0u);
    CInterfaceText* text = Manager->AllocText();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetRenderFlags(), INTERFACE_FLAGS_TEXT);
    EXPECT_EQ(Manager->AllocSprite()->GetRenderFlags(), INTERFACE_FLAGS_SPRITE);
    EXPECT_NE(Manager->CopyText("again"), nullptr);
}

TEST_F(Interface, DrawAllWithAnEmptyQueueMakesNoRendererCall)
{
    Take();
    Manager->DrawAll();
    EXPECT_TRUE(Take().empty());
}

// An element gets a draw call of its own even if its neighbour uses the same texture, as the first
// text and the sprite do. Only a text with more glyphs than the batch holds is split over several
// calls.
TEST_F(Interface, EachElementDrawsInOneBatchAndALongTextFlushesOnTheWay)
{
    WriteTable(zvtools::WriteAbc(SampleTable()));
    WriteTexture(512, 64);
    SInterfaceFont* font = Load();
    ASSERT_NE(font, nullptr);
    Take();

    CInterfaceText* ab = Manager->AllocText();
    ab->Font = font;
    ab->Text = Manager->CopyText("AB");
    CInterfaceSprite* sprite = Manager->AllocSprite();
    sprite->Texture = font->Texture;
    sprite->Width = sprite->Height = 10;
    CInterfaceSprite* hidden = Manager->AllocSprite();
    hidden->Visible = false;
    hidden->Width = hidden->Height = 10;
    CInterfaceText* longText = Manager->AllocText();
    longText->Font = font;
    // The std::string dies at the end of this statement, so the characters must live in the
    // manager's scratch until DrawAll.
    longText->Text = Manager->CopyText(std::string(300, 'A').c_str());
    for (CInterfaceElement* e : std::initializer_list<CInterfaceElement*>{ab, sprite, hidden, longText})
        ASSERT_TRUE(Manager->QueueElement(e));
    Manager->DrawAll();

    const std::vector<std::string> draws = Take({"DrawIndexedPrimitiveUP"});
    // A glyph or sprite is one quad of 4 vertices and 2 triangles: "AB" gives 8 and 4, the sprite
    // 4 and 2, the hidden sprite nothing. Of the 300 glyphs, 256 fill a batch of 1024 vertices and
    // the other 44 give 176 and 88.
    const std::vector<std::string> expected = {
        "DrawIndexedPrimitiveUP TriangleList 0 8 4 stride=24",
        "DrawIndexedPrimitiveUP TriangleList 0 4 2 stride=24",
        "DrawIndexedPrimitiveUP TriangleList 0 1024 512 stride=24", // 256 glyphs fill the batch
        "DrawIndexedPrimitiveUP TriangleList 0 176 88 stride=24",
    };
    EXPECT_EQ(draws, expected);
    EXPECT_EQ(Manager->GetQueueCount(), 0u);
}

TEST_F(Interface, QuadsLieOnTheScreenInPixels)
{
    WriteTable(zvtools::WriteAbc(SampleTable()));
    WriteTexture(512, 64);
    SInterfaceFont* font = Load();
    ASSERT_NE(font, nullptr);
    // The screen is 2 units high, from 1 at the top to -1 at the bottom, and 2 * ASPECT wide, so a
    // pixel is 2 / 480 in both directions.
    const float px = 2.0f / SCREEN_H;      // one pixel in interface units
    const float hx = -px / 2, hy = px / 2; // corners at the device's pixel centres

    // "A" with its pen at the screen's centre: x offset -2, width 8, the line's 16 pixels down.
    CInterfaceText text;
    text.Font = font;
    text.Text = "A";
    text.X = text.Y = 0.5f;
    text.Colour = 0x80FF0000;
    text.Draw(*Manager);
    ASSERT_EQ(Manager->GetBatchVertexCount(), 4u);
    const SInterfaceVertex* v = Manager->GetBatchVertices();
    // The pen at 0.5, 0.5 is the origin. The left edge lies at the offset, -2 pixels, and the
    // right edge at -2 + 8 = 6.
    EXPECT_FLOAT_EQ(v[0].X, hx - 2 * px);
    EXPECT_FLOAT_EQ(v[0].Y, hy);
    EXPECT_FLOAT_EQ(v[3].X, hx + 6 * px);
    EXPECT_FLOAT_EQ(v[3].Y, hy - 16 * px);
    EXPECT_FLOAT_EQ(v[0].U, 16.0f / 512);
    EXPECT_FLOAT_EQ(v[3].V, 48.0f / 64);
    EXPECT_EQ(v[1].Colour, 0x80FF0000u);
    const uint16_t* i = Manager->GetBatchIndices();
    EXPECT_EQ(std::vector<uint16_t>(i, i + 6), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));

    // A sprite placed in pixels at the top left corner, 48 by 24.
    CInterfaceSprite sprite;
    sprite.X = 0;
    sprite.Y = 0;
    sprite.Width = 48;
    sprite.Height = 24;
    sprite.NormalizePosition(*Manager);
    sprite.Draw(*Manager);
    // Drawing directly does not flush, so the sprite follows the glyph in the batch. v is read
    // again below, which relies on the batch storage staying where it was.
    ASSERT_EQ(Manager->GetBatchVertexCount(), 8u);
    // Position 0, 0 is the corner at -ASPECT, 1. The opposite corner lies 48 pixels, 0.2 units, to
    // the right and 24 pixels, 0.1 units, below.
    EXPECT_FLOAT_EQ(v[4].X, hx - ASPECT);
    EXPECT_FLOAT_EQ(v[4].Y, hy + 1.0f);
    EXPECT_FLOAT_EQ(v[7].X, hx - ASPECT + 48 * px);
    EXPECT_FLOAT_EQ(v[7].Y, hy + 1.0f - 24 * px);
    EXPECT_EQ(Manager->GetBatchIndices()[6], 4u);

    CInterfaceSprite centre;
    centre.X = 320;
    centre.Y = 240;
    centre.NormalizePosition(*Manager);
    EXPECT_FLOAT_EQ(centre.X, 0.5f);
    EXPECT_FLOAT_EQ(centre.Y, 0.5f);

    // The orthographic projection maps the units onto the screen.
    float m[16];
    Manager->BuildScreenProjection(m);
    // x runs to ASPECT and y to 1 at the screen's edge, so x is scaled by 3 / 4 and y not at all.
    // m[15] = 1 keeps w constant.
    EXPECT_FLOAT_EQ(m[0], 1.0f / ASPECT);
    EXPECT_FLOAT_EQ(m[5], 1.0f);
    EXPECT_FLOAT_EQ(m[10], 0.5f);
    EXPECT_FLOAT_EQ(m[15], 1.0f);
    Manager->SetProjectionMode(0);
    Manager->BuildScreenProjection(m);
    // In mode 0, m[11] = 1 and m[15] = 0 make w follow the depth, so this is a perspective
    // projection with the same horizontal scale.
    EXPECT_FLOAT_EQ(m[0], 1.0f / ASPECT);
    EXPECT_FLOAT_EQ(m[11], 1.0f);
    EXPECT_FLOAT_EQ(m[15], 0.0f);
}

// The renderer's shader loading reaches the manager through the seam; the
// frame loop's draw through the 2D layer's seam.
TEST_F(NullRenderFixture, InterfaceSeamLoadsTheDebugFontAtDisplayCreation)
{
    zvtest::TempDir dir;
    zvtest::ScopedChdir chdir(dir.Path());
    dir.Write("Shaders/DebugFont.abc", zvtools::WriteAbc(SampleTable()));
    dir.Write("Shaders/DebugFont.dds", zvtools::WriteDds(zvtools::DdsFormat::A8R8G8B8,
                                                         zvtools::SImage(512, 64, {255, 255, 255, 255})));
    {
        InterfaceTestSeam none([] { return static_cast<CRender*>(nullptr); });
        none.SetInterfaceShaderPath("x");
        none.LoadDebugFont();
        none.LoadPendingTextures();
        EXPECT_EQ(none.GetInterfaceManager(), nullptr);
        none.DrawInterfaces();
    }
    InterfaceTestSeam seam([this] { return static_cast<CRender*>(Render.get()); });
    // The registered pointer is global while the seam is local, so it is cleared again before the
    // seam goes out of scope.
    SetRenderWorldSeams(&seam);
    // Creating the display runs the whole font load, poll included: the test itself polls nothing,
    // yet the glyphs are there afterwards.
    ASSERT_TRUE(Render->CreateDisplay(640, 360, 32, 32, false, false));
    SetRenderWorldSeams(nullptr);

    CInterfaceManager* manager = seam.FindInterfaceManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_STREQ(manager->GetInterfaceFolder(), "Shaders");
    EXPECT_FLOAT_EQ(manager->GetScreenWidth(), 640.0f);
    EXPECT_FLOAT_EQ(manager->GetScreenHeight(), 360.0f);
    SInterfaceFont* font = manager->FindFont("DEBUGFONT");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GlyphCount, 3u);
    ASSERT_NE(font->Texture, nullptr);
    EXPECT_NE(font->Texture->Texture, nullptr);
    EXPECT_FLOAT_EQ(font->Glyphs[1].Top, 0.5f);

    Hge2DSeam layer;
    SetRenderWorldSeams(&seam);
    CInterfaceText* text = manager->AllocText();
    text->Font = font;
    text->Text = manager->CopyText("A");
    ASSERT_TRUE(manager->QueueElement(text));
    Take();
    layer.DrawInterfaces();
    EXPECT_EQ(Count(Take(), "DrawIndexedPrimitiveUP TriangleList 0 4 2 stride=24"), 1u);
    SetRenderWorldSeams(nullptr);
    layer.DrawInterfaces(); // nothing connected: nothing is drawn

    // Released while the renderer still exists, and before the file system is deleted.
    seam.ReleaseInterfaceManager();
    EXPECT_EQ(seam.FindInterfaceManager(), nullptr);
    DeleteFileSystem();
}
