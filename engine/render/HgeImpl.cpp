/*
 * Runs the 2D layer's services around one shared, reference-counted object: settings, logging,
 * resource loading, a settings file, random numbers, textures and render targets. System_Initiate
 * hands in the device; until then, and again after System_Shutdown, Device is null and texture
 * calls fail quietly or post an error. A texture load goes from Texture_Load through
 * Resource_Load, which tries the attached zip packs before loose files, to
 * CreateTextureFromMemory, which decodes the picture and writes its levels to the device.
 * TextureLock guards the pack and texture lists because loader threads use them too, and it is
 * dropped before slow file or device work. Paths are built in a per-thread buffer, so callers copy
 * a result they want to keep.
 */
#include "engine/render/HgeImpl.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <minizip/unzip.h>

#include "engine/render/PictureDecoder.h"
#include "platform/os/Clock.h"
#include "platform/os/Ini.h"
#include "platform/os/Path.h"
#include "platform/os/Shell.h"

namespace
{

// Longest path in characters; buffers are declared one larger for the terminator, and CopyText
// cuts what doesn't fit.
constexpr size_t MAX_PATH_CHARS = 259;
constexpr uint32_t DEVICE_LOST_POLL_MS = 2;

// Guards both s_Instance and s_References, so the count reaching zero and the pointer being
// cleared look like one step to other threads.
std::mutex s_InstanceLock;
HGE_Impl* s_Instance = nullptr;
int32_t s_References = 0;

// Held for a whole log line, and also while System_SetStateString changes LogPath, so no line goes
// to a half-written path.
std::mutex s_LogLock;
// One sequence shared by Random_Int and Random_Float: a call to either moves the other on.
uint32_t s_RandomSeed = 0;

// Each thread gets its own: loader threads build paths while the main thread does.
thread_local char t_Path[MAX_PATH_CHARS + 1];

// Null becomes an empty string, and text that is too long is cut but still terminated. Passing the
// text through "%s" keeps percent signs in it from being read as a format.
void CopyText(char* to, size_t capacity, const char* from)
{
    std::snprintf(to, capacity, "%s", from ? from : "");
}

// The form in which pack paths and entry names are compared: "data/a.png" becomes "DATA\A.PNG", so
// case and slash direction don't matter.
std::string UpperPath(const char* text)
{
    std::string s(text ? text : "");
    for (char& c : s)
    {
        // toupper is defined for unsigned char values; without the cast a character above 127
        // could arrive as a negative number.
        c = char(std::toupper(static_cast<unsigned char>(c)));
        if (c == '/')
            c = '\\';
    }
    return s;
}

bool IsAbsoluteName(const char* name)
{
    // The name[0] test before name[1] keeps an empty name from being read past its terminator. The
    // name must not be null.
    return name[0] == '\\' || name[0] == '/' || (name[0] && name[1] == ':');
}

// Smallest power of two not below v: 300 gives 512, 256 stays 256, and 0 gives 1.
uint32_t NextPowerOfTwo(uint32_t v)
{
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// The picture top-left in a larger texture; the rest repeats the last column
// and row, so bilinear filtering at the picture's edges sees no foreign colour.
void PlaceInLevel(const std::vector<uint32_t>& pixels, uint32_t w, uint32_t h, std::vector<uint32_t>& level,
                  uint32_t tw, uint32_t th)
{
    level.resize(size_t(tw) * th);
    for (uint32_t y = 0; y < th; ++y)
    {
        // Rows past the picture are clamped to its last one. A 3 x 3 picture in a 4 x 4 level gets
        // row 2 again as row 3, and column 2 again as column 3. The picture must have at least one
        // row and column, or h - 1 and w - 1 wrap.
        const uint32_t* src = pixels.data() + size_t(std::min(y, h - 1)) * w;
        uint32_t* dst = level.data() + size_t(y) * tw;
        std::copy(src, src + w, dst);
        std::fill(dst + w, dst + tw, src[w - 1]);
    }
}

// Each texel the rounded mean of the 2 x 2 above it, channel by channel.
void HalveLevel(const std::vector<uint32_t>& src, uint32_t w, uint32_t h, std::vector<uint32_t>& dst)
{
    // A side of 1 stays 1, so a 4 x 1 level becomes 2 x 1 and not 2 x 0.
    const uint32_t nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
    dst.resize(size_t(nw) * nh);
    for (uint32_t y = 0; y < nh; ++y)
        for (uint32_t x = 0; x < nw; ++x)
        {
            // When a side is 1 both samples clamp to the same texel, which then counts twice, and
            // the divisor of four stays right.
            const uint32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
            const uint32_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
            const uint32_t p[4] = {src[size_t(y0) * w + x0], src[size_t(y0) * w + x1],
                                   src[size_t(y1) * w + x0], src[size_t(y1) * w + x1]};
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8)
            {
                // Starting at 2 rounds the division by 4 to nearest: 1, 2, 2, 2 sum to 7, and 9 /
                // 4 gives 2 where 7 / 4 would give 1.
                uint32_t sum = 2;
                for (uint32_t v : p)
                    sum += v >> shift & 0xFF;
                out |= (sum / 4) << shift;
            }
            dst[size_t(y) * nw + x] = out;
        }
}

// Returns false with nothing written when the level can't be locked. The texels must hold at least
// w x h entries.
bool WriteLevel(IHgeDevice* device, HTEXTURE tex, uint32_t level, const std::vector<uint32_t>& texels,
                uint32_t w, uint32_t h)
{
    int32_t pitch = 0;
    uint8_t* bits = device->LockTexture(tex, level, nullptr, false, &pitch);
    if (!bits)
        return false;
    // Copied row by row because the device's pitch may be larger than w * 4 bytes.
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(bits + size_t(y) * size_t(pitch), texels.data() + size_t(y) * w, size_t(w) * 4);
    device->UnlockTexture(tex, level);
    return true;
}

// Writes the low byte first whatever the host's byte order, as BMP requires; WriteU32 does the
// same for four bytes.
void WriteU16(std::FILE* f, uint16_t v)
{
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

void WriteU32(std::FILE* f, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

// 24-bit bottom-up BMP of 0xAARRGGBB pixels.
bool WriteBmp(const char* path, const std::vector<uint32_t>& pixels, uint32_t w, uint32_t h)
{
    std::FILE* f = plat::os::OpenFile(path, "wb");
    if (!f)
        return false;
    // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes, and (15 + 3) & ~3
    // gives 16.
    const uint32_t rowBytes = (w * 3 + 3) & ~3u;
    const uint32_t imageBytes = rowBytes * h;
    std::fwrite("BM", 1, 2, f);
    // The file size: a 14-byte file header and a 40-byte info header make 54 bytes, which is also
    // the offset of the pixels written below.
    WriteU32(f, 54 + imageBytes);
    WriteU32(f, 0);
    WriteU32(f, 54);
    WriteU32(f, 40);
    WriteU32(f, w);
    // A positive height tells readers that the rows run bottom-up, which the loop below must
    // match.
    WriteU32(f, h);
    WriteU16(f, 1);
    WriteU16(f, 24);
    WriteU32(f, 0);
    WriteU32(f, imageBytes);
    WriteU32(f, 2835);
    WriteU32(f, 2835);
    WriteU32(f, 0);
    WriteU32(f, 0);
    std::vector<uint8_t> row(rowBytes, 0);
    // The test is made before the decrement, so y runs from h - 1 down to 0 and the unsigned
    // counter stops without wrapping inside the body.
    for (uint32_t y = h; y-- > 0;)
    {
        for (uint32_t x = 0; x < w; ++x)
        {
            const uint32_t p = pixels[size_t(y) * w + x];
            // Bytes go out as blue, green, red, and alpha is dropped. The padding at the end of
            // the row keeps the zeros it was created with.
            row[3 * x] = uint8_t(p);
            row[3 * x + 1] = uint8_t(p >> 8);
            row[3 * x + 2] = uint8_t(p >> 16);
        }
        std::fwrite(row.data(), 1, rowBytes, f);
    }
    // The error flag must be read before fclose ends the stream. fclose can fail as well, when it
    // flushes the last bytes, so both results count.
    const bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
}

} // namespace

// A wrong version gives null and takes no reference. A successful call adds one, to be given back
// with Release.
HGE* CreateHgeInterface(uint32_t version)
{
    if (version != HGE_VERSION)
        return nullptr;
    return HGE_Impl::GetInstance();
}

// Creates the object on first use and again after the last Release destroyed it. Creation and
// counting share one lock, so two threads can't both create it.
HGE_Impl* HGE_Impl::GetInstance()
{
    std::lock_guard<std::mutex> lock(s_InstanceLock);
    if (!s_Instance)
        s_Instance = new HGE_Impl();
    ++s_References;
    return s_Instance;
}

int32_t HGE_Impl::ReferenceCount()
{
    std::lock_guard<std::mutex> lock(s_InstanceLock);
    return s_References;
}

HGE_Impl::HGE_Impl()
{
    ViewMatrix = {};
    ProjectionMatrix = {};
    // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so both transforms start as
    // identity.
    for (int i = 0; i < 4; ++i)
        ViewMatrix.m[5 * i] = ProjectionMatrix.m[5 * i] = 1.0f;
}

// Frees the target records alone. Their textures and depth surfaces are released in
// ReleaseDeviceResources, which needs the device still attached.
HGE_Impl::~HGE_Impl()
{
    for (SHgeTarget* target : Targets)
        delete target;
}

void HGE_Impl::Release()
{
    HGE_Impl* dying = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_InstanceLock);
        // A Release beyond the last reference is ignored, so the count can't go negative.
        if (s_References <= 0)
            return;
        if (--s_References == 0)
        {
            // The pointer is cleared under the lock, so a GetInstance that comes next builds a new
            // object instead of returning this one. The deletion itself happens after the lock is
            // dropped.
            dying = s_Instance;
            s_Instance = nullptr;
        }
    }
    if (dying)
    {
        dying->Resource_RemoveAllPacks();
        delete dying;
    }
}

