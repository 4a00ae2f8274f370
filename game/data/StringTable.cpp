#include "game/data/StringTable.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/Script.h"
#include "game/data/InterfaceFonts.h"
#include "game/data/Language.h"

#include <cmath>
#include <cstdio>
#include <cstring>

CSortedMap g_StringTable;

namespace
{

int32_t TruncateToInt(lua_Number value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value); // toward zero
}

} // namespace

// Raises no Lua error (a bad call must not end the rest of the file), and
// nothing with a destructor lives here in case Lua unwinds anyway.
int DefineString(lua_State* L)
{
    const int arguments = lua_gettop(L);
    lua_getglobal(L, "StringID");
    const char* id = lua_isstring(L, -1) ? lua_tostring(L, -1) : nullptr;
    // Without an id or a text there is nothing to define: the call is
    // ignored, and a later definition of the id may still give it.
    if (!id || arguments < 1 || !lua_isstring(L, 1))
        return 0;
    const uint32_t key = HashName(id);
    if (g_StringTable.Contains(key))
        return 0;

    EInterfaceFont font = FONT_PROXIMATHIN;
    float scale = 1.0f;
    int32_t alignment = 2;
    if (arguments >= 4)
        alignment = TruncateToInt(lua_tonumber(L, 4)); // 0 when not a number
    if (arguments >= 3 && lua_type(L, 3) == LUA_TSTRING)
        FindInterfaceFont(lua_tostring(L, 3), font);
    if (arguments >= 2)
        scale = static_cast<float>(lua_tonumber(L, 2)); // 0.0 when not a number

    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    SStringEntry* entry = new SStringEntry{copy, g_InterfaceFonts[font], alignment, scale, 1.0f};
    if (!g_StringTable.Insert(key, entry))
    {
        delete[] entry->Text;
        delete entry;
    }
    return 0;
}

void RegisterStringFunctions()
{
    SetScriptFunction("DefineString", DefineString);
}

void FreeStringTable()
{
    for (uint32_t i = 0; i < g_StringTable.GetCount(); ++i)
    {
        SStringEntry* entry = g_StringTable.ValueAtAs<SStringEntry>(i);
        delete[] entry->Text;
        delete entry;
    }
    g_StringTable.Clear();
}

bool LoadStringTable(int32_t languageIndex)
{
    FreeStringTable();
    LoadLanguageFonts(languageIndex);
    RegisterStringFunctions();

    VMRKERNEL::CKernel* kernel = GetKernel();
    const char* textPath = kernel->GetPath("PATH_TEXT");
    char path[512];
    if (!textPath || std::snprintf(path, sizeof path, "%s\\%s\\strings.def", textPath,
                                   GetLanguageCode(languageIndex)) >= int(sizeof path))
        return false;
    // Texts defined before an error stay; the host shows the error.
    return RunScriptFile(path, true);
}
