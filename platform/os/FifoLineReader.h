#pragma once
#include <cstddef>
#include <cstdint>

namespace plat::os
{

// Reads text lines from a FIFO that someone else made, without ever
// blocking: a test drives the running program through one. The FIFO is
// opened read-only and non-blocking; anything else at the path (a regular
// file, a folder, a link) is refused, and nothing is ever created. A line
// is handed out only once its end has arrived; a partial line waits in a
// fixed buffer, so reading allocates nothing.
class FifoLineReader
{
public:
    static constexpr size_t LINE_CAPACITY = 512; // the longest line, without its end

    FifoLineReader() = default;
    ~FifoLineReader();
    FifoLineReader(const FifoLineReader&) = delete;
    FifoLineReader& operator=(const FifoLineReader&) = delete;

    // False (and closed) when the path is no FIFO or cannot be opened.
    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return Fd >= 0; }

    enum class ELine
    {
        None,    // no whole line is waiting
        Line,    // out holds the line, without its end ("\n" or "\r\n")
        TooLong, // a line longer than LINE_CAPACITY arrived; it was dropped whole
    };
    // Takes at most one line. out holds at least LINE_CAPACITY + 1 bytes.
    ELine ReadLine(char* out, size_t outSize);

private:
    // Moves what the FIFO holds into the buffer, as far as it has room.
    void Fill();
    // Hands out the first whole line of the buffer, if any.
    ELine TakeLine(char* out, size_t outSize);

    int Fd = -1;
    char Buffer[LINE_CAPACITY + 2] = {}; // a whole line with its end ("\r\n") fits
    size_t Used = 0;
    bool Dropping = false; // inside an overlong line: skip to its end
};

} // namespace plat::os