bool HGE_Impl::System_Initiate(IHgeDevice* device)
{
    Busy.store(false);
    // Zero asks for a seed from the clock, so each start gives a new sequence unless the caller
    // seeds again.
    Random_Seed(0);
    PowerStatus = plat::os::QueryPowerStatus();
    Device = device;
    Time = 0.0f;
    DeltaTime = 0.0f;
    Fps = 0;
    // Device is set before this call, so a failure goes through System_Shutdown to release, detach
    // and clear it again.
    if (!InitBatchArrays())
    {
        System_Shutdown();
        return false;
    }
    return true;
}

// The order matters: textures and surfaces are released while Device is still set, then the
// pipeline is reset and the device detached, and last the pointer is cleared.
void HGE_Impl::System_Shutdown()
{
    System_Log("\nFinishing..");
    EnumEntries.clear();
    EnumOpen = false;
    ReleaseDeviceResources();
    if (Device)
    {
        Device->ResetPipeline(HGE_VERTEX_FORMAT, 0);
        Device->Detach();
    }
    Device = nullptr;
    // A null VertexArray also reopens the settings that are locked while it exists, such as the
    // frame rate.
    VertexArray = nullptr;
    System_Log("The End.");
}

bool HGE_Impl::System_Start()
{
    PostError("System_Start: System_Initiate wasn't called");
    return false;
}

