// Scene files written by the tool in both byte orders: the body's models in
// the scene's library, proxies resolved, item lists of library slots, and
// the draw lists filing the models of the cells in view (with proxies
// deferring, background models and visibility cells). Broken files stop
// with their box; mutants load or give a box (ASan, UBSan).
#include "engine/world/SceneFile.h"
#include "ModelFileFixture.h"
#include "WorldFixture.h"

#include "engine/render/BufferManager.h"
#include "engine/render/RenderView.h"
#include "engine/world/DrawLists.h"
#include "engine/world/ModelLibraryRelease.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/Visibility.h"
#include "support/AllocationCounter.h"
#include "support/Mutations.h"
#include "tools/SceneFileWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

using namespace VELMOR;
using zvtools::ModelByteOrder;
using zvtools::SSceneFileDef;

namespace
{

// INVALID below is built from PATH during static initialization, so PATH must stay defined above
// it; within one source file such objects are initialized in the order written.
const std::string PATH = "Graphics\\Scenes\\Test.scn";
// The whole text expected in the box for a malformed file: message, space, path, line feed.
// BrokenFilesGiveTheirBoxes uses it for each case that names no other text.
const std::string INVALID = std::string(SCENE_FILE_INVALID) + " " + PATH + "\n";

constexpr float ORIGIN = -512.0f, CELL = 64.0f;
constexpr uint32_t GRID = 16;

// Gives the row or column that holds a world coordinate, counted from the grid's low edge.
// CellOf(100) is floor(612 / 64) = 9 and CellOf(-300) is floor(212 / 64) = 3. The coordinate must
// not lie below ORIGIN, since a negative float has no defined conversion to uint32_t.
uint32_t CellOf(float v)
{
    return uint32_t(std::floor((v - ORIGIN) / CELL));
}

// Builds a model with a single part and moves it by the translation of its first node, so the
// tests can later compare the evaluated root position with x and z.
zvtools::SModelDef Placed(const std::string& name, float x, float z, zvtools::SModelPartDef part)
{
    zvtools::SModelDef m = modeltest::MeshModel(name, {std::move(part)});
    m.Nodes[0].Translation = {x, 0.0f, z};
    return m;
}

// Indices into Body.Models, which the cell lists use to name models. The order here must match the
// order in which SampleScene fills that vector.
enum : uint32_t
{
    HOUSE,
    TOWER,
    BEHIND,
    SKY,
};

// Four models: one ahead of the default view, one behind a proxy (its part
// alpha-sorted, so its key shows the depth it was queued at), one behind the
// camera and a background model; a 16 x 16 grid of 64-unit cells.
SSceneFileDef SampleScene()
{
    using namespace modeltest;
    SSceneFileDef s;
    s.Body.Materials = {Material(1)};
    s.Body.Textures = {{"brick"}};
    // The tower gets its own part because only an item in the alpha-sort queue is read back by
    // AlphaDepth; the other models use plain parts.
    zvtools::SModelPartDef sorted = Fan(0, 0, {0});
    sorted.FirstWord = PART_BLENDING;
    sorted.SecondWord = PART_ALPHA_SORTED;
    zvtools::SModelDef tower = Placed("tower", 20.0f, 200.0f, sorted);
    tower.Flags = MODEL_OCCLUDER;
    // The shifted value is the index into Proxies, so this ties the tower to proxy 0, the one that
    // carries its name. The broken-file cases that empty or drop the proxy list rely on this
    // reference.
    tower.Word0 = 0u << MODEL_WORD0_PROXY_SHIFT;
    zvtools::SModelDef sky = Placed("sky", 0.0f, 0.0f, Fan(0, 0, {}));
    sky.Flags = zvtools::MODEL_KIND_SPECIAL;
    s.Body.Models = {Placed("house", 0.0f, 100.0f, Fan(0, 0, {0})), tower,
                     Placed("behind", 0.0f, -300.0f, Fan(1, 0, {0})), sky};
    s.FifthWord = 0x12345678;
    // The second proxy names a model that is not in the file, so its pointer must stay null after
    // resolving while its other values survive.
    s.Proxies = std::vector<zvtools::SSceneProxyDef>{{1, 0, "tower"}, {0, 5, "nobody"}};
    s.Map.OriginX = ORIGIN;
    s.Map.OriginZ = ORIGIN;
    s.Map.CellSize = CELL;
    s.Map.Columns = GRID;
    s.Map.Rows.resize(GRID);
    // Each row needs its own Z, even the rows without cells; only rows 3, 9 and 11 get cells
    // below.
    for (uint32_t r = 0; r < GRID; ++r)
        s.Map.Rows[r].Z = r;
    s.Map.Rows[CellOf(-300.0f)].Cells = {{CellOf(0.0f), 0, {BEHIND}}};
    // The second cell, column 12, has an empty list on purpose: it still takes one end mark in the
    // item lists.
    s.Map.Rows[CellOf(100.0f)].Cells = {{CellOf(0.0f), 1, {HOUSE}}, {CellOf(300.0f), 0, {}}};
    // The house is listed here, in row 11, as well as in row 9. That is why a build with both
    // cells in view queues it twice.
    s.Map.Rows[CellOf(200.0f)].Cells = {{CellOf(20.0f), 3, {TOWER, HOUSE}}};
    return s;
}

struct SceneFiles : ::WorldFixture
{
    // While this member lives, a fatal error box arrives as a FatalErrorThrown exception, which
    // Load, Box and the mutant test catch.
    zvtest::FatalErrorsThrow Throw;
    CRenderView* View = nullptr;
    SModelLoadRequest Request;

