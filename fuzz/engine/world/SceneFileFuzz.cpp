// The scene-file reader: header, the model body, proxies and the cell map,
// read into a scene of a world on the null device, then its cells filed for
// a view. A box is a refusal; everything else must load and file.
#include "engine/render/BufferManager.h"
#include "engine/render/RenderPC.h"
#include "engine/render/RenderView.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/SceneFile.h"
#include "engine/world/World.h"
#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/FuzzWorld.h"
#include "support/TestSupport.h"
#include "tools/SampleModels.h"
#include "tools/SceneFileWriter.h"

#include <cstdio>
#include <memory>

using namespace VELMOR;

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    using namespace zvtools;
    // The first sample library's models in a 4 x 4 grid, one model a cell,
    // the first stood in for by a proxy.
    SSceneFileDef scene;
    scene.Body = SampleModelLibraries().front().File;
    const auto models = uint32_t(scene.Body.Models.size());
    scene.Body.Models[0].Flags |= 0x1000000;
    scene.Proxies = std::vector<SSceneProxyDef>{{1, 0, scene.Body.Models[0].Nodes[0].Name}, {0, 3, "none"}};
    scene.Map.OriginX = scene.Map.OriginZ = -128.0f;
    scene.Map.Columns = 4;
    for (uint32_t r = 0; r < 4; ++r)
    {
        SSceneRowDef row{r, {}};
        for (uint32_t c = 0; c < 4; ++c)
            row.Cells.push_back({c, (r + c) & 3, {(r * 4 + c) % models}});
        scene.Map.Rows.push_back(row);
    }
    seeds.Add("grid-lend.scn", WriteSceneFile(scene, ModelByteOrder::Little));
    seeds.Add("grid-bend.scn", WriteSceneFile(scene, ModelByteOrder::Big));
    scene.Proxies.reset();
    scene.Body.Models[0].Flags &= ~0x1000000u;
    scene.Map.Rows.resize(1);
    seeds.Add("row-bend.scn", WriteSceneFile(scene, ModelByteOrder::Big));
}

namespace
{
// One view, and one pair of scene buffers for every run: a scene makes its
// own only when it has none.
struct SSceneFuzz : zvfuzz::CFuzzWorld
{
    CRenderView* View = Render->CreateView(nullptr, 0);
    CBufferManager* Vertices = CreateBufferManager(Render.get(), SCENE_VERTEX_BUFFER_BYTES);
    CBufferManager* Indices = CreateBufferManager(Render.get(), SCENE_INDEX_BUFFER_BYTES);
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zvfuzz::Run run;
    static auto* fuzz = new SSceneFuzz;
    CWorld* world = fuzz->Fresh();
    fuzz->View->World = world;
    SScene* scene = CreateScene(world);
    scene->VertexBuffer = fuzz->Vertices;
    scene->IndexBuffer = fuzz->Indices;
    // The bytes in a block of their own size, so a read past them is caught.
    std::vector<uint8_t> bytes(data, data + size);
    SPendingLoad* p = AllocPendingLoad(world);
    p->Kind = PENDING_SCENE;
    p->Scene = scene;
    p->Data = bytes.data();
    p->DataBytes = uint32_t(bytes.size());
    p->Flags = 3;
    std::snprintf(p->Path, sizeof p->Path, "Graphics\\Scenes\\S.scn");
    std::snprintf(p->ModelFolder, sizeof p->ModelFolder, "Graphics\\Scenes\\");
    try
    {
        if (ProcessSceneFile(nullptr, scene, p))
        {
            UpdateViewCamera(*fuzz->View);
            ++scene->Frame;
            SubmitSceneCells(*fuzz->View, *scene, 0);
        }
    }
    catch (const zvtest::FatalErrorThrown&)
    {
    }
    FreePendingLoad(p, world);
    scene->VertexBuffer = scene->IndexBuffer = nullptr;
    DestroyScene(scene);
    fuzz->Vertices->Free(0, CBufferManager::WHOLE_BUFFER);
    fuzz->Indices->Free(0, CBufferManager::WHOLE_BUFFER);
    return 0;
}