const char* HGE_Impl::System_GetErrorMessage()
{
    return ErrorText;
}

// The file is opened and closed for each line, so the text has left the stream's buffer when the
// call returns. An empty LogPath means logging is off, and a file that can't be opened drops the
// line silently.
void HGE_Impl::System_Log(const char* format, ...)
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    if (!LogPath[0])
        return;
    std::FILE* f = plat::os::OpenFile(LogPath, "a");
    if (!f)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fputs("\n", f);
    std::fclose(f);
}

void HGE_Impl::PostError(const char* text)
{
    // Logged before ErrorLock is taken, so the two locks are never held together. The "%s" is
    // needed because the text may contain a file name with percent signs.
    System_Log("%s", text);
    std::lock_guard<std::mutex> lock(ErrorLock);
    CopyText(ErrorText, sizeof ErrorText, text);
}

bool HGE_Impl::System_Launch(const char* url)
{
    return plat::os::OpenWithShell(url);
}

// With no name given, the picture is numbered by how many matching files exist: shot000.bmp and
// shot001.bmp on disk lead to shot002.bmp. Failure to read or write is not reported.
void HGE_Impl::System_Snapshot(const char* fileName)
{
    char name[MAX_PATH_CHARS + 1];
    if (!fileName)
    {
        int count = 0;
        // This restarts the shared listing and runs it to its end, so a file or folder listing the
        // caller had in progress is lost.
        for (const char* found = Resource_EnumFiles("shot???.bmp"); found; found = Resource_EnumFiles())
            ++count;
        char shot[32];
        std::snprintf(shot, sizeof shot, "shot%03d.bmp", count);
        CopyText(name, sizeof name, Resource_MakePath(shot));
    }
    else
        CopyText(name, sizeof name, fileName);
    std::vector<uint32_t> pixels;
    uint32_t w = 0, h = 0;
    if (Device && Device->ReadBackBuffer(pixels, &w, &h) && w && h)
        WriteBmp(name, pixels, w, h);
}

// ---- States ----

void HGE_Impl::System_SetStateBool(int32_t state, bool value)
{
    switch (state)
    {
    case HGE_STATE_WINDOWED:
        // Fixed once a device or the vertex array exists, or a parent window is set; a later
        // change is silently ignored.
        if (!Device && !VertexArray && !ParentWindow)
            Windowed = value;
        break;
    case HGE_STATE_DEPTH_BUFFER:
        if (!Device)
            DepthBuffer = value;
        break;
    case HGE_STATE_BILINEAR:
        Bilinear = value;
        if (Device)
        {
            // What is already batched is drawn before the filter changes, so it keeps the filter
            // it was queued under.
            RenderBatch(false);
            SetFilter(value);
        }
        break;
    case HGE_STATE_DONT_SUSPEND:
        DontSuspend = value;
        break;
    case HGE_STATE_HIDE_CURSOR:
        HideCursor = value;
        break;
    default:
        break;
    }
}

void HGE_Impl::System_SetStateFunc(int32_t state, HgeCallback value)
{
    // The callback states are consecutive, so subtracting the first gives the array index, and the
    // range test keeps that index inside the array.
    if (state >= HGE_STATE_FRAME_FUNC && state <= HGE_STATE_EXIT_FUNC)
        Callbacks[state - HGE_STATE_FRAME_FUNC] = value;
}

void HGE_Impl::System_SetStateHwnd(int32_t state, void* value)
{
    if (state == HGE_STATE_PARENT_WINDOW)
        ParentWindow = value;
}

void HGE_Impl::System_SetStateInt(int32_t state, int32_t value)
{
    switch (state)
    {
    case HGE_STATE_CANVAS_WIDTH:
        if (!Device)
            CanvasWidth = value;
        break;
    case HGE_STATE_CANVAS_HEIGHT:
        if (!Device)
            CanvasHeight = value;
        break;
    case HGE_STATE_COLOUR_DEPTH:
        if (!Device)
            ColourDepth = value;
        break;
    case HGE_STATE_FRAME_RATE:
        // The frame rate can't change while the vertex array exists.
        if (VertexArray)
            break;
        FrameRate = value;
        // Whole milliseconds per frame, rounded down: 60 gives 16. Values below 1 give 0, which
        // also avoids dividing by zero.
        FixedDelta = value < 1 ? 0 : 1000 / value;
        break;
    case HGE_STATE_MARGIN_X:
        if (!Device)
            MarginX = value;
        break;
    case HGE_STATE_MARGIN_Y:
        if (!Device)
            MarginY = value;
        break;
    case HGE_STATE_BACK_BUFFER_WIDTH:
        if (!Device)
            BackBufferWidth = value;
        break;
    case HGE_STATE_BACK_BUFFER_HEIGHT:
        if (!Device)
            BackBufferHeight = value;
        break;
    default:
        break;
    }
}

