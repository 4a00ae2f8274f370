#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The program's options: "-name" followed by its values. An argument that
// starts with '-' and a character other than a digit names an option
// ("-7" is a value); other arguments are values of the option before them.
class CCommandLine
{
public:
    // From the second argument on (the first is the program). Returns the
    // number of options held. A repeated option keeps its first entry.
    int32_t Parse(int argc, const char* const* argv);
    // Names are compared case-sensitively, dash included ("-resetprofile").
    bool HasOption(const char* name) const;
    // The option's values, null when the option was not given.
    const std::vector<std::string>* GetValues(const char* name) const;

private:
    std::map<std::string, std::vector<std::string>> Options;
};