    void SetUp() override
    {
        ::WorldFixture::SetUp();
        // A device, for the scene's buffers.
        ASSERT_TRUE(Root->Renderer->CreateDisplay(640, 480, 32, 32, false, false));
        View = Root->Renderer->CreateView(nullptr, 0);
        UpdateViewCamera(*View);
    }

    // A new scene read from the file; a box throws (the scene stays listed
    // for the world to free).
    SScene* Load(const std::vector<uint8_t>& file, CBufferManager* vb = nullptr, CBufferManager* ib = nullptr)
    {
        SScene* scene = CreateScene(World);
        EXPECT_NE(scene, nullptr);
        scene->VertexBuffer = vb;
        scene->IndexBuffer = ib;
        // The reader gets a pointer into this local copy, not into the caller's vector. The copy
        // must outlive the pending load, which is freed on both ways out of this method.
        std::vector<uint8_t> bytes = file;
        SPendingLoad* p = AllocPendingLoad(World);
        p->Kind = PENDING_SCENE;
        p->Scene = scene;
        p->Data = bytes.data();
        p->DataBytes = uint32_t(bytes.size());
        p->Flags = 3;
        p->Request = &Request;
        std::snprintf(p->Path, sizeof p->Path, "%s", PATH.c_str());
        std::snprintf(p->ModelFolder, sizeof p->ModelFolder, "Graphics\\Scenes\\");
        bool header = false;
        try
        {
            header = ProcessSceneFile(nullptr, scene, p);
        }
        catch (const zvtest::FatalErrorThrown&)
        {
            // The pending load is released before the exception goes on; only the scene is left
            // for the caller to destroy through World->SceneList.
            FreePendingLoad(p, World);
            throw;
        }
        // A false return, as for a file without an endian tag, makes no claim on Result; a true
        // one must have handed back this very scene.
        EXPECT_TRUE(!header || p->Result == scene);
        FreePendingLoad(p, World);
        return scene;
    }
    // Turns a load into the text of its box. A file that loads without one gives an empty string,
    // which matches no expected text, so a missed fault fails its case.
    std::string Box(const std::vector<uint8_t>& file)
    {
        try
        {
            Load(file);
        }
        catch (const zvtest::FatalErrorThrown& e)
        {
            return e.Text;
        }
        return "";
    }
    static SModel* Model(const SScene* scene, const char* name)
    {
        return FindModelInLibrary(scene->Library, HashName(name));
    }

    // The items of the view's queues that show the model.
    template <uint32_t N> static uint32_t CountIn(const SDrawQueue<N>& queue, const SModel* model)
    {
        uint32_t n = 0;
        // A model listed in several cells adds one item for each, so the count also shows
        // duplicates.
        for (uint32_t i = 0; i < queue.Count; ++i)
            n += queue.Items[i].Model == model;
        return n;
    }
    uint32_t Queued(const SModel* model) const
    {
        return CountIn(View->OpaqueQueue, model) + CountIn(View->AlphaSortQueue, model);
    }
    // The depth key the alpha-sorted model was queued with.
    uint32_t AlphaDepth(const SModel* model) const
    {
        for (uint32_t i = 0; i < View->AlphaSortQueue.Count; ++i)
            if (View->AlphaSortQueue.Items[i].Model == model)
                return View->AlphaSortQueue.Items[i].Key >> DRAW_KEY_DEPTH_SHIFT & DRAW_KEY_DEPTH_MASK;
        // No real depth can equal this value as long as the depth mask is narrower than 32 bits,
        // so a model that was never queued does not pass for one at some depth.
        return 0xFFFFFFFF;
    }
    // Computes the depth a model should be queued at: the z that IsSphereInView reports for its
    // root position, made positive and cut to a whole number. The visibility result is ignored,
    // because only z matters here.
    uint32_t ClipDepth(SModel* model) const
    {
        float z = 0.0f;
        IsSphereInView(*View, GetNodePosition(model, GetModelRoot(model)), 1.0f, z);
        return uint32_t(std::fabs(z));
    }
};

} // namespace

