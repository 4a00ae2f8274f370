#pragma once
#include <cstdint>
#include <memory>

#include "game/menu/MenuPage.h"

class CGameData;
struct SEventInfo;
struct SEventProgress;
struct SGarageEntry;

// pageFlags bits of the overview.
constexpr int32_t OVERVIEW_FLAG_ONLINE = 4;         // pushed by an online challenge page
constexpr int32_t OVERVIEW_FLAG_CAREER = 8;         // pushed by the career event page
constexpr int32_t OVERVIEW_FLAG_ONLINE_ARCADE = 16; // only passed on to the garage

// The profile's selection record of the career pages.
constexpr int32_t CAREER_SELECTION_RECORD = 3;
constexpr int32_t OVERVIEW_CAR_CELLS = 8;
constexpr int32_t OVERVIEW_CLASS_TABS = 5;
constexpr int32_t OVERVIEW_PERFORMANCE_BARS = 5;

// The last page before a career race (or, online, before the challenge
// room): the event's banner, facts, objectives and prizes, its track's
// pictures and the car choice. Its Unload also serves the arcade page.
struct SCareerEventOverviewMenu : SMenuPage
{
    SCareerEventOverviewMenu();
    ~SCareerEventOverviewMenu() override;
    void Update(float dt, bool focused) override;
    void Unload() override;
    void Enter(int32_t mode) override;

    // Item bookmarks (pageValues).
    int32_t HelpItem() const { return pageValues[0]; }
    int32_t PreviewItem() const { return pageValues[1]; }
    int32_t ClassTabItem() const { return pageValues[2]; }
    int32_t CarCellItem() const { return pageValues[3]; } // button, picture, text per cell
    int32_t ControlItem() const { return pageValues[4]; } // up, down, switch on, off, 5 bars

    // The car-cell texts and the large car's, made by Enter(1) and freed by
    // Unload (or with the page when the menus end on it).
    struct SCarTexts;
    std::unique_ptr<SCarTexts> carTexts;

private:
    void BuildItems(CGameData& data, SEventProgress& progress);
    void ChooseCar(CGameData& data, const SEventInfo& event);
    void HandleInput(CGameData& data, const SEventInfo& event, bool focused);
    void ShowTrack(const SEventInfo& event);
    void ShowTabs(CGameData& data, const SEventInfo& event);
    void ShowCars(CGameData& data, const SEventInfo& event);
    void StepOnline(CGameData& data, float dt);
    bool Online() const { return (pageFlags & OVERVIEW_FLAG_ONLINE) != 0; }
};

// The help box of the current event's race type; then its sound.
void ShowEventHelpBox(SMenuPage* page);
