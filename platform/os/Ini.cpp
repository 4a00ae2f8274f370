/*
 * Reads INI text through SimpleIni but writes by editing lines, so that comments, blank lines and
 * the order of a file survive a write. Load passes the whole file to LoadText, and the getters
 * look only at that parsed copy. WriteIniString leaves the parser out: it splits the raw text,
 * replaces or inserts one key line and saves the joined result. ReadIniString and ReadIniInt load
 * the file afresh on each call, so they see earlier writes.
 */
#include "platform/os/Ini.h"

#include "platform/os/Path.h"
#include "platform/os/UserFolder.h"

// Bytes pass through unconverted: the game's texts are code-page text.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace plat::os
{

struct IniFile::SImpl
{
    // Multi-key keeps a repeated key's values in file order, so the first
    // one is what a lookup returns, as on Windows.
    CSimpleIniA Ini{false, true, false};
};

namespace
{

bool ReadWholeFile(const std::string& path, std::string& out)
{
    std::string host;
    if (!ResolvePath(path, PathOrigin::Program, host))
        return false;
    // Binary mode leaves line endings untouched, which SplitLines needs to keep them.
    std::ifstream in(host, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string Trim(const std::string& s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

bool EqualNoCase(const std::string& a, const char* b)
{
    return CompareNoCase(a, b) == 0;
}

bool HasLineBreak(const char* s)
{
    return std::strpbrk(s, "\r\n") != nullptr;
}

struct SLine
{
    std::string Text; // without its line ending
    std::string End;  // "\n", "\r\n" or "" for a last line without one
};

// Joining Text and End of all lines gives back the input exactly. "a\r\nb" becomes "a" with "\r\n"
// and "b" with an empty end; a final line break adds no empty line.
std::vector<SLine> SplitLines(const std::string& text)
{
    std::vector<SLine> lines;
    size_t pos = 0;
    while (pos < text.size())
    {
        const size_t nl = text.find('\n', pos);
        SLine line;
        if (nl == std::string::npos)
        {
            line.Text = text.substr(pos);
            pos = text.size();
        }
        else
        {
            size_t end = nl;
            line.End = "\n";
            // The check against pos keeps an empty line from looking at a byte before its own
            // start.
            if (end > pos && text[end - 1] == '\r')
            {
                --end;
                line.End = "\r\n";
            }
            line.Text = text.substr(pos, end - pos);
            pos = nl + 1;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// The section name of a "[name]" line.
bool SectionOf(const std::string& text, std::string& name)
{
    const std::string t = Trim(text);
    if (t.size() < 2 || t.front() != '[')
        return false;
    // What follows the bracket is ignored: "[ Video ] ; note" gives "Video".
    const size_t close = t.find(']');
    if (close == std::string::npos)
        return false;
    name = Trim(t.substr(1, close - 1));
    return true;
}

// The key name of a "name=value" line that is not a comment.
bool KeyOf(const std::string& text, std::string& name)
{
    const std::string t = Trim(text);
    // The bracket is excluded so that a section line such as "[a=b]" is not taken for a key.
    if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[')
        return false;
    const size_t eq = t.find('=');
    if (eq == std::string::npos)
        return false;
    // The first equals sign ends the name, so "a=b=c" has the key "a".
    name = Trim(t.substr(0, eq));
    return true;
}

} // namespace

IniFile::IniFile() : Impl(std::make_unique<SImpl>()) {}
IniFile::~IniFile() = default;

bool IniFile::Load(const std::string& path)
{
    std::string text;
    const bool ok = ReadWholeFile(path, text);
    // A failed load empties the object, so values from an earlier file do not linger.
    LoadText(ok ? text : std::string());
    return ok;
}

void IniFile::LoadText(const std::string& text)
{
    // SimpleIni adds loaded data to what it already holds, hence the reset.
    Impl->Ini.Reset();
    Impl->Ini.LoadData(text.data(), text.size());
}

bool IniFile::HasKey(const char* section, const char* key) const
{
    return section && key && Impl->Ini.GetValue(section, key, nullptr) != nullptr;
}

std::string IniFile::GetString(const char* section, const char* key, const char* defaultValue) const
{
    const char* value = (section && key) ? Impl->Ini.GetValue(section, key, nullptr) : nullptr;
    if (!value)
        return defaultValue ? defaultValue : "";
    std::string s = value;
    // One matching pair of quotes is removed. The size check keeps a lone quote from counting as
    // both ends.
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
        s = s.substr(1, s.size() - 2);
    return s;
}

int IniFile::GetInt(const char* section, const char* key, int defaultValue) const
{
    const std::string value = GetString(section, key, "");
    // An empty value, quoted or not, gives the default, while text without a number, such as
    // "abc", goes on to parse as 0.
    if (value.empty())
        return defaultValue;
    return ParseIniInt(value.c_str());
}

int ParseIniInt(const char* value)
{
    if (!value)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(value);
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    unsigned base = 10;
    // The prefix counts only with a hex digit behind it: "0x1F" gives 31, while "0xg" is read as
    // decimal and stops after the 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(p[2]))
    {
        base = 16;
        p += 2;
    }
    // Unsigned arithmetic wraps like the 32-bit result Windows returns.
    uint32_t result = 0;
    // Parsing ends at the first character that is no digit, so "12abc" gives 12.
    for (;; ++p)
    {
        unsigned digit;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (base == 16 && std::isxdigit(*p))
            digit = static_cast<unsigned>(std::tolower(*p) - 'a' + 10);
        else
            break;
        result = result * base + digit;
    }
    // Negating in unsigned arithmetic is defined for every value; "-1" becomes 0xFFFFFFFF, which
    // is -1 as an int.
    if (negative)
        result = 0u - result;
    return static_cast<int>(result);
}

std::string ReadIniString(const std::string& path, const char* section, const char* key,
                          const char* defaultValue)
{
    IniFile ini;
    // The result can be ignored: after a failed load the object is empty and the lookup returns
    // the default.
    ini.Load(path);
    return ini.GetString(section, key, defaultValue);
}

int ReadIniInt(const std::string& path, const char* section, const char* key, int defaultValue)
{
    IniFile ini;
    ini.Load(path);
    return ini.GetInt(section, key, defaultValue);
}

bool WriteIniString(const std::string& path, const char* section, const char* key, const char* value)
{
    // A line break inside any part would split the entry into extra lines. An empty value is
    // allowed, but a null one is refused and does not delete the key.
    if (!section || !key || !value || !*key || HasLineBreak(section) || HasLineBreak(key) ||
        HasLineBreak(value))
        return false;
    std::string host;
    if (!ResolvePath(path, PathOrigin::Program, host))
        return false;
    std::string text;
    ReadWholeFile(path, text); // a missing file starts empty
    // The reader skips a leading UTF-8 signature; so must the line matching,
    // or a first "[section]" line behind it would go unseen. It is kept.
    const size_t signature = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::vector<SLine> lines = SplitLines(text.substr(signature));
    // The first line decides the ending of added lines; a replaced line keeps its own.
    const std::string eol = (!lines.empty() && lines.front().End == "\r\n") ? "\r\n" : "\n";
    const std::string keyLine = std::string(key) + "=" + value;

    // The first section of that name, as Windows uses it.
    size_t sectionLine = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
    {
        std::string name;
        if (SectionOf(lines[i].Text, name) && EqualNoCase(name, section))
        {
            sectionLine = i;
            break;
        }
    }
    if (sectionLine == lines.size())
    {
        // Without this, the new header would be glued to an unfinished last line, as in
        // "a=1[Video]".
        if (!lines.empty() && lines.back().End.empty())
            lines.back().End = eol;
        lines.push_back({std::string("[") + section + "]", eol});
        lines.push_back({keyLine, eol});
    }
    else
    {
        // A new key goes behind this line, ahead of the blank lines before the next section. With
        // "[A]", "x=1", "" and "[B]" it ends at 1, and the key is inserted at 2.
        size_t lastContent = sectionLine; // last non-blank line of the section
        size_t i = sectionLine + 1;
        bool replaced = false;
        for (; i < lines.size(); ++i)
        {
            std::string name;
            // Any header ends the search, even one that repeats the same section name.
            if (SectionOf(lines[i].Text, name))
                break;
            if (KeyOf(lines[i].Text, name) && EqualNoCase(name, key))
            {
                // The whole line is replaced, with its spacing and anything after the old value.
                // Later repeats of the key stay, as lookups return the first.
                lines[i].Text = keyLine;
                replaced = true;
                break;
            }
            if (!Trim(lines[i].Text).empty())
                lastContent = i;
        }
        if (!replaced)
        {
            if (lines[lastContent].End.empty())
                lines[lastContent].End = eol;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastContent) + 1, SLine{keyLine, eol});
        }
    }

    std::string out = text.substr(0, signature);
    for (const SLine& line : lines)
        out += line.Text + line.End;
    return SaveFileAtomically(host, out);
}

} // namespace plat::os