TEST_F(SceneFiles, BothByteOrdersLoadModelsProxiesAndMap)
{
    const SSceneFileDef def = SampleScene();
    // The map words of both loads are kept here and compared at the end, which shows that the byte
    // order of the file leaves no trace in the loaded tables.
    std::vector<uint32_t> arrays[2];
    for (ModelByteOrder order : {ModelByteOrder::Little, ModelByteOrder::Big})
    {
        const char* label = order == ModelByteOrder::Big ? "BEND" : "LEND";
        SScene* scene = Load(WriteSceneFile(def, order));
        ASSERT_TRUE(scene->Loaded) << label;
        EXPECT_EQ(scene->Library->Pool.GetCount(), 4u);
        EXPECT_TRUE(scene->Library->Hidden);
        EXPECT_EQ(World->Libraries[scene->Library->Slot], scene->Library);
        SModel* house = Model(scene, "house");
        SModel* tower = Model(scene, "tower");
        ASSERT_TRUE(house && tower) << label;
        // Scene reads evaluate every model's nodes.
        const float* at = GetNodePosition(house, GetModelRoot(house));
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(at[2], 100.0f);
        EXPECT_EQ(FindSceneOfModel(house, World), scene);

        ASSERT_EQ(scene->ProxyCount, 2u);
        EXPECT_TRUE(scene->ProxiesResolved);
        EXPECT_EQ(scene->Proxies[0].Model, tower);
        // These values come straight from the scene's definition: proxy 0 is written as visible
        // with frame 0, proxy 1 as not visible with frame 5.
        EXPECT_EQ(scene->Proxies[0].Visible, 1);
        EXPECT_EQ(scene->Proxies[1].Model, nullptr);
        EXPECT_EQ(scene->Proxies[1].Frame, 5u);
        EXPECT_EQ(scene->Proxies[1].NameHash, HashName("nobody"));

        const SSceneMapHeader& h = scene->Map;
        EXPECT_EQ(h.OriginX, ORIGIN);
        EXPECT_EQ(h.OriginZ, ORIGIN);
        EXPECT_EQ(h.CellSize, CELL);
        EXPECT_EQ(h.Columns, GRID);
        EXPECT_EQ(h.Rows, GRID);
        // Four cells: one in row 3, two in row 9 and one in row 11. Their lists take 2 + 2 + 1 + 3
        // = 8 words, as each list adds an end mark to its models.
        EXPECT_EQ(h.CellEntries, 4u);
        EXPECT_EQ(h.ItemEntries, 8u);
        // Rows by z; each list of library slots, ended by -1.
        const uint32_t houseRow = scene->RowTable[CellOf(100.0f)];
        EXPECT_EQ(houseRow & SCENE_FIELD_MASK, CellOf(100.0f));
        EXPECT_EQ(houseRow >> SCENE_ROW_COUNT_SHIFT & SCENE_FIELD_MASK, 2u);
        EXPECT_EQ(houseRow >> SCENE_ROW_FIRST_SHIFT, 1u);
        // A cell word packs column, list start and class. This is the house's cell: column 8,
        // class 1, and a list starting at word 2, after the two words of the first list.
        EXPECT_EQ(scene->CellTable[1],
                  CellOf(0.0f) | 2u << SCENE_CELL_LIST_SHIFT | 1u << SCENE_CELL_CLASS_SHIFT);
        const std::vector<uint32_t> lists(scene->ItemLists, scene->ItemLists + h.ItemEntries);
        const uint32_t end = SCENE_LIST_END;
        // The file names models by index, the loaded lists by pool slot, so the expected words are
        // looked up per model. Two end marks in a row are the house's list ending and the empty
        // list of column 12.
        EXPECT_EQ(lists, (std::vector<uint32_t>{GetModelPoolSlot(Model(scene, "behind")), end,
                                                GetModelPoolSlot(house), end, end, GetModelPoolSlot(tower),
                                                GetModelPoolSlot(house), end}))
            << label;
        // The three tables lie one after another from MapArrays, so one range of rows, cells and
        // items covers them all. The comparison that picks the array is used as index 0 or 1.
        arrays[order == ModelByteOrder::Big].assign(scene->MapArrays, scene->MapArrays + h.Rows +
                                                                          h.CellEntries + h.ItemEntries);
        // Each pass frees its scene, so the second load meets a world without the first one's
        // models, and the list can be checked for emptiness after the loop.
        DestroyScene(scene);
    }
    EXPECT_EQ(arrays[0], arrays[1]);
    EXPECT_EQ(World->SceneList, nullptr);
}

