/*
 * Turns a camera pose and lens settings into the matrices, world-space box, far corners and clip
 * planes that culling and drawing read, and adds helpers for debug lines, fades and single
 * renders. Vectors are rows: translation sits in m[12] to m[14], and a product applies its left
 * factor first. UpdateViewCamera must run after a pose or lens change and before ProjectToScreen
 * or other users of the derived values. A render passes through the connected seams object, whose
 * draw-list build refreshes the camera before the view is drawn.
 */
#include "engine/render/RenderView.h"

#include "engine/kernel/Matrix.h"
#include "engine/render/Render.h"
#include "engine/render/RenderSeams.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace VELMOR
{
namespace
{
// Atomic so one thread can swap the connection while another reads it. This covers the pointer
// alone, not the lifetime of the object behind it.
std::atomic<IRenderViewSeams*> g_ViewSeams{nullptr};

constexpr float FRUSTUM_FAR = 1000000.0f;
constexpr float GROW_MARGIN = 0.000001f;

// a x b: a applied first.
SMatrix44 Mul(const SMatrix44& a, const SMatrix44& b)
{
    // MultiplyMatrix4 takes the later transform first, hence the swapped arguments. The local
    // result lets callers assign the product to one of its own factors.
    SMatrix44 out;
    MultiplyMatrix4(out, b, a);
    return out;
}

SMatrix44 Transposed(const SMatrix44& m)
{
    SMatrix44 out;
    TransposeMatrix4To(m, out);
    return out;
}

// Unit length, or the fallback when the vector has none.
SVec3 NormalisedOr(SVec3 v, SVec3 fallback)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Written as a negated comparison so that a NaN length also takes the fallback; the second
    // test catches overflow to infinity.
    if (!(length > 1e-12f) || !std::isfinite(length))
        return fallback;
    return {v.x / length, v.y / length, v.z / length};
}

void LookAt(CRenderView& v)
{
    const float* p = v.Position;
    // Looking at its own position, the camera looks along +z; straight up or
    // down, its right is +x: the frame stays defined.
    const SVec3 f = NormalisedOr({v.Target[0] - p[0], v.Target[1] - p[1], v.Target[2] - p[2]}, {0, 0, 1});
    // This is world up (0, 1, 0) cross f, so the camera stays level before roll. Looking straight
    // up, f = (0, 1, 0) leaves no length, r becomes (1, 0, 0) and u becomes (0, 0, -1).
    const SVec3 r = NormalisedOr({f.z, 0.0f, -f.x}, {1, 0, 0});
    const SVec3 u =
        NormalisedOr({f.y * r.z - f.z * r.y, f.z * r.x - f.x * r.z, f.x * r.y - f.y * r.x}, {0, 1, 0});
    SMatrix44 b = MatrixIdentity();
    const SVec3 columns[3] = {r, u, f};
    for (int c = 0; c < 3; ++c)
    {
        // The axes go into columns, so multiplying a row vector by b takes its dot product with
        // right, up and forward, which is the world-to-camera rotation.
        b.m[0 + c] = columns[c].x;
        b.m[4 + c] = columns[c].y;
        b.m[8 + c] = columns[c].z;
    }
    const float roll = v.Angles[2];
    v.ViewRotation = Mul(b, MatrixRotationZ(-roll));
    v.View = Mul(MatrixTranslation(-p[0], -p[1], -p[2]), v.ViewRotation);
    // Built as the exact reverse of View: undo the roll, undo the basis by transposing it, then
    // move out to the position. A change to either product needs the matching change here.
    v.CameraToWorld = Mul(Mul(MatrixRotationZ(roll), Transposed(b)), MatrixTranslation(p[0], p[1], p[2]));
}

void FromAngles(CRenderView& v)
{
    const float* p = v.Position;
    // Roll is applied first, then pitch, then yaw, going from camera to world. The result is a
    // pure rotation, so its transpose serves as the inverse below.
    const SMatrix44 r =
        Mul(Mul(MatrixRotationZ(v.Angles[2]), MatrixRotationX(v.Angles[0])), MatrixRotationY(v.Angles[1]));
    v.CameraToWorld = r;
    v.CameraToWorld.m[12] = p[0];
    v.CameraToWorld.m[13] = p[1];
    v.CameraToWorld.m[14] = p[2];
    v.ViewRotation = Transposed(r);
    v.View = Mul(MatrixTranslation(-p[0], -p[1], -p[2]), v.ViewRotation);
}

// Both sides are tested independently because the first point after ResetFrustumBox has to set the
// minimum and the maximum. The box starts inside out, so points must lie within FRUSTUM_FAR of the
// origin.
void Grow(CRenderView& v, const float* point)
{
    for (int i = 0; i < 3; ++i)
    {
        if (point[i] <= v.FrustumMin[i])
            v.FrustumMin[i] = point[i] - GROW_MARGIN;
        if (point[i] >= v.FrustumMax[i])
            v.FrustumMax[i] = point[i] + GROW_MARGIN;
    }
}

void ResetFrustumBox(CRenderView& v)
{
    for (int i = 0; i < 3; ++i)
    {
        v.FrustumMin[i] = FRUSTUM_FAR;
        v.FrustumMax[i] = -FRUSTUM_FAR;
    }
}
} // namespace

