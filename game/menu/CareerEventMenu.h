#pragma once
#include <cstdint>

#include "game/data/StringTable.h"
#include "game/menu/MenuPage.h"

class CGameData;
struct SGroupInfo;
struct SGroupProgress;

// Items of the career event page, in the order Enter makes them.
enum : int32_t
{
    CAREER_EVENT_BACK_ITEM,
    CAREER_EVENT_MONEY_ITEM,
    CAREER_EVENT_PREVIOUS_MONEY_ITEM,
    CAREER_EVENT_ORNAMENT_ITEM, // four
    CAREER_EVENT_SIDE_PANEL_ITEM = CAREER_EVENT_ORNAMENT_ITEM + 4,
    CAREER_EVENT_EMBLEM_ITEM,
    CAREER_EVENT_INNER_PANEL_ITEM,
    CAREER_EVENT_STAR_PLATE_ITEM,
    CAREER_EVENT_STAR_ITEM,
    CAREER_EVENT_STAR_COUNT_ITEM,
    CAREER_EVENT_EVENT_COUNT_ITEM,
    CAREER_EVENT_SCROLL_UP_ITEM,
    CAREER_EVENT_SCROLL_DOWN_ITEM,
    CAREER_EVENT_FIRST_ROW_ITEM,
};
constexpr int32_t CAREER_EVENT_ROWS = 10;
constexpr int32_t CAREER_EVENT_ROW_ITEMS = 10;
constexpr int32_t CAREER_EVENT_REVEAL_ROWS = 4;
constexpr int32_t CAREER_EVENT_FIRST_REVEAL_ITEM =
    CAREER_EVENT_FIRST_ROW_ITEM + CAREER_EVENT_ROWS * CAREER_EVENT_ROW_ITEMS;
constexpr int32_t CAREER_EVENT_TAB_NAME_SIZE = 64;

// Items of a row, from its strip.
enum : int32_t
{
    EVENT_ROW_STRIP,
    EVENT_ROW_HIGHLIGHT,
    EVENT_ROW_NUMBER,
    EVENT_ROW_NAME,
    EVENT_ROW_REQUIREMENT,
    EVENT_ROW_RACE_TYPE,
    EVENT_ROW_RACE_ICON,
    EVENT_ROW_STAR,
    EVENT_ROW_MEDAL,
    EVENT_ROW_MASTER,
};

// The events of the chosen career group, ten rows at a time; an unlocked
// event chosen becomes the current event and opens its overview. Events
// the last race unlocked are revealed one after the other.
struct SCareerEventMenu : SMenuPage
{
    SCareerEventMenu();
    void Update(float dt, bool focused) override;
    void Unload() override;
    void Enter(int32_t mode) override;

    // 1.0 when the money has just changed, falling to 0 (the money line
    // cross-fades from the previous amount). The menu entity's payment sets it.
    float moneyFlash = 0.0f;

    // The tab name: the group's name, smaller for long names.
    char tabNameBuffer[CAREER_EVENT_TAB_NAME_SIZE] = {};
    SStringEntry tabNameText = {};

private:
    void Build(CGameData& data, const SGroupProgress& record);
    void Focus(const CGameData& data, const SGroupInfo& group);
    void HandleInput(CGameData& data, const SGroupInfo& group, float dt, bool focused);
    void ShowRows(const CGameData& data, const SGroupInfo& group);
    void Reveal(int32_t k, int32_t j, const SGroupInfo& group, const char* name);
    void SetTabName(const SGroupInfo* group);
};

// The event count of a group as the page lists it: 0 to the catalogue's
// limit of events per group.
int32_t CareerGroupEventCount(const SGroupInfo& group);