TEST_F(SceneFiles, CellsInViewFileTheirModels)
{
    SScene* scene = Load(WriteSceneFile(SampleScene(), ModelByteOrder::Little));
    SModel* house = Model(scene, "house");
    SModel* tower = Model(scene, "tower");
    SModel* behind = Model(scene, "behind");
    BuildViewDrawLists(*Root, *View, 0);
    // A frame's filing allocates nothing.
    zvtest::allocs::Start();
    // The build before the count lets any buffers that are set up once come into being, so that
    // only the cost of a repeated frame is measured.
    BuildViewDrawLists(*Root, *View, 0);
    EXPECT_EQ(zvtest::allocs::Stop().Allocations, 0u);
    // The house stands in two cells; the hidden library keeps the world walk off it.
    EXPECT_EQ(Queued(house), 2u);
    EXPECT_EQ(Queued(tower), 1u);
    EXPECT_EQ(Queued(behind), 0u);
    EXPECT_EQ(AlphaDepth(tower), ClipDepth(tower));
    // The frame number has gone up once for each of the two builds so far.
    EXPECT_EQ(scene->Frame, 2u);

    // A view looking elsewhere files nothing.
    View->Position[0] = 5000.0f;
    BuildViewDrawLists(*Root, *View, 0);
    EXPECT_EQ(Queued(house) + Queued(tower), 0u);

    // Models marked in their first word, and models left out by the draw mask, are skipped.
    View->Position[0] = 0.0f;
    // Only the house gets the mark. The tower is unmarked, so its zero must come from the draw
    // mask.
    house->Word0 |= 1;
    BuildViewDrawLists(*Root, *View, DRAW_MASK_SELECTIVE | 0x10);
    EXPECT_EQ(Queued(house) + Queued(tower), 0u);
    house->Word0 &= ~1u;

    // No scene once it is destroyed.
    DestroyScene(scene);
    BuildViewDrawLists(*Root, *View, 0);
    EXPECT_EQ(View->OpaqueQueue.Count + View->AlphaSortQueue.Count, 0u);
}

TEST_F(SceneFiles, TheCellWindowReachesTwelveCellsBeyondTheVisibleRange)
{
    // One row, 32 columns: the house listed at column 0, the tower at 13
    // (both stand in view, whatever their cells say).
    SSceneFileDef def = SampleScene();
    def.Map.Columns = 32;
    for (zvtools::SSceneRowDef& row : def.Map.Rows)
        row.Cells.clear();
    // Both lists sit in row 9, which the z of 100 set below selects, so only the column decides
    // which model is filed.
    def.Map.Rows[CellOf(100.0f)].Cells = {{0, 3, {HOUSE}}, {13, 3, {TOWER}}};
    SScene* scene = Load(WriteSceneFile(def, ModelByteOrder::Little));
    SModel* house = Model(scene, "house");
    SModel* tower = Model(scene, "tower");
    UpdateViewCamera(*View);
    struct SCase
    {
        const char* Label;
        float X; // the visible range's x, one point
        uint32_t House, Tower;
    };
    // The window runs from 12 columns below the column of X to 12 above it, cut to the grid. For X
    // = -416 the column is floor(96 / 64) = 1, giving 0 to 13, so the tower at 13 just comes in;
    // at column 13 the window starts at 1 and the house drops out. The last three values test
    // coordinates that have no column in the grid.
    const SCase cases[] = {
        {"column 0: 0 to 12", ORIGIN + 0.5f * CELL, 1, 0},
        {"column 1: 0 to 13", ORIGIN + 1.5f * CELL, 1, 1},
        {"column 13: 1 to 25", ORIGIN + 13.5f * CELL, 0, 1},
        {"left of the grid: column 0 alone", -10000.0f, 1, 0},
        {"right of the grid: column 31 alone", 1e30f, 0, 0},
        {"not a number: column 0 alone", NAN, 1, 0},
    };
    for (const SCase& c : cases)
    {
        // Setting the range by hand, with equal ends, detaches the cell lookup from the camera,
        // which still looks at both models.
        View->FrustumMin[0] = View->FrustumMax[0] = c.X;
        View->FrustumMin[2] = View->FrustumMax[2] = 100.0f;
        // SubmitSceneCells is called directly instead of through a full build, so the queues are
        // emptied here to keep one case's items out of the next count.
        View->OpaqueQueue.Count = View->AlphaSortQueue.Count = 0;
        SubmitSceneCells(*View, *scene, 0);
        EXPECT_EQ(Queued(house), c.House) << c.Label;
        EXPECT_EQ(Queued(tower), c.Tower) << c.Label;
    }
}