void InitViewCamera(SViewCamera& c)
{
    // Zeroing leaves Aspect at 0, which makes UpdateViewCamera derive it from the viewport: 640 /
    // 480 gives about 1.333.
    std::memset(&c, 0, sizeof c);
    c.OccluderDistance = 100.0f;
    c.AxisLength = 1.0f;
    c.LodDistance = 50.0f;
    c.ViewportWidth = 640.0f;
    c.ViewportHeight = 480.0f;
    c.NearPlane = 0.1f;
    c.FarPlane = 1000.0f;
    c.TargetWidth = 640;
    c.TargetHeight = 480;
    c.Value0 = 1000.0f;
    c.Value1 = 1000.0f;
    c.Flags = 0x10000;
    c.FogStart = 600.0f;
    c.FogEnd = 2000.0f;
    c.FogAtEnd = 0.6f;
    c.FogColor = 0xE0E0E0;
    c.TargetIndex = -1;
}

CRenderView::CRenderView()
    : Position{}, Target{}, Angles{}, CameraMode(CAMERA_MODE_ANGLES), FieldOfView(1.0472f),
      ExternalMatrix(nullptr)
{
    InitViewCamera(Camera);
    ResetFrustumBox(*this);
    FrustumMin[3] = FrustumMax[3] = 0.0f;
    // Each entry is the position of its index's highest set bit, with 0 mapped to 0: 5 gives 2, 8
    // to 15 give 3, and 16 to 31 give 4.
    static constexpr uint32_t LEVELS[8] = {0, 0, 1, 1, 2, 2, 2, 2};
    for (uint32_t i = 0; i < 32; ++i)
        LevelTable[i] = i < 8 ? LEVELS[i] : (i < 16 ? 3 : 4);
    const SMatrix44 identity = MatrixIdentity();
    ViewRotation = CameraToWorld = OppositeView = Projection = InverseProjection = ViewProjection =
        ViewProjectionTransposed = identity;
    View = SpareMatrix = identity;
    std::memset(FarCorners, 0, sizeof FarCorners);
    std::memset(Planes, 0, sizeof Planes);
    static constexpr float CORNERS[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i)
    {
        ScreenCorners[i][0] = CORNERS[i][0];
        ScreenCorners[i][1] = CORNERS[i][1];
        ScreenCorners[i][2] = ScreenCorners[i][3] = 0.0f;
    }
}

