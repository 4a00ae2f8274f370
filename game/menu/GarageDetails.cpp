// The left half of the garage page: the chosen car's picture, title, data
// lines and performance bars, and in garage mode its livery swatches.
#include "engine/render/HgeAnimation.h"
#include "game/data/GameData.h"
#include "game/menu/GarageMenu.h"
#include "game/menu/MenuTexts.h"
#include "game/menu/PageTexts.h"

#include <cstdio>

namespace
{

constexpr uint32_t OPTION_MILES = 1u << 30;
constexpr float MILES_PER_KM = 0.62137f;
// 60 mph is about 96.6 km/h, so the sprint ends slightly sooner than one to 100 km/h: 10.0 s is
// shown as 9.5 s.
constexpr float SIXTY_MPH_SHARE = 0.95f; // 0-60 mph against 0-100 km/h
// A performance of 50 makes a bar 580 wide.
constexpr float BAR_TEXELS = 11.6f;      // bar source width per performance point
constexpr size_t TITLE_SIZE = 128;

// The title's text entry keeps pointing here after ShowDetails returns, so the buffer has to be
// static.
char s_Title[TITLE_SIZE];

// Owned liveries by their flags, whatever count the file recorded.
int32_t OwnedLiveries(const SGarageEntry& entry)
{
    int32_t n = 0;
    for (uint8_t owned : entry.liveries)
        n += owned ? 1 : 0;
    return n;
}

// The livery shown in slot s: slot owned - 1 - d holds the d-th owned
// livery; -1 for an empty slot.
int32_t LiveryOfSlot(const SGarageEntry& entry, int32_t slot)
{
    // With liveries 0 and 2 owned the count is 2: slot 0 wants d = 1 and gets livery 2, slot 1
    // gets livery 0, and slot 2 wants -1, which no d matches.
    const int32_t wanted = OwnedLiveries(entry) - 1 - slot;
    // d advances only for owned liveries, since the flag is tested first.
    for (int32_t l = 0, d = 0; l < PROFILE_LIVERIES; ++l)
        if (entry.liveries[l] && d++ == wanted)
            return l;
    return -1;
}

// Takes 0xRRGGBB and ignores the top byte: 0xFF8000 gives 1, about 0.5 and 0, with full alpha.
void SetRgb(float* colour, int32_t rgb)
{
    colour[0] = float((rgb >> 16) & 0xFF) / 255.0f;
    colour[1] = float((rgb >> 8) & 0xFF) / 255.0f;
    colour[2] = float(rgb & 0xFF) / 255.0f;
    colour[3] = 1.0f;
}

} // namespace

// BrandName upper-cased (ASCII letters only: other bytes are code-page
// characters), its first 0xE9 made 0xC9, a line break and CarName; cut to
// the buffer.
void FormatGarageTitle(char* out, size_t size, const SCarInfo& car)
{
    // As large as BrandName itself; the loop stops one short, so there is room for the terminator
    // even when the source has none.
    char brand[sizeof car.BrandName];
    bool accent = false;
    size_t i = 0;
    for (; i + 1 < sizeof brand && car.BrandName[i]; ++i)
    {
        // Unsigned, because where char is signed the byte 0xE9 would be negative and never match
        // below.
        unsigned char c = static_cast<unsigned char>(car.BrandName[i]);
        if (c >= 'a' && c <= 'z')
            c = static_cast<unsigned char>(c - 'a' + 'A');
        else if (c == 0xE9 && !accent)
        {
            c = 0xC9;
            accent = true;
        }
        brand[i] = static_cast<char>(c);
    }
    brand[i] = 0;
    // The precision stops the read at the end of the CarName array when the name fills it without
    // a terminator.
    std::snprintf(out, size, "%s\n%.*s", brand, int(sizeof car.CarName), car.CarName);
}