TEST_F(SceneFiles, ProxiesDeferTheirModelsPastTheOccluderDistance)
{
    SScene* scene = Load(WriteSceneFile(SampleScene(), ModelByteOrder::Big));
    SModel* tower = Model(scene, "tower");
    View->Camera.Occluder = 1;
    struct SCase
    {
        float Distance;
        // The marker stands in the table because the model's own depth is only known from
        // ClipDepth once the view is built.
        uint32_t Depth; // 0xFFFFFFFE: the model's own depth
        uint8_t Visible;
        bool FrameKept;
    };
    // The tower stands about 201 units away (x 20, z 200). At 150 it lies past the distance: it is
    // queued with depth 0 and its proxy shows the file's values, visible 1 and frame 0. At 1000 it
    // lies within: it keeps its own depth, the proxy turns invisible and takes the scene's frame
    // number. Keep this order, as the second case changes the proxy.
    for (const SCase& c : {SCase{150.0f, 0, 1, false}, SCase{1000.0f, 0xFFFFFFFE, 0, true}})
    {
        View->Camera.OccluderDistance = c.Distance;
        BuildViewDrawLists(*Root, *View, 0);
        EXPECT_EQ(Queued(tower), 1u) << c.Distance;
        EXPECT_EQ(AlphaDepth(tower), c.Depth == 0xFFFFFFFE ? ClipDepth(tower) : c.Depth) << c.Distance;
        EXPECT_EQ(scene->Proxies[0].Visible, c.Visible) << c.Distance;
        EXPECT_EQ(scene->Proxies[0].Frame, c.FrameKept ? scene->Frame : 0u) << c.Distance;
    }
    // Without occlusion tests the proxy is not consulted.
    View->Camera.Occluder = 0;
    // The distance goes back to 150, which deferred the tower above, so its own depth now can only
    // come from the switched-off occlusion test.
    View->Camera.OccluderDistance = 150.0f;
    BuildViewDrawLists(*Root, *View, 0);
    EXPECT_EQ(AlphaDepth(tower), ClipDepth(tower));
}

TEST_F(SceneFiles, BackgroundModelsStandJustInsideTheFarPlane)
{
    SScene* scene = Load(WriteSceneFile(SampleScene(), ModelByteOrder::Little));
    SModel* sky = Model(scene, "sky");
    ASSERT_NE(sky, nullptr);
    // The sky is in no cell list, so the world's array of special models is what leads to its
    // being drawn.
    EXPECT_NE(std::find(std::begin(World->SpecialModels), std::end(World->SpecialModels), sky),
              std::end(World->SpecialModels));
    View->Camera.FarPlane = 2000.0f;
    BuildViewDrawLists(*Root, *View, 0);
    const SModelNode* root = GetModelRoot(sky);
    // Checked first because the diagonal elements 0, 5 and 10 read below only mean a scale while
    // the node's transform is held as a matrix.
    ASSERT_TRUE(root->Flags & NODE_WORLD_MATRIX);
    // With the far plane at 2000 the sky is scaled to 1980 on each axis, which keeps it short of
    // the plane.
    EXPECT_FLOAT_EQ(root->Transform[0], 1980.0f);
    EXPECT_FLOAT_EQ(root->Transform[5], 1980.0f);
    EXPECT_FLOAT_EQ(root->Transform[10], 1980.0f);
    EXPECT_EQ(Queued(sky), 1u);
    // An unloaded scene's background is not drawn.
    scene->Loaded = 0;
    BuildViewDrawLists(*Root, *View, 0);
    EXPECT_EQ(Queued(sky), 0u);
    // The flag is put back before the scene is destroyed, so DestroyScene works on a scene in its
    // normal loaded state.
    scene->Loaded = 1;
    DestroyScene(scene);
    // Destroying the scene must also clear its entry here, or the next build would reach a freed
    // model.
    for (SModel* special : World->SpecialModels)
        EXPECT_EQ(special, nullptr);
}

