/*
 * Sorts the program's arguments into a map from option name to list of values, in one pass that
 * remembers which option is being filled.
 */
#include "engine/kernel/CommandLine.h"

#include <cstring>

namespace
{
bool IsOptionName(const char* arg)
{
    // A lone "-" and "-7" are values, "-x" is a name.
    return arg && arg[0] == '-' && arg[1] != '\0' && !(arg[1] >= '0' && arg[1] <= '9');
}
} // namespace

int32_t CCommandLine::Parse(int argc, const char* const* argv)
{
    Options.clear();
    // Null until the first option, so arguments before it are dropped. A std::map keeps its
    // elements in place as others are added, so the pointer stays valid.
    std::vector<std::string>* current = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        const char* arg = argv[i];
        if (!arg)
            continue;
        if (IsOptionName(arg))
        {
            std::vector<std::string> values;
            if (i + 1 < argc && argv[i + 1] && !IsOptionName(argv[i + 1]))
                values.emplace_back(argv[++i]);
            // A repeated option: the first entry stays and its values grow.
            current = &Options.try_emplace(arg, std::move(values)).first->second;
        }
        else if (current)
            current->emplace_back(arg);
    }
    return int32_t(Options.size());
}

bool CCommandLine::HasOption(const char* name) const
{
    return name && Options.count(name) != 0;
}

const std::vector<std::string>* CCommandLine::GetValues(const char* name) const
{
    if (!name)
        return nullptr;
    auto it = Options.find(name);
    return it == Options.end() ? nullptr : &it->second;
}