void UpdateViewCamera(CRenderView& v)
{
    SViewCamera& c = v.Camera;
    for (int i = 0; i < 4; ++i)
    {
        // The difference must be taken before the old position is overwritten. Moving from x = 2
        // to x = 5 gives -3; the first update measures from the origin.
        v.PositionChange[i] = v.PreviousPosition[i] - v.Position[i];
        v.PreviousPosition[i] = v.Position[i];
    }
    // Forgetting both forces fresh uploads, since a matrix at the same address may hold new values
    // by now.
    v.LastWorldMatrix = nullptr;
    v.LastMaterial = -1;
    if (!(c.Aspect > 0.0f))
    {
        // A viewport without height keeps a usable aspect.
        const float aspect = c.ViewportWidth / c.ViewportHeight;
        // The result is stored, so a caller that later resizes the viewport must set Aspect back
        // to 0 to have it derived again.
        c.Aspect = std::isfinite(aspect) && aspect > 0.0f ? aspect : 1.0f;
    }
    if (IRenderWorldSeams* seams = GetRenderWorldSeams())
        seams->UpdateScreenSize();

    switch (v.CameraMode)
    {
    case CAMERA_MODE_LOOK_AT:
        LookAt(v);
        break;
    case CAMERA_MODE_ANGLES:
        FromAngles(v);
        break;
    case CAMERA_MODE_EXTERNAL:
        // Without a matrix, the last View and CameraToWorld stay in force. Position is not derived
        // from the matrix, yet it still feeds the frustum box below, so the caller keeps the two
        // in step.
        if (v.ExternalMatrix)
        {
            v.View = *v.ExternalMatrix;
            InvertMatrix4(v.CameraToWorld, v.View);
        }
        break;
    default:
        break;
    }

    {
        SMatrix44 o = Mul(Mul(MatrixRotationZ(-v.Angles[2]), MatrixRotationX(-v.Angles[0])),
                          MatrixRotationY(-v.Angles[1]));
        for (int r = 0; r < 4; ++r)
            o.m[4 * r + 2] = -o.m[4 * r + 2];
        // Written after the sign loop, which also covers the last row and would otherwise flip z.
        // The final transpose moves this translation to m[3], m[7] and m[11].
        o.m[12] = -v.Position[0];
        o.m[13] = -v.Position[1];
        o.m[14] = v.Position[2];
        v.OppositeView = Transposed(o);
    }

    // The field of view must lie between 0 and pi, and the near and far planes must differ, or the
    // divisions below break down. At 1.0472 radians t is about 0.577, so CotHalfFov is about
    // 1.732.
    const float t = std::tan(v.FieldOfView * 0.5f);
    const float aspect = c.Aspect;
    const float n = c.NearPlane, f = c.FarPlane;
    v.SizeScale = std::fmax(1.0f, aspect / t);
    v.CotHalfFov = 1.0f / t;
    SMatrix44& p = v.Projection;
    p = SMatrix44{};
    p.m[0] = 1.0f / (t * aspect);
    p.m[5] = 1.0f / t;
    // Depth runs from 0 at the near plane to 1 at the far plane after division by W, which m[11]
    // sets to the view-space z. At z = f, both z and W come out as f.
    p.m[10] = f / (f - n);
    p.m[14] = -n * f / (f - n);
    p.m[11] = 1.0f;
    v.ViewProjection = Mul(v.View, p);

    // Not a full inverse: it turns a screen point (x, y, any depth, 1) into the view-space
    // direction (x * t * aspect, y * t, 1, 0). With the default lens, corner (1, 1) gives about
    // (0.770, 0.577, 1).
    v.InverseProjection = MatrixIdentity();
    v.InverseProjection.m[0] = 1.0f / p.m[0];
    v.InverseProjection.m[5] = 1.0f / p.m[5];
    v.InverseProjection.m[10] = 0.0f;
    v.InverseProjection.m[15] = 0.0f;
    v.InverseProjection.m[14] = 1.0f;

    ResetFrustumBox(v);
    // The eye and the four far corners span the whole view pyramid, so the near corners need no
    // separate growth.
    Grow(v, v.Position);
    const float y = f * t;
    const float x = aspect * y;
    // Same corner order as ScreenCorners, so one index names the same corner in both arrays.
    const SVec3 corners[4] = {{-x, -y, f}, {x, -y, f}, {x, y, f}, {-x, y, f}};
    for (int i = 0; i < 4; ++i)
    {
        SVec4 w;
        TransformPointVec3(w, v.CameraToWorld, corners[i]);
        v.FarCorners[i][0] = w.x;
        v.FarCorners[i][1] = w.y;
        v.FarCorners[i][2] = w.z;
        v.FarCorners[i][3] = w.w;
        Grow(v, v.FarCorners[i]);
    }

    v.ViewProjectionTransposed = Transposed(v.ViewProjection);

    // Columns of the view-projection are the rows of its transpose.
    const float* m = v.ViewProjectionTransposed.m;
    const auto column = [m](int j, int k) { return m[4 * j + k]; };
    // A point is inside when every plane gives a value of at least 0. Left comes from x >= -W,
    // hence W + x; near uses z alone because depth starts at 0, not -W.
    static constexpr int PLANES[6][3] = {// (column a, sign, column b): a + sign * b; b < 0: a alone
                                         {3, 1, 0}, {3, -1, 0}, {3, -1, 1},
                                         {3, 1, 1}, {2, 0, -1}, {3, -1, 2}};
    for (int i = 0; i < 6; ++i)
    {
        float plane[4];
        for (int k = 0; k < 4; ++k)
        {
            const float a = column(PLANES[i][0], k);
            plane[k] = PLANES[i][2] < 0 ? a : a + float(PLANES[i][1]) * column(PLANES[i][2], k);
        }
        // Dividing all four terms by the normal's length makes the plane result a true distance.
        // An unrotated camera at the origin with near plane 0.1 gets (0, 0, 1, -0.1), so z = 5
        // lies 4.9 inside.
        float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        if (!(length > 0.0f))
            length = 1.0f;
        for (int k = 0; k < 4; ++k)
            v.Planes[i][k] = plane[k] / length;
    }
}