void HGE_Impl::System_SetStateString(int32_t state, const char* value)
{
    switch (state)
    {
    case HGE_STATE_ICON:
        // Keeps the pointer, not a copy, so the caller's string must outlive its use here. The
        // title below is copied.
        IconName = value;
        break;
    case HGE_STATE_TITLE:
        CopyText(Title, sizeof Title, value);
        break;
    case HGE_STATE_INI_FILE:
        // A null name empties the path, which turns the settings file off: the getters then return
        // their defaults and the setters do nothing.
        if (value)
            CopyText(IniPath, sizeof IniPath, Resource_MakePath(value));
        else
            IniPath[0] = 0;
        break;
    case HGE_STATE_LOG_FILE:
    {
        // std::mutex can't be taken twice by one thread, so nothing in this block may call
        // System_Log or PostError.
        std::lock_guard<std::mutex> lock(s_LogLock);
        if (!value)
        {
            LogPath[0] = 0;
            break;
        }
        CopyText(LogPath, sizeof LogPath, Resource_MakePath(value));
        // Opening for writing empties the old log and proves the path can be written; if it can't,
        // logging is turned off.
        std::FILE* f = plat::os::OpenFile(LogPath, "w");
        if (f)
            std::fclose(f);
        else
            LogPath[0] = 0;
        break;
    }
    default:
        break;
    }
}

bool HGE_Impl::System_GetStateBool(int32_t state)
{
    switch (state)
    {
    case HGE_STATE_WINDOWED:
        return Windowed;
    case HGE_STATE_DEPTH_BUFFER:
        return DepthBuffer;
    case HGE_STATE_BILINEAR:
        return Bilinear;
    case HGE_STATE_BOOL_4:
        return true;
    case HGE_STATE_DONT_SUSPEND:
        return DontSuspend;
    case HGE_STATE_HIDE_CURSOR:
        return HideCursor;
    default:
        return false;
    }
}

HgeCallback HGE_Impl::System_GetStateFunc(int32_t state)
{
    // The restore callback can be set, but reads back as null.
    if (state < HGE_STATE_FRAME_FUNC || state > HGE_STATE_EXIT_FUNC || state == HGE_STATE_RESTORE_FUNC)
        return nullptr;
    return Callbacks[state - HGE_STATE_FRAME_FUNC];
}

void* HGE_Impl::System_GetStateHwnd(int32_t state)
{
    return state == HGE_STATE_PARENT_WINDOW ? ParentWindow : nullptr;
}

int32_t HGE_Impl::System_GetStateInt(int32_t state)
{
    switch (state)
    {
    case HGE_STATE_CANVAS_WIDTH:
        return CanvasWidth;
    case HGE_STATE_CANVAS_HEIGHT:
        return CanvasHeight;
    case HGE_STATE_COLOUR_DEPTH:
        return ColourDepth;
    // These values are fixed answers with nothing stored behind them; setting them through
    // System_SetStateInt has no effect.
    case HGE_STATE_INT_20:
        return 44100;
    case HGE_STATE_INT_21:
    case HGE_STATE_INT_22:
    case HGE_STATE_INT_23:
        return 100;
    case HGE_STATE_FRAME_RATE:
        return FrameRate;
    case HGE_STATE_POWER_STATUS:
        return PowerStatus;
    case HGE_STATE_BACK_BUFFER_WIDTH:
        return BackBufferWidth;
    case HGE_STATE_BACK_BUFFER_HEIGHT:
        return BackBufferHeight;
    default:
        return 0;
    }
}

const char* HGE_Impl::System_GetStateString(int32_t state)
{
    switch (state)
    {
    case HGE_STATE_ICON:
        return IconName;
    case HGE_STATE_TITLE:
        return Title;
    case HGE_STATE_INI_FILE:
        // An empty path is reported as null, so callers can tell that no file is set.
        return IniPath[0] ? IniPath : nullptr;
    case HGE_STATE_LOG_FILE:
        return LogPath[0] ? LogPath : nullptr;
    default:
        return nullptr;
    }
}

// ---- Resources ----

const char* HGE_Impl::Resource_MakePath(const char* name)
{
    // The base folder is empty: relative names are taken from the current folder.
    CopyText(t_Path, sizeof t_Path, name);
    // The result sits in this thread's buffer and is overwritten by its next Resource_MakePath
    // call. "gfx/a.png" comes back as "gfx\a.png".
    for (char* c = t_Path; *c; ++c)
        if (*c == '/')
            *c = '\\';
    return t_Path;
}