TEST_F(SceneFiles, AVisibilityCellTakesOverFromTheCells)
{
    SScene* scene = Load(WriteSceneFile(SampleScene(), ModelByteOrder::Little));
    SModel* house = Model(scene, "house");
    SModel* tower = Model(scene, "tower");
    // Box 0 holds the camera and sees box 2 (the tower), not box 1 (the house).
    auto* map = new SPvsMap{new SPvsBox[3](), new uint16_t[1]{0}, -1000.0f, 3, 1, 4000.0f};
    // Fills one box as a slab along x, wide open in y and z up to 1000 either way, with at most
    // one model as its item. The x ranges only need to separate the boxes; they need not contain
    // the models' positions.
    auto box = [&](uint32_t i, float x0, float x1, SModel* model)
    {
        SPvsBox& b = map->Boxes[i];
        b.Min[0] = x0, b.Max[0] = x1;
        b.Min[1] = b.Min[2] = -1000.0f;
        b.Max[1] = b.Max[2] = 1000.0f;
        if (model)
            b.Items = new SPvsItem{nullptr, model};
    };
    box(0, -10.0f, 10.0f, nullptr);
    box(1, 10.0f, 500.0f, house);
    box(2, 500.0f, 900.0f, tower);
    // A run mark followed by 0. The row decodes, so the visibility cell still takes over and
    // nothing is filed, unlike the cut-off row further down.
    map->Boxes[0].Row = SPvsRow{new uint8_t[2]{PVS_RUN_MARK, 0}, 2, 1}; // an empty row first
    // From here on the map is reached through the world. The test deletes only the row data that
    // it replaces itself.
    World->VisibilityMaps[1] = map;

    BuildViewDrawLists(*Root, *View, 0);
    EXPECT_EQ(Queued(house) + Queued(tower), 0u) << "the cell sees nothing";
    EXPECT_EQ(View->LastVisibilityCell, &map->Boxes[0]);

    delete[] map->Boxes[0].Row.Data;
    // A plain row has one bit for each box: 0x04 sets bit 2, so box 2 with the tower is visible
    // and box 1 with the house is not.
    map->Boxes[0].Row = SPvsRow{new uint8_t[1]{0x04}, 1, 0};
    BuildViewDrawLists(*Root, *View, 0);
    EXPECT_EQ(Queued(house), 0u);
    EXPECT_EQ(Queued(tower), 1u);
    EXPECT_EQ(AlphaDepth(tower), ClipDepth(tower));

    // Outside every box the view keeps the cell it had.
    View->Camera.FarPlane = 5000.0f;
    View->Position[2] = -1500.0f;
    BuildViewDrawLists(*Root, *View, 0);
    // Elements 12 to 14 of the matrix are the camera's position. Its z of -1500 lies below each
    // box's minimum of -1000, so the lookup finds none and the remembered cell is used.
    EXPECT_EQ(FindPvsCell(map, &View->CameraToWorld.m[12]), nullptr);
    EXPECT_EQ(View->LastVisibilityCell, &map->Boxes[0]);
    EXPECT_EQ(Queued(house), 0u);
    EXPECT_EQ(Queued(tower), 1u);
    View->Position[2] = 0.0f;
    View->Camera.FarPlane = 1000.0f;

    // A row that cannot be decoded uses no cell: the scene's cells file again.
    delete[] map->Boxes[0].Row.Data;
    // The run mark is the last byte, with no count after it, so decoding fails. The house's count
    // of 2 below is the sign of the scene's cells, since the visibility cell files it once.
    map->Boxes[0].Row = SPvsRow{new uint8_t[1]{PVS_RUN_MARK}, 1, 1};
    BuildViewDrawLists(*Root, *View, 0);
    EXPECT_EQ(Queued(house), 2u);

    // Occluders nearer than the occluder distance are filed after the cell's
    // other objects: the last model filed sets the view's depth.
    delete[] map->Boxes[0].Row.Data;
    // 0x06 sets bits 1 and 2, so both models are visible. The house, 100 units away, is an
    // occluder within 150 and is held back until after the tower.
    map->Boxes[0].Row = SPvsRow{new uint8_t[1]{0x06}, 1, 0};
    house->Flags |= MODEL_OCCLUDER;
    View->Camera.Occluder = 1;
    View->Camera.OccluderDistance = 150.0f;
    BuildViewDrawLists(*Root, *View, 0);
    EXPECT_EQ(Queued(house), 1u);
    EXPECT_EQ(Queued(tower), 1u);
    EXPECT_EQ(View->CurrentDepth, ClipDepth(house));
    zvtest::allocs::Start();
    BuildViewDrawLists(*Root, *View, 0);
    EXPECT_EQ(zvtest::allocs::Stop().Allocations, 0u);
    // Without occlusion tests the boxes are filed in index order, so the tower in box 2 is last
    // again and sets the depth.
    View->Camera.Occluder = 0;
    BuildViewDrawLists(*Root, *View, 0);
    EXPECT_EQ(View->CurrentDepth, ClipDepth(tower));

    // Without the root's visibility bit the cells are used as well.
    delete[] map->Boxes[0].Row.Data;
    // This row would hide the house, so finding it twice proves that the map was not consulted.
    map->Boxes[0].Row = SPvsRow{new uint8_t[1]{0x04}, 1, 0};
    Root->Mode &= ~ROOT_MODE_USE_VISIBILITY;
    BuildViewDrawLists(*Root, *View, 0);
    EXPECT_EQ(Queued(house), 2u);
    Root->Mode |= ROOT_MODE_USE_VISIBILITY;
}

