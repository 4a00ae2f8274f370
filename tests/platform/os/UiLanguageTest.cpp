#include "platform/os/UiLanguage.h"

#include <gtest/gtest.h>

using plat::os::PrimaryLanguage;
using plat::os::UiLanguageFromEnvironment;

TEST(UiLanguage, ComesFromTheLocaleVariables)
{
    const struct
    {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        uint16_t primary;
    } cases[] = {
        {nullptr, nullptr, "fr_FR.UTF-8", 0x0C},
        {nullptr, nullptr, "de_DE", 0x07},
        {nullptr, nullptr, "es", 0x0A},
        {nullptr, nullptr, "it_IT@euro", 0x10},
        {nullptr, nullptr, "pl_PL.ISO-8859-2", 0x15},
        {nullptr, nullptr, "pt_BR.UTF-8", 0x16},
        {nullptr, nullptr, "en_GB.UTF-8", 0x09},
        {"de_AT.UTF-8", "fr_FR", "es_ES", 0x07}, // LC_ALL wins
        {"", "fr_FR", "es_ES", 0x0C},            // an empty variable is skipped
        {nullptr, "it_IT", "es_ES", 0x10},
        {nullptr, nullptr, "C", 0x09},
        {nullptr, nullptr, "POSIX", 0x09},
        {nullptr, nullptr, "C.UTF-8", 0x09},
        {"C", nullptr, "de_DE", 0x09}, // "C" in LC_ALL still decides
        {nullptr, nullptr, nullptr, 0x09},
        {nullptr, nullptr, "xx_YY", 0x09},  // unknown language
        {nullptr, nullptr, "ger_DE", 0x09}, // not a two-letter code
    };
    for (const auto& c : cases)
    {
        const auto id = UiLanguageFromEnvironment(c.lcAll, c.lcMessages, c.lang);
        EXPECT_EQ(PrimaryLanguage(id), c.primary)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lang ? c.lang : "-");
        EXPECT_EQ(id & 0xFF, c.primary); // the low 8 bits are what the settings code maps from
    }
}