// found tells a missing entry from one that exists but can't be read: both return null, but the
// second sets found. size is written on success alone.
void* HGE_Impl::LoadFromPacks(const char* name, uint32_t* size, bool* found)
{
    *found = false;
    // A copy is taken under the lock, so other threads can attach or remove packs while this one
    // reads zip files.
    std::vector<SHgePack> packs;
    {
        std::lock_guard<std::mutex> lock(TextureLock);
        packs = Packs;
    }
    const std::string wanted = UpperPath(name);
    for (const SHgePack& pack : packs)
    {
        std::string host;
        // A pack that can't be located or opened any more is passed over, and the search goes on
        // with the next.
        if (!plat::os::ResolvePath(pack.Path, plat::os::PathOrigin::Program, host))
            continue;
        unzFile zip = unzOpen(host.c_str());
        if (!zip)
            continue;
        for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip))
        {
            char entry[MAX_PATH_CHARS + 1];
            unz_file_info info;
            if (unzGetCurrentFileInfo(zip, &info, entry, sizeof entry, nullptr, 0, nullptr, 0) != UNZ_OK)
                continue;
            // minizip cuts a longer name at the buffer without a terminator;
            // no name we look up is that long, so such an entry matches nothing.
            if (info.size_filename >= sizeof entry)
                continue;
            if (UpperPath(entry) != wanted)
                continue;
            *found = true;
            void* block = nullptr;
            // UNZ_PARAMERROR doubles as the start value, so a pack without a password goes
            // straight to the plain open below.
            int opened = pack.Password.empty() ? UNZ_PARAMERROR
                                               : unzOpenCurrentFilePassword(zip, pack.Password.c_str());
            // Debian's minizip has no zip cipher and refuses any password:
            // plain entries still open without one.
            if (opened == UNZ_PARAMERROR)
                opened = unzOpenCurrentFile(zip);
            if (opened == UNZ_OK)
            {
                // malloc(0) may return null, which would look like a failure, so an empty entry
                // gets one byte.
                block = std::malloc(info.uncompressed_size ? info.uncompressed_size : 1);
                // A short read counts as failure; a partial block is never returned.
                if (block && unzReadCurrentFile(zip, block, unsigned(info.uncompressed_size)) !=
                                 int(info.uncompressed_size))
                {
                    std::free(block);
                    block = nullptr;
                }
                // A failed check (CRC, wrong password) shows only when closing.
                if (unzCloseCurrentFile(zip) != UNZ_OK && block)
                {
                    std::free(block);
                    block = nullptr;
                }
            }
            // The first matching entry ends the search even when it couldn't be read, so older
            // packs are not tried in its place.
            unzClose(zip);
            if (block && size)
                *size = uint32_t(info.uncompressed_size);
            return block;
        }
        unzClose(zip);
    }
    return nullptr;
}

// Relative names are looked up in the packs first and then on disk; absolute names skip the packs.
// The block comes from malloc and belongs to the caller, who returns it through Resource_Free.
void* HGE_Impl::Resource_Load(const char* name, uint32_t* size)
{
    if (!name)
        return nullptr;
    char error[MAX_PATH_CHARS + 32];
    std::snprintf(error, sizeof error, "Can't load resource: %s", name);
    bool found = false;
    if (!IsAbsoluteName(name))
    {
        void* block = LoadFromPacks(name, size, &found);
        // An entry that was found but is unreadable ends the load here, without falling back to a
        // loose file of the same name.
        if (found)
        {
            if (!block)
                PostError(error);
            return block;
        }
    }
    std::FILE* f = plat::os::OpenFile(Resource_MakePath(name), "rb");
    if (!f)
    {
        PostError(error);
        return nullptr;
    }
    void* block = nullptr;
    // Stays -1 when seeking fails, which the range test below turns into a failed load.
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        length = std::ftell(f);
    // long may have 64 bits, so the size is capped at 0x7FFFFFFF, which also fits the 32-bit size
    // returned.
    if (length >= 0 && length <= 0x7FFFFFFF && std::fseek(f, 0, SEEK_SET) == 0)
    {
        block = std::malloc(size_t(length) ? size_t(length) : 1);
        if (block && std::fread(block, 1, size_t(length), f) != size_t(length))
        {
            std::free(block);
            block = nullptr;
        }
    }
    std::fclose(f);
    if (!block)
    {
        PostError(error);
        return nullptr;
    }
    if (size)
        *size = uint32_t(length);
    return block;
}

void HGE_Impl::Resource_Free(void* block)
{
    std::free(block);
}

// Fails for a null name, a pack already attached under the same normalised path, or a file that
// can't be opened as a zip.
bool HGE_Impl::Resource_AttachPack(const char* name, const char* password)
{
    if (!name)
        return false;
    const std::string path = UpperPath(Resource_MakePath(name));
    {
        std::lock_guard<std::mutex> lock(TextureLock);
        for (const SHgePack& pack : Packs)
            if (pack.Path == path)
                return false;
    }
    std::string host;
    if (!plat::os::ResolvePath(path, plat::os::PathOrigin::Program, host))
        return false;
    // Opened just to prove that it is a readable zip. LoadFromPacks opens it again for each
    // lookup, so no handle is kept.
    unzFile zip = unzOpen(host.c_str());
    if (!zip)
        return false;
    unzClose(zip);
    std::lock_guard<std::mutex> lock(TextureLock);
    // New packs go to the front, so a pack attached later overrides entries of the same name in
    // earlier ones.
    Packs.insert(Packs.begin(), SHgePack{path, password ? password : ""});
    return true;
}

void HGE_Impl::Resource_RemovePack(const char* name)
{
    if (!name)
        return;
    // Must normalise exactly as Resource_AttachPack does, or the stored path wouldn't match. An
    // unknown name removes nothing.
    const std::string path = UpperPath(Resource_MakePath(name));
    std::lock_guard<std::mutex> lock(TextureLock);
    Packs.erase(std::remove_if(Packs.begin(), Packs.end(), [&](const SHgePack& p) { return p.Path == path; }),
                Packs.end());
}