TEST_F(SceneFiles, BrokenFilesGiveTheirBoxes)
{
    using zvtools::PatchModelWord;
    using zvtools::SSceneFileFaults;
    using zvtools::SSceneFileLayout;
    // One fault and the box it must give. Fault changes the definition or the writer's output
    // before the file is written, Patch changes the finished bytes at offsets from the layout;
    // either may be null.
    struct SCase
    {
        const char* Label;
        std::function<void(SSceneFileFaults&, SSceneFileDef&)> Fault;
        std::function<void(std::vector<uint8_t>&, const SSceneFileLayout&)> Patch;
        std::string Box = INVALID;
    };
    // Copies the bytes of a float into a word, since reading it through a cast pointer would break
    // the aliasing rules.
    auto bits = [](float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return v;
    };
    // Several values sit just past a limit: 18 bytes end inside the fifth word, which needs 20; a
    // row starting at cell 3 with 2 cells reaches 5 of 4; column 16 follows the last column, 15; a
    // list start of 8 equals the number of item words; and model index 4 follows the last of four
    // models.
    const std::vector<SCase> cases = {
        {"model kind", [](auto& f, auto&) { f.Kind = zvtools::ModelTag("MDL_"); }, nullptr},
        {"version 388", [](auto& f, auto&) { f.Version = 388; }, nullptr,
         std::string(SCENE_FILE_VERSION_BOX) + " " + PATH + "\n"},
        {"no map", [](auto& f, auto&) { f.OmitMap = true; }, nullptr,
         std::string(SCENE_FILE_NO_MAP) + " " + PATH + "\n"},
        {"no fifth word", nullptr, [](auto& f, auto&) { f.resize(18); }},
        {"proxy count past the file", [](auto& f, auto&) { f.ProxyCount = 0x7FFFFFFF; }, nullptr},
        {"proxy index past the proxies", [](auto&, auto& d) { d.Proxies->clear(); }, nullptr},
        {"a proxied model and no proxies", [](auto&, auto& d) { d.Proxies.reset(); }, nullptr},
        {"arrays bigger than their bytes", [](auto& f, auto&) { f.ArrayBytes = 4; }, nullptr},
        {"arrays past the file", [](auto& f, auto&) { f.ArrayBytes = 0x7FFFFFF0; }, nullptr},
        {"list without its end", [](auto& f, auto&) { f.ListWithoutEnd = true; }, nullptr},
        {"cell size 0", nullptr, [](auto& f, auto& l) { PatchModelWord(f, l.MapHeader + 32, 0); }},
        {"cell size NaN", nullptr, [](auto& f, auto& l) { PatchModelWord(f, l.MapHeader + 32, 0x7FC00000); }},
        {"origin infinite", nullptr,
         [&](auto& f, auto& l) { PatchModelWord(f, l.MapHeader, bits(INFINITY)); }},
        {"row past the cells", nullptr,
         [](auto& f, auto& l) { PatchModelWord(f, l.RowTable + 4 * CellOf(200.0f), 3u << 20 | 2u << 10); }},
        {"column past the grid", nullptr, [](auto& f, auto& l) { PatchModelWord(f, l.CellTable, GRID); }},
        {"list past the items", nullptr, [](auto& f, auto& l) { PatchModelWord(f, l.CellTable, 8u << 10); }},
        {"model index past the models", nullptr, [](auto& f, auto& l) { PatchModelWord(f, l.ItemLists, 4); }},
        {"model index far past", nullptr,
         [](auto& f, auto& l) { PatchModelWord(f, l.ItemLists, 0x7FFFFFFF); }},
    };
    for (const SCase& c : cases)
        for (ModelByteOrder order : {ModelByteOrder::Little, ModelByteOrder::Big})
        {
            SSceneFileFaults faults;
            // A fresh definition and fresh faults for each pass keep one case's changes out of the
            // next.
            SSceneFileDef def = SampleScene();
            if (c.Fault)
                c.Fault(faults, def);
            SSceneFileLayout layout;
            std::vector<uint8_t> file = WriteSceneFile(def, order, faults, &layout);
            ASSERT_FALSE(file.empty()) << c.Label;
            if (c.Patch)
                c.Patch(file, layout);
            EXPECT_EQ(Box(file), c.Box) << c.Label << (order == ModelByteOrder::Big ? " BEND" : " LEND");
            // Load leaves its scene in the world's list when it throws. Destroying the head until
            // the list is empty relies on DestroyScene unlinking it.
            while (World->SceneList)
                DestroyScene(World->SceneList);
        }
    // A file without an endian tag is no scene file: nothing is read.
    zvtools::SSceneFileFaults none;
    // This file gives no box at all: the load returns normally, but the scene stays unloaded and
    // its library empty.
    none.NoEndianTag = true;
    SScene* scene = Load(WriteSceneFile(SampleScene(), ModelByteOrder::Little, none));
    EXPECT_FALSE(scene->Loaded);
    EXPECT_EQ(scene->Library->Pool.GetCount(), 0u);
}