void FormatGarageSpecLine(char* out, size_t size, int32_t line, const char* label, const SCarInfo& car,
                          bool miles)
{
    switch (line)
    {
    case 1:
        // The converted speed is cut to a whole number: 300 km/h is 186.4 mph and prints 186.
        if (miles)
            std::snprintf(out, size, "%s %i Mph", label, int32_t(float(car.TopSpeed) * MILES_PER_KM));
        else
            std::snprintf(out, size, "%s %i Kmh", label, car.TopSpeed);
        return;
    case 2:
        if (miles)
            std::snprintf(out, size, "%s 0-60 Mph %.1f s", label, double(car.Acceleration * SIXTY_MPH_SHARE));
        else
            std::snprintf(out, size, "%s 0-100 Kmh %.1f s", label, double(car.Acceleration));
        return;
    case 3:
        std::snprintf(out, size, "%s %i Kg", label, car.Weight);
        return;
    case 4:
        std::snprintf(out, size, "%s %i cc", label, car.EngineSize);
        return;
    case 5:
        std::snprintf(out, size, "%s %i", label, car.GearCount);
        return;
    case 6:
        std::snprintf(out, size, "%s %i", label, car.Year);
        return;
    default:
        std::snprintf(out, size, "%s", label);
    }
}

// Applies a pressed swatch to the selected garage car first, then redraws all slots from the
// entry, so the display follows a choice within the same call. In shop mode the entry is null and
// every swatch is hidden.
void SGarageMenu::ShowLiveries(CGameData& data)
{
    SGarageEntry* entry = shopMode == GARAGE_MODE_SHOP
                              ? nullptr
                              : data.ProfileManager.FindGarageEntry(
                                    data.Profile.block.selection[GARAGE_RECORD_GARAGE].carIndex);
    // Swatch items lie slot after slot, so layer 2 of slot 1 is GARAGE_SWATCH_LAYERS + 2 items
    // past the first.
    auto layer = [&](int32_t slot, int32_t l) -> SMenuItem&
    { return items[GARAGE_ITEM_SWATCH0 + GARAGE_SWATCH_LAYERS * slot + l]; };
    if (!entry || !entry->car)
    {
        for (int32_t k = 0; k < GARAGE_SWATCH_SLOTS * GARAGE_SWATCH_LAYERS; ++k)
            ShowGarageItem(items[GARAGE_ITEM_SWATCH0 + k], false);
        return;
    }
    // A pressed base of another livery makes it current; each choice
    // unpresses every other slot, so the scan ends.
    for (int32_t pass = 0; pass <= GARAGE_SWATCH_SLOTS; ++pass)
    {
        bool chosen = false;
        for (int32_t i = 0; i < GARAGE_SWATCH_SLOTS && !chosen; ++i)
        {
            const int32_t livery = LiveryOfSlot(*entry, i);
            // The current livery's base is kept down by the code below, so it must be skipped or
            // it would hide a newly pressed one.
            if (!layer(i, 0).down || livery < 0 || livery == entry->selectedLivery)
                continue;
            entry->selectedLivery = livery;
            // The garage entry stays the same pointer when only its livery changes, so ShowDetails
            // needs this flag to reload the picture.
            pictureStale = true;
            // Without this the former livery's base, still down, would count as a new press on the
            // next pass and take the choice back.
            for (int32_t j = 0; j < GARAGE_SWATCH_SLOTS; ++j)
                for (int32_t l = 0; l < GARAGE_SWATCH_LAYERS && j != i; ++l)
                    layer(j, l).down = false;
            chosen = true;
        }
        if (!chosen)
            break;
    }
    const int32_t owned = OwnedLiveries(*entry);
    int32_t d = 0;
    for (int32_t l = 0; l < PROFILE_LIVERIES; ++l)
    {
        if (!entry->liveries[l])
            continue;
        // The same mapping as LiveryOfSlot, run from livery to slot. The two must agree, or a
        // press would choose another livery than the one drawn.
        const int32_t slot = owned - 1 - d;
        for (int32_t k = 0; k < 3; ++k)
            ShowGarageItem(layer(slot, k), true);
        ShowGarageItem(layer(slot, 3), false);
        SetRgb(layer(slot, 1).downColour, entry->car->FirstColor[l]);
        SetRgb(layer(slot, 2).downColour, entry->car->SecondColor[l]);
        for (int32_t k = 0; k < GARAGE_SWATCH_LAYERS; ++k)
            layer(slot, k).down = l == entry->selectedLivery;
        ++d;
    }
    // d now equals the number of owned liveries, so the slots from here on are empty.
    for (int32_t slot = d; slot < GARAGE_SWATCH_SLOTS; ++slot)
        for (int32_t k = 0; k < GARAGE_SWATCH_LAYERS; ++k)
            ShowGarageItem(layer(slot, k), false);
}

