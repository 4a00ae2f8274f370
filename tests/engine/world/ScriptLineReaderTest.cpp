// The particle script's line reader: line ends, tokens and their
// separators, the folder text, bounded buffers and the file's size limit.
#include "engine/world/ScriptLineReader.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace VELMOR;

namespace
{

// Two parallel lists: the text as it fitted the buffer, and the bytes each line took from the
// input, which is more than the copy when a line was cut.
struct SLines
{
    std::vector<std::string> Copies;
    std::vector<size_t> Lengths;
};

// Reads a text line by line as a caller would, moving on by the length each call returns.
// ReadScriptLine has to take at least one byte of a remaining text, because nothing else advances
// the position.
SLines SplitLines(const std::string& text, size_t capacity = SCRIPT_LINE_BYTES)
{
    SLines lines;
    std::vector<char> buffer(capacity);
    for (size_t at = 0; at < text.size();)
    {
        const size_t used = ReadScriptLine(text.data() + at, text.size() - at, buffer.data(), capacity);
        EXPECT_GT(used, 0u);
        lines.Copies.emplace_back(buffer.data());
        lines.Lengths.push_back(used);
        at += used;
    }
    return lines;
}

} // namespace

TEST(ScriptLineReader, LinesEndWithCrLfOrCrLfAndTwoLfsMakeOneLine)
{
    struct SCase
    {
        const char* Name;
        std::string Text;
        std::vector<std::string> Lines;
    };
    // A line takes its CR, LF or CR LF and, after a lone LF, one more LF. So three LFs make two
    // lines, of two bytes and one, while the LF after a CR LF starts a line of its own.
    const SCase cases[] = {
        {"lf", "a\nb\n", {"a\n", "b\n"}},
        {"crlf", "a\r\nb\r\n", {"a\r\n", "b\r\n"}},
        {"cr", "a\rb", {"a\r", "b"}},
        // The LF right after a line end belongs to that line.
        {"lf lf", "a\n\nb\n", {"a\n\n", "b\n"}},
        {"cr cr", "a\r\rb", {"a\r", "\r", "b"}},
        {"crlf lf", "a\r\n\nb", {"a\r\n", "\n", "b"}},
        {"no end", "abc", {"abc"}},
        {"blank lines", "\n\n\n", {"\n\n", "\n"}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const SLines lines = SplitLines(c.Text);
        EXPECT_EQ(lines.Copies, c.Lines);
        size_t total = 0;
        for (size_t l : lines.Lengths)
            total += l;
        // The lengths must add up to the whole text: no byte is skipped or read twice.
        EXPECT_EQ(total, c.Text.size());
    }
}

TEST(ScriptLineReader, ALongLineIsCutButItsWholeLengthIsPassed)
{
    const std::string text = std::string(3000, 'x') + "\nnext\n";
    // A buffer of 16 holds 15 characters and the terminator, yet the returned length is 3000 + 1
    // for the line feed, so the next read starts at "next" and not inside the long line.
    const SLines lines = SplitLines(text, 16);
    ASSERT_EQ(lines.Copies.size(), 2u);
    EXPECT_EQ(lines.Copies[0], std::string(15, 'x'));
    EXPECT_EQ(lines.Lengths[0], 3001u);
    EXPECT_EQ(lines.Copies[1], "next\n");
}

TEST(ScriptLineReader, TokensStopAtSeparatorsButNotAtEqualsSignsOrStops)
{
    char token[SCRIPT_TOKEN_BYTES];
    const char* line = "  Smoke01:SetSizeTab(0.5, 1.5)\r\n";
    // With false as the last argument the read stops on the separator: two spaces and seven
    // letters give 9, the index of the colon. With true, as in the loop below, the separators
    // after the token are passed too.
    size_t at = ReadScriptToken(line, token, sizeof token, false);
    EXPECT_STREQ(token, "Smoke01");
    EXPECT_EQ(line[at], ':');

    char collected[8];
    const size_t skipped = SkipScriptSeparators(line + at, collected, sizeof collected);
    EXPECT_STREQ(collected, ":");
    EXPECT_EQ(skipped, 1u);
    at += skipped;

    std::vector<std::string> rest;
    // The comma expression reads a token first and then tests its first character, so an empty
    // token ends the loop. The bracket and line end after 1.5 were already passed with that token.
    for (size_t step; (step = ReadScriptToken(line + at, token, sizeof token, true)), token[0]; at += step)
        rest.emplace_back(token);
    EXPECT_EQ(rest, (std::vector<std::string>{"SetSizeTab", "0.5", "1.5"}));

    // "=" and "." are parts of tokens; "=" stands alone only between spaces.
    at = ReadScriptToken("a=b.c d", token, sizeof token, false);
    EXPECT_STREQ(token, "a=b.c");
    EXPECT_EQ(at, 5u);
    at = ReadScriptToken(" = \"x", token, sizeof token, true);
    EXPECT_STREQ(token, "=");
    EXPECT_EQ(at, 4u); // at the x

    // Spaces and every collected separator, in their order.
    EXPECT_EQ(SkipScriptSeparators(" = (\"x", collected, sizeof collected), 5u);
    EXPECT_STREQ(collected, "=(\"");
    EXPECT_EQ(SkipScriptSeparators("x", collected, sizeof collected), 0u);
    EXPECT_STREQ(collected, "");

    // An empty line or a line of separators gives an empty token.
    EXPECT_EQ(ReadScriptToken("", token, sizeof token, true), 0u);
    EXPECT_STREQ(token, "");
    EXPECT_EQ(ReadScriptToken(" (,)\r\n", token, sizeof token, true), 6u);
    EXPECT_STREQ(token, "");
}

TEST(ScriptLineReader, LongTokensAndSeparatorRunsAreCut)
{
    char small[4];
    const std::string word = std::string(500, 'k') + " next";
    const size_t at = ReadScriptToken(word.c_str(), small, sizeof small, true);
    EXPECT_STREQ(small, "kkk");
    // 500 letters and the space after them are passed although only three letters fit, so a cut
    // token does not leave its tail to be read as the next one.
    EXPECT_EQ(at, 501u);

    const std::string runs(300, ',');
    EXPECT_EQ(SkipScriptSeparators(runs.c_str(), small, sizeof small), 300u);
    EXPECT_STREQ(small, ",,,");

    char rest[6];
    // The length counts the 18 characters before the quote, not the five that fit; the quote
    // itself is left unread.
    EXPECT_EQ(ReadScriptRest("Graphics Effects\\x\")", rest, sizeof rest), 18u);
    EXPECT_STREQ(rest, "Graph");
}

TEST(ScriptLineReader, TheRestKeepsSpacesUpToAQuoteBracketCommaOrLineEnd)
{
    char rest[64];
    struct SCase
    {
        const char* Text;
        const char* Rest;
    };
    // Each stop character is tried once, then a text that ends without one, and last a text that
    // starts with one and so gives an empty rest.
    const SCase cases[] = {
        {"Graphics\\My Effects\"\r\n", "Graphics\\My Effects"},
        {"a b)c", "a b"},
        {"a b,c", "a b"},
        {"a b(c", "a b"},
        {"a b\rc", "a b"},
        {"a b\nc", "a b"},
        {"a b", "a b"},
        {"\"", ""},
    };
    for (const SCase& c : cases)
    {
        ReadScriptRest(c.Text, rest, sizeof rest);
        EXPECT_STREQ(rest, c.Rest) << c.Text;
    }
}

TEST(ScriptLineReader, AFileOf0x20000BytesIsReadWholeALongerOneIsCut)
{
    zvtest::TempDir dir;
    std::vector<char> text;
    // The sizes cover an empty file, a short one, the exact limit, one byte more and three times
    // the limit. The same vector is used throughout, so each read must replace what the last one
    // left.
    for (size_t size : {size_t(0), size_t(17), PARTICLE_SCRIPT_MAX_BYTES, PARTICLE_SCRIPT_MAX_BYTES + 1,
                        PARTICLE_SCRIPT_MAX_BYTES * 3})
    {
        std::string bytes(size, 'a');
        // A pattern that repeats every 23 bytes makes a shifted or repeated block show up, which a
        // file of equal letters would hide.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char('a' + i % 23);
        const auto path = dir.Write("script" + std::to_string(size) + ".lua", bytes);
        ASSERT_TRUE(ReadScriptFile(path.c_str(), text)) << size;
        const size_t kept = std::min(size, PARTICLE_SCRIPT_MAX_BYTES);
        ASSERT_EQ(text.size(), kept) << size;
        EXPECT_EQ(std::string(text.begin(), text.end()), bytes.substr(0, kept)) << size;
    }
    EXPECT_FALSE(ReadScriptFile((dir.Path() / "missing.lua").c_str(), text));
    // A failed read also empties the vector, so the text of the file read before cannot be
    // mistaken for this one's.
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(ReadScriptFile(nullptr, text));
}