TEST_F(SceneFiles, MutantsLoadOrGiveABox)
{
    // One pair of buffers serves every mutant: a scene makes its own only
    // when it has none.
    CBufferManager* vb = CreateBufferManager(Root->Renderer, SCENE_VERTEX_BUFFER_BYTES);
    CBufferManager* ib = CreateBufferManager(Root->Renderer, SCENE_INDEX_BUFFER_BYTES);
    zvtest::SMutationPlan plan;
    plan.RandomCount = 200;
    plan.SampledTruncations = 60;
    for (ModelByteOrder order : {ModelByteOrder::Little, ModelByteOrder::Big})
    {
        size_t boxes = 0, loads = 0;
        zvtest::ForEachMutant(WriteSceneFile(SampleScene(), order), plan,
                              [&](const zvtest::SMutant& m)
                              {
                                  try
                                  {
                                      // Building the draw lists as well makes sure that a mutant
                                      // accepted by the reader is also usable by the code that
                                      // walks its tables.
                                      Load(m.Bytes, vb, ib);
                                      BuildViewDrawLists(*Root, *View, 0);
                                      ++loads;
                                  }
                                  catch (const zvtest::FatalErrorThrown& e)
                                  {
                                      EXPECT_EQ(e.Caption, "ERROR") << m.Label;
                                      ++boxes;
                                  }
                                  SScene* scene = World->SceneList;
                                  // The buffers belong to this test. The scene must let go of them
                                  // before it is destroyed, or the next mutant would be given
                                  // buffers that are gone.
                                  scene->VertexBuffer = scene->IndexBuffer = nullptr;
                                  DestroyScene(scene);
                                  // Frees the ranges the mutant took, so the shared buffers start
                                  // empty for each mutant and do not fill up over the run.
                                  vb->Free(0, CBufferManager::WHOLE_BUFFER);
                                  ib->Free(0, CBufferManager::WHOLE_BUFFER);
                              });
        // Both outcomes must occur, otherwise the mutations would be testing only the reader's
        // refusals or only its successes.
        EXPECT_GT(boxes, 0u);
        EXPECT_GT(loads, 0u);
    }
    DestroyBufferManager(Root->Renderer, vb);
    DestroyBufferManager(Root->Renderer, ib);
}

TEST_F(SceneFiles, ADestroyedSceneGivesNothingBackToTheWorldsBuffers)
{
    // A model file first, so that the world's model buffers hold ranges.
    const std::vector<uint8_t> models =
        zvtools::WriteModelFile(modeltest::SampleFile(), ModelByteOrder::Little);
    const int32_t slot = AllocModelLibrary(World);
    SPendingLoad* p = modeltest::StartModelLoad(World, World->Libraries[slot], "Graphics\\Objects\\M.mdl",
                                                "Graphics\\Objects\\", models, {});
    ProcessModelFile(p, World, nullptr, 0);
    FreePendingLoad(p, World);
    ASSERT_TRUE(World->ModelVertexBuffer && World->ModelIndexBuffer);
    const uint32_t vertices = World->ModelVertexBuffer->Used, indices = World->ModelIndexBuffer->Used;
    // With nothing in use, the comparison after DestroyScene could not show a range being wrongly
    // given back.
    ASSERT_GT(vertices, 0u);

    SScene* scene = Load(WriteSceneFile(SampleScene(), ModelByteOrder::Little));
    // The scene really took ranges, and from its own buffer, so its destruction has something to
    // release.
    ASSERT_GT(scene->VertexBuffer->Used, 0u);
    DestroyScene(scene);
    EXPECT_EQ(World->ModelVertexBuffer->Used, vertices);
    EXPECT_EQ(World->ModelIndexBuffer->Used, indices);
    // The three models of the file loaded first must survive as well, not just their buffer
    // ranges.
    EXPECT_EQ(World->Libraries[slot]->Pool.GetCount(), 3u);
}

TEST_F(SceneFiles, CompletedReadsOfKindTwoReachTheReader)
{
    // The other tests call ProcessSceneFile themselves. Here the finished read goes through
    // CompleteRead, which has to pick the reader by the entry's kind; data and request are passed
    // to it instead of being set on the entry.
    std::vector<uint8_t> bytes = WriteSceneFile(SampleScene(), ModelByteOrder::Big);
    SScene* scene = CreateScene(World);
    SPendingLoad* p = AllocPendingLoad(World);
    p->Kind = PENDING_SCENE;
    p->Scene = scene;
    p->Flags = 3;
    std::snprintf(p->Path, sizeof p->Path, "%s", PATH.c_str());
    SModelLoadRequest request;
    request.Hold = 1;
    EXPECT_TRUE(modeltest::CompleteRead(World, p, &request, bytes));
    EXPECT_EQ(request.Result, scene);
    EXPECT_EQ(request.Instance, nullptr) << "held";
    EXPECT_TRUE(scene->Loaded);
    // The completion has released the entry by itself, so the test must not call FreePendingLoad.
    EXPECT_EQ(p->Kind, PENDING_FREE);
}
