#include "platform/os/FifoLineReader.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using plat::os::FifoLineReader;
using ELine = FifoLineReader::ELine;
namespace fs = std::filesystem;

namespace
{

// A FIFO in a fresh folder, opened by the reader, with a writer end the
// test writes through.
class Fifo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Path = Dir.Path() / "control";
        ASSERT_EQ(::mkfifo(Path.c_str(), 0600), 0);
        ASSERT_TRUE(Reader.Open(Path.c_str()));
        OpenWriter();
    }
    void TearDown() override { CloseWriter(); }

    void OpenWriter()
    {
        Writer = ::open(Path.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(Writer, 0);
    }
    void CloseWriter()
    {
        if (Writer >= 0)
            ::close(Writer);
        Writer = -1;
    }
    void Write(const std::string& bytes)
    {
        ASSERT_EQ(::write(Writer, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // The next read as "<line>", "-" for none or "!" for an overlong line.
    std::string Next()
    {
        char line[FifoLineReader::LINE_CAPACITY + 1];
        switch (Reader.ReadLine(line, sizeof line))
        {
        case ELine::Line:
            return line;
        case ELine::TooLong:
            return "!";
        case ELine::None:
            break;
        }
        return "-";
    }

    zvtest::TempDir Dir;
    fs::path Path;
    FifoLineReader Reader;
    int Writer = -1;
};

TEST_F(Fifo, LinesComeOneAtATimeAndAPartialLineWaitsForItsEnd)
{
    EXPECT_EQ(Next(), "-");
    Write("tap 200\nshot a b.bmp\r\n\ntap 2");
    EXPECT_EQ(Next(), "tap 200");
    EXPECT_EQ(Next(), "shot a b.bmp"); // the Windows line end goes too
    EXPECT_EQ(Next(), "");             // an empty line is a line
    EXPECT_EQ(Next(), "-");            // "tap 2" has no end yet
    EXPECT_EQ(Next(), "-");
    Write("08\n");
    EXPECT_EQ(Next(), "tap 208");
    EXPECT_EQ(Next(), "-");
}

TEST_F(Fifo, AWriterThatGoesAndComesBackIsReadOnAndNothingBlocks)
{
    Write("tap 1\n");
    CloseWriter();
    EXPECT_EQ(Next(), "tap 1");
    // No writer: the read finds the end of the stream and waits for nothing.
    EXPECT_EQ(Next(), "-");
    EXPECT_EQ(Next(), "-");
    OpenWriter();
    Write("tap 28\n");
    EXPECT_EQ(Next(), "tap 28");
}

TEST_F(Fifo, AnOverlongLineIsDroppedWholeAndReportedOnce)
{
    const std::string longest(FifoLineReader::LINE_CAPACITY, 'x');
    const std::string tooLong(3 * FifoLineReader::LINE_CAPACITY + 7, 'y');
    Write(longest + "\r\n" + tooLong + "\nshot after.bmp\n");
    EXPECT_EQ(Next(), longest);
    EXPECT_EQ(Next(), "!");
    EXPECT_EQ(Next(), "shot after.bmp");
    EXPECT_EQ(Next(), "-");
    // One character more than fits, ended in the buffer: dropped too.
    Write(std::string(FifoLineReader::LINE_CAPACITY + 1, 'z') + "\ntap 1\n");
    EXPECT_EQ(Next(), "!");
    EXPECT_EQ(Next(), "tap 1");
}

TEST(FifoLineReader, OnlyAFifoThatExistsIsOpenedAndNothingIsMade)
{
    zvtest::TempDir dir;
    const fs::path fifo = dir.Path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    dir.Write("plain.txt", std::string("tap 1\n"));
    fs::create_directories(dir.Path() / "folder");
    fs::create_symlink(fifo, dir.Path() / "link");
    struct SCase
    {
        fs::path Path;
        bool Opens;
    };
    const SCase cases[] = {
        {fifo, true},
        {dir.Path() / "missing", false},
        {dir.Path() / "plain.txt", false},
        {dir.Path() / "folder", false},
        {dir.Path() / "link", false}, // a link is not followed, even to a FIFO
    };
    for (const SCase& c : cases)
    {
        FifoLineReader reader;
        EXPECT_EQ(reader.Open(c.Path.c_str()), c.Opens) << c.Path;
        EXPECT_EQ(reader.IsOpen(), c.Opens) << c.Path;
        char line[FifoLineReader::LINE_CAPACITY + 1];
        if (!c.Opens)
        {
            EXPECT_EQ(reader.ReadLine(line, sizeof line), ELine::None) << c.Path;
        }
    }
    EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
    FifoLineReader reader;
    EXPECT_FALSE(reader.Open(nullptr));
    EXPECT_FALSE(reader.Open(""));
}

} // namespace
