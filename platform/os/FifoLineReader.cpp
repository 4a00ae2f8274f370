#include "platform/os/FifoLineReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat::os
{

FifoLineReader::~FifoLineReader()
{
    Close();
}

bool FifoLineReader::Open(const char* path)
{
    Close();
    if (!path || !*path)
        return false;
    // No O_CREAT: only a FIFO that exists is used. O_NOFOLLOW refuses a link
    // put in its place; O_NONBLOCK keeps open and read from waiting for a writer.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode))
    {
        ::close(fd);
        return false;
    }
    Fd = fd;
    Used = 0;
    Dropping = false;
    return true;
}

void FifoLineReader::Close()
{
    if (Fd >= 0)
        ::close(Fd);
    Fd = -1;
    Used = 0;
    Dropping = false;
}

void FifoLineReader::Fill()
{
    while (Fd >= 0 && Used < sizeof Buffer)
    {
        const ssize_t n = ::read(Fd, Buffer + Used, sizeof Buffer - Used);
        if (n > 0)
        {
            Used += size_t(n);
            continue;
        }
        // 0: no writer has it open (one may open it later); EAGAIN: nothing
        // written yet. Either way there is nothing more for now.
        if (n < 0 && errno == EINTR)
            continue;
        return;
    }
}

FifoLineReader::ELine FifoLineReader::TakeLine(char* out, size_t outSize)
{
    for (;;)
    {
        char* end = static_cast<char*>(std::memchr(Buffer, '\n', Used));
        if (!end)
        {
            if (Used < sizeof Buffer)
                return ELine::None; // the rest of the line is still to come
            // A full buffer without an end: the line cannot fit. Drop what
            // there is and skip up to its end.
            const bool first = !Dropping;
            Dropping = true;
            Used = 0;
            if (first)
                return ELine::TooLong;
            return ELine::None;
        }
        const size_t length = size_t(end - Buffer);
        const size_t consumed = length + 1;
        if (Dropping)
        {
            // The tail of an overlong line, already reported.
            Dropping = false;
            std::memmove(Buffer, Buffer + consumed, Used - consumed);
            Used -= consumed;
            continue;
        }
        size_t copy = length;
        if (copy > 0 && Buffer[copy - 1] == '\r')
            --copy;
        if (copy + 1 > outSize)
        {
            std::memmove(Buffer, Buffer + consumed, Used - consumed);
            Used -= consumed;
            return ELine::TooLong;
        }
        std::memcpy(out, Buffer, copy);
        out[copy] = '\0';
        std::memmove(Buffer, Buffer + consumed, Used - consumed);
        Used -= consumed;
        return ELine::Line;
    }
}

FifoLineReader::ELine FifoLineReader::ReadLine(char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return ELine::None;
    out[0] = '\0';
    if (Fd < 0)
        return ELine::None;
    // A line already waiting is handed out before the FIFO is read again,
    // so the buffer never has to hold more than one line's worth.
    ELine line = TakeLine(out, outSize);
    if (line != ELine::None)
        return line;
    Fill();
    line = TakeLine(out, outSize);
    // An overlong line may have filled the buffer again behind its head.
    while (line == ELine::None && Dropping && Used == 0)
    {
        Fill();
        if (Used == 0)
            break;
        line = TakeLine(out, outSize);
    }
    return line;
}

} // namespace plat::os