// Works over repeated calls: one that sees a new subject hides the picture and requests a preview,
// later ones return early until it is loaded, and from then on each call refreshes the texts and
// moves the fade and bars a step.
void SGarageMenu::ShowDetails(CGameData& data)
{
    SCarPreviewSlot& large = carPreviews[MENU_CAR_PREVIEW_LARGE];
    SGarageEntry* subject = nullptr;
    if (shopMode == GARAGE_MODE_SHOP)
    {
        const int32_t index = data.Profile.block.selection[GARAGE_RECORD_SHOP].carIndex;
        const SCarInfo* car = index >= 0 ? data.Catalogue.FindCarInClassLists(index) : nullptr;
        // The shop reuses one entry for whatever car is selected, so its pointer alone doesn't
        // reveal a change; the car is compared instead.
        if (car != shopPreviewEntry.car)
            pictureStale = true;
        shopPreviewEntry.car = car;
        shopPreviewEntry.selectedLivery = 0;
        subject = car ? &shopPreviewEntry : nullptr;
    }
    else
        subject =
            data.ProfileManager.FindGarageEntry(data.Profile.block.selection[GARAGE_RECORD_GARAGE].carIndex);

    SMenuItem& picture = items[GARAGE_ITEM_PICTURE];
    SMenuItem& title = items[GARAGE_ITEM_TITLE];
    if (subject != large.entry || pictureStale)
    {
        picture.visible = title.visible = false;
        picture.downColour[3] = 0.0f;
        // The worker reads the slot: a change waits until it is idle.
        if (carPreviewsLoading.load(std::memory_order_acquire))
            return;
        // Cleared only past the idle check. A change met while the worker is busy therefore stays
        // pending and is taken up by a later call.
        pictureStale = false;
        large.entry = subject;
        // Reset before the new request, so the previous car's picture can't pass for the new one.
        large.loaded = false;
        const bool request = subject && subject->car;
        large.requested = request;
        if (request)
            LoadCarPreviews();
        return;
    }
    // The sprite is read only after this flag is seen set; acquire order keeps that read from
    // moving ahead of it.
    if (!large.loaded.load(std::memory_order_acquire) || !subject || !subject->car)
        return;
    const SCarInfo& car = *subject->car;
    picture.sprite = large.sprite;
    g_GarageTitleText.Text = s_Title;
    FormatGarageTitle(s_Title, sizeof s_Title, car);
    const bool miles = (data.Profile.block.optionWord & OPTION_MILES) != 0;
    for (int32_t k = 0; k < GARAGE_SPEC_LINES; ++k)
    {
        char id[16];
        std::snprintf(id, sizeof id, "GARAGESP%i", k + 1);
        const SStringEntry* label = FindGarageText(id);
        SStringEntry& line = g_GarageSpecTexts[k];
        if (label)
        {
            line.Font = label->Font;
            line.Alignment = label->Alignment;
            line.Scale = label->Scale;
        }
        // A label the table lacks leaves its line empty.
        if (line.Text && label && label->Text)
            FormatGarageSpecLine(line.Text, GARAGE_SPEC_SIZE, k, label->Text, car, miles);
        else if (line.Text)
            line.Text[0] = 0;
        items[GARAGE_ITEM_SPEC0 + k].visible = true;
    }
    float& a = picture.downColour[3];
    // Covers 3% of the remaining way per call: 0, 0.03, 0.0591 and so on towards 1. The speed
    // follows the call rate, not elapsed time.
    a += (1.0f - a) * 0.03f;
    picture.visible = title.visible = true;
    for (int32_t k = 0; k < GARAGE_BARS; ++k)
    {
        float& width = items[GARAGE_ITEM_BAR0 + k].sourceRect[2];
        // Moves a tenth of the remaining way: towards 580 from 0 the width goes to 58, then 110.2.
        // A car change doesn't reset it here, so bars slide from the previous car's values.
        width += (float(car.Performance[k]) * BAR_TEXELS - width) * 0.1f;
    }
}