void HGE_Impl::Resource_RemoveAllPacks()
{
    std::lock_guard<std::mutex> lock(TextureLock);
    Packs.clear();
}

const char* HGE_Impl::EnumNext(bool folders)
{
    // Files and folders share one list, so asking for the other kind returns null and leaves the
    // position alone.
    if (!EnumOpen || EnumFolders != folders)
        return nullptr;
    if (EnumIndex >= EnumEntries.size())
    {
        // Running out closes the listing, so further calls return null until a new wildcard is
        // given.
        EnumEntries.clear();
        EnumOpen = false;
        return nullptr;
    }
    // The name is kept in a member, so the returned pointer stays valid until the next name is
    // fetched.
    EnumName = EnumEntries[EnumIndex++];
    return EnumName.c_str();
}

const char* HGE_Impl::Resource_EnumFiles(const char* wildcard)
{
    // A wildcard starts a new listing and returns its first name; null continues the current one.
    if (wildcard)
    {
        std::string path = Resource_MakePath(wildcard);
        const size_t slash = path.find_last_of('\\');
        // "gfx\*.png" splits into folder "gfx" and pattern "*.png". With no slash the folder is
        // ".", and "\*.png" leaves an empty folder, which is turned into the root below.
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
        const std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
        EnumEntries = plat::os::ListFolder(folder.empty() ? "\\" : folder, pattern, false);
        EnumIndex = 0;
        EnumFolders = false;
        EnumOpen = true;
    }
    return EnumNext(false);
}

const char* HGE_Impl::Resource_EnumFolders(const char* wildcard)
{
    if (wildcard)
    {
        std::string path = Resource_MakePath(wildcard);
        const size_t slash = path.find_last_of('\\');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
        const std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
        EnumEntries.clear();
        for (std::string& entry : plat::os::ListFolder(folder.empty() ? "\\" : folder, pattern, true))
            if (entry != "." && entry != "..")
                EnumEntries.push_back(std::move(entry));
        EnumIndex = 0;
        EnumFolders = true;
        EnumOpen = true;
    }
    return EnumNext(true);
}

// ---- Settings file ----

void HGE_Impl::Ini_SetInt(const char* section, const char* name, int32_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d", value);
    Ini_SetString(section, name, text);
}

int32_t HGE_Impl::Ini_GetInt(const char* section, const char* name, int32_t defaultValue)
{
    if (!IniPath[0])
        return defaultValue;
    const std::string value = plat::os::ReadIniString(IniPath, section, name, "");
    // Reading with an empty default makes a missing key and an empty value look alike, and both
    // give the caller's default.
    if (value.empty())
        return defaultValue;
    // Parsing stops at the first character that isn't part of a number: "12abc" gives 12, and text
    // without digits gives 0, not the default.
    return int32_t(std::strtol(value.c_str(), nullptr, 10));
}

void HGE_Impl::Ini_SetFloat(const char* section, const char* name, float value)
{
    char text[64];
    // Six decimals are kept, so 0.1234567 is stored as 0.123457.
    std::snprintf(text, sizeof text, "%f", double(value));
    Ini_SetString(section, name, text);
}

float HGE_Impl::Ini_GetFloat(const char* section, const char* name, float defaultValue)
{
    if (!IniPath[0])
        return defaultValue;
    const std::string value = plat::os::ReadIniString(IniPath, section, name, "");
    if (value.empty())
        return defaultValue;
    return std::strtof(value.c_str(), nullptr);
}

void HGE_Impl::Ini_SetString(const char* section, const char* name, const char* value)
{
    if (IniPath[0])
        plat::os::WriteIniString(IniPath, section, name, value ? value : "");
}

// Returns a member buffer that the next call overwrites; values longer than it are cut.
const char* HGE_Impl::Ini_GetString(const char* section, const char* name, const char* defaultValue)
{
    if (!IniPath[0])
        CopyText(IniText, sizeof IniText, defaultValue);
    else
        CopyText(IniText, sizeof IniText,
                 plat::os::ReadIniString(IniPath, section, name, defaultValue ? defaultValue : "").c_str());
    return IniText;
}

// ---- Random numbers ----

void HGE_Impl::Random_Seed(uint32_t seed)
{
    s_RandomSeed = seed ? seed : plat::os::QueryMilliseconds();
}

int32_t HGE_Impl::Random_Int(int32_t min, int32_t max)
{
    s_RandomSeed = s_RandomSeed * 214013u + 2531011u;
    // Computed unsigned because max - min could overflow a signed integer. Both ends are included:
    // -5 to 5 gives a range of 11.
    const uint32_t range = uint32_t(max) - uint32_t(min) + 1u;
    // An empty range (max just below min) would divide by zero.
    if (range == 0)
        return min;
    // The shift binds before the xor, so the upper bits are mixed into the lower ones. That
    // matters because the low bits of such a generator repeat after short periods, and the
    // remainder leans on them.
    return int32_t(uint32_t(min) + (s_RandomSeed ^ s_RandomSeed >> 15) % range);
}

float HGE_Impl::Random_Float(float min, float max)
{
    s_RandomSeed = s_RandomSeed * 214013u + 2531011u;
    // The upper 16 bits give 0 to 65535, scaled to 0 to 1 with both ends included, so there are at
    // most 65536 different results.
    return min + (max - min) * float(s_RandomSeed >> 16) * (1.0f / 65535.0f);
}

