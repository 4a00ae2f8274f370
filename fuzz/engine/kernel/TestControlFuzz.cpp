// The test control's commands: the bytes arrive through a FIFO as a test
// writes them, and the control runs them one a frame until none is left
// (taps, shots into a stand-in layer, and whatever cannot run).
#include "engine/kernel/KernelSeams.h"
#include "engine/kernel/TestControl.h"
#include "fuzz/support/FuzzSupport.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Takes the shots and keeps nothing.
class SNullLayer final : public VMRKERNEL::IKernel2D
{
public:
    HGE* CreateHgeInterface(uint32_t) override { return nullptr; }
    void SetHgeStateInt(HGE*, int32_t, int32_t) override {}
    void SetHgeStateBool(HGE*, int32_t, bool) override {}
    bool InitiateHge(HGE*, void*) override { return true; }
    void ReleaseHge(HGE*) override {}
    void DrawInterfaces() override {}
    void Snapshot(HGE*, const char* file) override { Shots += file && *file; }
    uint32_t Shots = 0;
};

// The FIFO, made once; the fuzzer's end is opened read-write so that it
// never waits for the reader.
int FifoWriter(std::string& path)
{
    static std::string fifo;
    static int writer = -1;
    if (writer < 0)
    {
        fifo = (zvfuzz::WorkFolder() / "control").string();
        ::unlink(fifo.c_str());
        if (::mkfifo(fifo.c_str(), 0600) == 0)
            writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        SDL_InitSubSystem(SDL_INIT_EVENTS);
    }
    path = fifo;
    return writer;
}

} // namespace

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    seeds.Add("taps.txt", std::string("tap 200\ntap 208\ntap 28\ntap 1\n"));
    seeds.Add("shots.txt", std::string("shot out.bmp\nshot a b/c.bmp\r\nshot \n"));
    seeds.Add("mixed.txt",
              std::string("tap 200\n\nfly away\ntap 0\ntap 300\ntap 84\ntap 2x\nshot x.bmp\ntap 2"));
    seeds.Add("long.txt", std::string(700, 'q') + "\ntap 1\n");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path;
    const int writer = FifoWriter(path);
    if (writer < 0 || size > 16384)
        return 0;
    VMRKERNEL::CTestControl control;
    if (!control.Open(path.c_str()))
        return 0;
    if (size > 0 && ::write(writer, data, size) != ssize_t(size))
        return 0;
    SNullLayer layer;
    // One command a frame; the last taps need their frames to come up.
    const uint32_t frames = uint32_t(size) + VMRKERNEL::CTestControl::TAP_FRAMES + 2;
    for (uint32_t frame = 0; frame < frames; ++frame)
    {
        control.BeginFrame(nullptr);
        control.BeforeSwap(&layer, reinterpret_cast<HGE*>(&layer));
    }
    // A line without its end stays in the FIFO for the next run: empty it.
    char rest[4096];
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    while (fd >= 0 && ::read(fd, rest, sizeof rest) > 0)
    {
    }
    if (fd >= 0)
        ::close(fd);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    return 0;
}