bool ProjectToScreen(const CRenderView& view, float x, float y, float z, float& screenX, float& screenY)
{
    SVec4 p;
    TransformPointVec3(p, view.ViewProjection, {x, y, z});
    if (p.w == 0.0f)
        return false;
    const float width = view.Camera.ViewportWidth;
    const float height = view.Camera.ViewportHeight;
    // Y is flipped because screen rows run downwards. In a 640 by 480 viewport, (0.5, 0.5) after
    // division lands on (480, 120), relative to the viewport's own corner, as ViewportX and
    // ViewportY are not added.
    screenX = (p.x / p.w) * width * 0.5f + width * 0.5f;
    screenY = height * 0.5f - (p.y / p.w) * height * 0.5f;
    return p.w > 0.0f;
}

void AddDebugLine(CRenderView& view, const float from[3], const float to[3], uint32_t colour, float width)
{
    CRender* render = view.Renderer;
    if (!render)
        return;
    SDebugLineQueue& q = render->DebugLineQueue;
    if (!q.Vertices || !q.Views || !q.Values || !q.DepthStates || q.Count >= SDebugLineQueue::CAPACITY)
        return;
    const uint32_t i = q.Count++;
    q.Vertices[2 * i] = {from[0], from[1], from[2], colour};
    q.Vertices[2 * i + 1] = {to[0], to[1], to[2], colour};
    // The queue keeps the view's address, so the view must outlive the queued line.
    q.Views[i] = &view;
    q.Values[i] = width;
    q.DepthStates[i] = 0;
}

void DrawNodeAxes(const SMatrix44& matrix, CRenderView& view)
{
    const float length = view.Camera.AxisLength;
    const float* p = &matrix.m[12];
    static constexpr uint32_t COLOURS[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    for (int axis = 0; axis < 3; ++axis)
    {
        const float* row = &matrix.m[4 * axis];
        // Rows are used unnormalised, so any scale in the matrix shows in the drawn length.
        const float to[3] = {p[0] + length * row[0], p[1] + length * row[1], p[2] + length * row[2]};
        AddDebugLine(view, p, to, COLOURS[axis], 0.0f);
    }
    if (!view.Renderer)
        return;
    const float* light = view.Renderer->SceneLight.Direction;
    // Subtracting the direction makes the line point towards where the light comes from.
    const float to[3] = {p[0] - length * light[0], p[1] - length * light[1], p[2] - length * light[2]};
    AddDebugLine(view, p, to, 0xFF8040, 0.0f);
    const float radii[3] = {length / 10.0f, length / 10.0f, length / 10.0f};
    view.Renderer->DrawSphere(&view, p, radii, 0xFFFF00, false, nullptr, nullptr);
}

// An amount of 0 or less turns the fade off; the value is stored without clamping.
void SetViewFade(CRenderView& view, float amount)
{
    view.Camera.FadeAmount = amount;
    view.Camera.FadeTime = 0;
    view.Camera.FadeActive = amount > 0.0f ? 1 : 0;
}

// The derived matrices and planes of the destination stay as they were until UpdateViewCamera runs
// on it. Both views then share the caller's external matrix by pointer.
void CopyViewHeader(CRenderView& destination, const CRenderView& source)
{
    std::memcpy(destination.Position, source.Position, sizeof destination.Position);
    std::memcpy(destination.Target, source.Target, sizeof destination.Target);
    std::memcpy(destination.Angles, source.Angles, sizeof destination.Angles);
    destination.CameraMode = source.CameraMode;
    destination.FieldOfView = source.FieldOfView;
    destination.ExternalMatrix = source.ExternalMatrix;
}

void RenderViewNow(CRenderView& view)
{
    view.Camera.TargetIndex = 0;
    view.Camera.DrawWhenFaded = 1;
    // Loaded once, so the null check and the later calls use the same connection.
    IRenderViewSeams* seams = GetRenderViewSeams();
    if (seams)
        seams->TrimGridCellCache(0x1000000);
    CRender* render = view.Renderer;
    if (render)
        render->ClearBackBuffer(0, true, true);
    if (seams && view.World)
    {
        seams->BuildViewDrawLists(view, 0);
        seams->RenderView(view);
    }
    if (render)
    {
        // Swap preparation can still flush debug lines, so it has to come before the scene ends.
        render->PrepareForSwap();
        render->EndScene();
    }
}

CInterfaceManager* GetRootInterfaceManager()
{
    IRenderWorldSeams* seams = GetRenderWorldSeams();
    return seams ? seams->GetInterfaceManager() : nullptr;
}

void SetRenderViewSeams(IRenderViewSeams* seams)
{
    g_ViewSeams = seams;
}

IRenderViewSeams* GetRenderViewSeams()
{
    return g_ViewSeams;
}

} // namespace VELMOR