// ---- Textures and targets ----

HTEXTURE HGE_Impl::CreateTextureFromMemory(const void* data, uint32_t size, bool mipmaps, int32_t* imageWidth,
                                           int32_t* imageHeight)
{
    if (!Device)
        return 0;
    SPicture picture;
    if (!DecodePicture(data, size, picture))
        return 0;
    const uint32_t w = picture.Width, h = picture.Height;
    // Texture sides are rounded up to powers of two: a 300 x 200 picture gets a 512 x 256 texture,
    // while the size reported to the caller stays 300 x 200.
    const uint32_t tw = NextPowerOfTwo(w), th = NextPowerOfTwo(h);
    const bool isDds = DetectPictureKind(data, size) == PictureKind::Dds;
    // DDS first in its own format, every other picture first as ARGB.
    const HgeTextureFormat own = picture.Opaque ? HgeTextureFormat::XRGB : HgeTextureFormat::ARGB;
    const HgeTextureFormat first = isDds ? own : HgeTextureFormat::ARGB;
    const HgeTextureFormat second = isDds ? HgeTextureFormat::ARGB : own;
    const uint32_t levels = mipmaps ? 0 : 1;
    HTEXTURE tex = Device->CreateTexture(tw, th, levels, first, false);
    if (!tex && second != first)
        tex = Device->CreateTexture(tw, th, levels, second, false);
    if (!tex)
        return 0;

    // With mipmaps the level count was requested as 0, so the real number has to come from the
    // device.
    const uint32_t count = Device->GetTextureLevelCount(tex);
    std::vector<uint32_t> level, next;
    PlaceInLevel(picture.Levels[0], w, h, level, tw, th);
    uint32_t lw = tw, lh = th;
    for (uint32_t l = 0; l < count; ++l)
    {
        if (l > 0)
        {
            // A file's own smaller levels serve when the picture filled its texture.
            if (l < picture.Levels.size() && w == tw && h == th)
                level = picture.Levels[l];
            else
            {
                // lw and lh still hold the size of the level above, which is what HalveLevel
                // needs; they are halved only afterwards.
                HalveLevel(level, lw, lh, next);
                level.swap(next);
            }
            lw = lw > 1 ? lw / 2 : 1;
            lh = lh > 1 ? lh / 2 : 1;
        }
        // A level that can't be written fails the whole load, and the texture is released here
        // because nobody else holds its handle yet.
        if (!WriteLevel(Device, tex, l, level, lw, lh))
        {
            Device->ReleaseTexture(tex);
            return 0;
        }
    }
    *imageWidth = int32_t(w);
    *imageHeight = int32_t(h);
    return tex;
}

// A size of 0 means nameOrData is a resource name; otherwise it points to that many bytes of
// picture data. The call blocks while the device is lost.
HTEXTURE HGE_Impl::Texture_Load(const char* nameOrData, uint32_t size, bool mipmaps)
{
    while (DeviceLostFlag.load())
        plat::os::SleepMilliseconds(DEVICE_LOST_POLL_MS);
    if (!nameOrData)
        return 0;
    const void* data = nameOrData;
    void* loaded = nullptr;
    if (size == 0)
    {
        loaded = Resource_Load(nameOrData, &size);
        if (!loaded)
            return 0;
        data = loaded;
    }
    int32_t imageWidth = 0, imageHeight = 0;
    const HTEXTURE tex = CreateTextureFromMemory(data, size, mipmaps, &imageWidth, &imageHeight);
    // loaded is null when the caller supplied the bytes, and freeing null does nothing, so the
    // caller's memory is left alone.
    Resource_Free(loaded);
    if (!tex)
    {
        PostError("Can't create texture");
        return 0;
    }
    std::lock_guard<std::mutex> lock(TextureLock);
    // The entry keeps the picture's own size, which the texture can't tell once its sides were
    // rounded up.
    Textures.insert(Textures.begin(), SHgeTextureEntry{tex, imageWidth, imageHeight});
    return tex;
}

HTEXTURE HGE_Impl::Texture_Create(int32_t width, int32_t height)
{
    HTEXTURE tex = 0;
    if (Device && width > 0 && height > 0)
        tex = Device->CreateTexture(uint32_t(width), uint32_t(height), 1, HgeTextureFormat::ARGB, false);
    if (!tex)
        PostError("Can't create texture");
    // This texture isn't entered in Textures: asking for its image size gives 0, and
    // ReleaseDeviceResources doesn't release it, so its owner must call Texture_Free while the
    // device is attached.
    return tex;
}

void HGE_Impl::Texture_Free(HTEXTURE tex)
{
    if (!tex)
        return;
    {
        std::lock_guard<std::mutex> lock(TextureLock);
        // The entry goes before the texture, so a later ReleaseDeviceResources can't release the
        // same handle again.
        Textures.erase(std::remove_if(Textures.begin(), Textures.end(),
                                      [tex](const SHgeTextureEntry& e) { return e.Tex == tex; }),
                       Textures.end());
    }
    if (Device)
        Device->ReleaseTexture(tex);
}

// With imageSize set, returns the loaded picture's width, otherwise that of the texture: 300
// against 512 for a picture 300 wide. Unknown handles give 0.
int32_t HGE_Impl::Texture_GetWidth(HTEXTURE tex, bool imageSize)
{
    if (imageSize)
    {
        std::lock_guard<std::mutex> lock(TextureLock);
        for (const SHgeTextureEntry& e : Textures)
            if (e.Tex == tex)
                return e.Width;
        return 0;
    }
    uint32_t w = 0, h = 0;
    HgeTextureFormat format;
    if (!tex || !Device || !Device->GetTextureLevel(tex, 0, &w, &h, &format))
        return 0;
    return int32_t(w);
}

int32_t HGE_Impl::Texture_GetHeight(HTEXTURE tex, bool imageSize)
{
    if (imageSize)
    {
        std::lock_guard<std::mutex> lock(TextureLock);
        for (const SHgeTextureEntry& e : Textures)
            if (e.Tex == tex)
                return e.Height;
        return 0;
    }
    uint32_t w = 0, h = 0;
    HgeTextureFormat format;
    if (!tex || !Device || !Device->GetTextureLevel(tex, 0, &w, &h, &format))
        return 0;
    return int32_t(h);
}

uint32_t* HGE_Impl::Texture_Lock(HTEXTURE tex, bool readOnly, int32_t left, int32_t top, int32_t width,
                                 int32_t height)
{
    uint32_t w = 0, h = 0;
    HgeTextureFormat format;
    if (!tex || !Device || !Device->GetTextureLevel(tex, 0, &w, &h, &format))
    {
        PostError("Can't lock texture");
        return nullptr;
    }
    // The device takes edges, not sizes: left 10, top 20, width 30, height 40 becomes 10, 20, 40,
    // 60.
    SHgeRect rect = {left, top, left + width, top + height};
    int32_t pitch = 0;
    // A width or height of 0 locks the whole of level 0.
    uint8_t* bits = Device->LockTexture(tex, 0, (width && height) ? &rect : nullptr, readOnly, &pitch);
    if (!bits)
    {
        PostError("Can't lock texture");
        return nullptr;
    }
    return reinterpret_cast<uint32_t*>(bits);
}

void HGE_Impl::Texture_Unlock(HTEXTURE tex)
{
    if (tex && Device)
        Device->UnlockTexture(tex, 0);
}

HTARGET HGE_Impl::Target_Create(int32_t width, int32_t height, bool depth)
{
    HTEXTURE tex = 0;
    if (Device && width > 0 && height > 0)
        tex = Device->CreateTexture(uint32_t(width), uint32_t(height), 1, HgeTextureFormat::ARGB, true);
    if (!tex)
    {
        PostError("Can't create render target texture");
        return 0;
    }
    auto* target = new SHgeTarget{width, height, tex, 0, depth};
    uint32_t w = 0, h = 0;
    HgeTextureFormat format;
    // The device may have made the texture in another size than asked, so the record takes the
    // real one.
    if (Device->GetTextureLevel(tex, 0, &w, &h, &format))
    {
        target->Width = int32_t(w);
        target->Height = int32_t(h);
    }
    if (depth)
    {
        target->Depth = Device->CreateDepthSurface(uint32_t(width), uint32_t(height));
        if (!target->Depth)
        {
            // The record isn't listed yet, so the texture and the record must both be undone here.
            Device->ReleaseTexture(tex);
            delete target;
            PostError("Can't create render target depth buffer");
            return 0;
        }
    }
    Targets.insert(Targets.begin(), target);
    // The handle is the record's address, so it stays valid until Target_Free deletes the record,
    // even across a device change.
    return reinterpret_cast<HTARGET>(target);
}

void HGE_Impl::Target_Free(HTARGET handle)
{
    auto* target = reinterpret_cast<SHgeTarget*>(handle);
    // The handle is looked up before it is used, so null or an already freed one is ignored rather
    // than dereferenced.
    const auto it = std::find(Targets.begin(), Targets.end(), target);
    if (it == Targets.end())
        return;
    Targets.erase(it);
    if (Device)
    {
        if (target->Tex)
            Device->ReleaseTexture(target->Tex);
        if (target->Depth)
            Device->ReleaseDepthSurface(target->Depth);
    }
    // Without this CurrentTarget would point at the deleted record.
    if (CurrentTarget == target)
        CurrentTarget = nullptr;
    delete target;
}

// Zero gives 0, but unlike Target_Free there is no lookup, so any other handle must belong to a
// live target.
HTEXTURE HGE_Impl::Target_GetTexture(HTARGET handle)
{
    const auto* target = reinterpret_cast<const SHgeTarget*>(handle);
    return target ? target->Tex : 0;
}

void HGE_Impl::ReleaseDeviceResources()
{
    std::vector<SHgeTextureEntry> textures;
    {
        std::lock_guard<std::mutex> lock(TextureLock);
        // The list is emptied under the lock and released outside it. It is emptied even with no
        // device attached.
        textures.swap(Textures);
    }
    if (!Device)
        return;
    for (const SHgeTextureEntry& e : textures)
        Device->ReleaseTexture(e.Tex);
    // Target records stay listed: attaching a device makes their textures again.
    for (SHgeTarget* target : Targets)
    {
        if (target->Tex)
            Device->ReleaseTexture(target->Tex);
        if (target->Depth)
            Device->ReleaseDepthSurface(target->Depth);
        // Zeroed handles make a repeated call, or a later Target_Free, skip what was already
        // released.
        target->Tex = 0;
        target->Depth = 0;
    }
}
