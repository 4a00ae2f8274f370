#include "game/menu/MenuControl.h"

#include "engine/kernel/Kernel.h"
#include "engine/render/Render.h"
#include "engine/render/Videos.h"
#include "engine/world/EngineRoot.h"
#include "game/menu/PageMovie.h"

#include <cstdio>

namespace
{

constexpr float MOVIE_CROSS_FADE = 0.25f; // seconds
// A started movie shows from almost nothing until the player's first frame.
constexpr float MOVIE_START_FADE = 0.01f;
constexpr int32_t MOVIE_KEY = 0; // the draw pass under the 2D layer
constexpr float MOVIE_VOLUME = 1.0f;

VELMOR::CRender* FindRender()
{
    VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot();
    return root ? root->GetRootRenderer() : nullptr;
}

int32_t NextSlot(int32_t slot)
{
    return (slot + 1) % MENU_MOVIE_SLOTS;
}

bool IsSlot(int32_t slot)
{
    return slot >= 0 && slot < MENU_MOVIE_SLOTS;
}

// Starts a slot's movie playing from where it stands, with the fades the
// caller set.
void StartMovie(CMenuControl& menu, int32_t slot)
{
    VELMOR::SVideo* video = menu.movieSlots[slot];
    if (!video)
        return;
    menu.movieStarted[slot] = true;
    video->Loops = menu.movieLoop[slot] ? -1 : 0;
    video->Alpha = menu.movieAlpha[slot];
    VELMOR::ResumeVideo(video);
    video->FadeFactor = MOVIE_START_FADE;
}

void StartWithoutFades(CMenuControl& menu, int32_t slot)
{
    if (VELMOR::SVideo* video = menu.movieSlots[slot])
        video->FadeInTime = video->FadeOutTime = 0.0f;
    StartMovie(menu, slot);
}

} // namespace

bool CMenuControl::PostUpdate()
{
    if (loading.load(std::memory_order_acquire))
        return true;

    // Movies faded out behind the current one give their slots back.
    for (int32_t slot = 0; slot < MENU_MOVIE_SLOTS; ++slot)
        if (movieStarted[slot] && slot != currentMovie && movieSlots[slot] &&
            movieSlots[slot]->FadeFactor == 0.0f)
        {
            CloseMovieSlot(slot);
            movieCrossFading = false;
        }

    // A request for a slot that holds no movie is dropped: the current one plays on.
    if (IsSlot(requestedMovie) && movieSlots[requestedMovie])
    {
        if (IsSlot(currentMovie) && movieSlots[currentMovie] && currentMovie != requestedMovie)
        {
            movieCrossFading = true;
            VELMOR::SVideo* current = movieSlots[currentMovie];
            current->FadeOutTime = MOVIE_CROSS_FADE;
            current->FadeOutEnd = -1.0f; // from its next frame on
            // Movies queued between the two are passed over.
            for (int32_t slot = NextSlot(currentMovie); slot != requestedMovie; slot = NextSlot(slot))
                CloseMovieSlot(slot);
            VELMOR::SVideo* next = movieSlots[requestedMovie];
            next->FadeInTime = MOVIE_CROSS_FADE;
            next->FadeOutTime = 0.0f;
            StartMovie(*this, requestedMovie);
        }
        currentMovie = requestedMovie;
    }
    requestedMovie = -1;

    if (IsSlot(currentMovie) && movieQueued[currentMovie] && movieSlots[currentMovie])
    {
        VELMOR::SVideo* video = movieSlots[currentMovie];
        if (video->Paused && !movieStarted[currentMovie])
            StartWithoutFades(*this, currentMovie);
        video->Alpha = movieAlpha[currentMovie];
        if (movieStarted[currentMovie] && !movieLoop[currentMovie] &&
            (video->Paused || video->CurrentFrame == video->FrameCount - 1))
        {
            // A one-shot movie hands over to the one queued after it.
            CloseMovieSlot(currentMovie);
            const int32_t next = NextSlot(currentMovie);
            if (movieQueued[next] && movieSlots[next])
            {
                currentMovie = next;
                StartWithoutFades(*this, next);
            }
        }
    }
    return true;
}

void OpenGraphicsMovie(CMenuControl* owner, const char* name, float alpha)
{
    const char* graphics = GetKernel()->GetPath("PATH_GRAPHICS");
    char path[512];
    if (owner && graphics && name &&
        std::snprintf(path, sizeof path, "%s\\Movies\\%s", graphics, name) < int(sizeof path))
        owner->OpenPageMovie(path, true, alpha);
}

void CMenuControl::OpenPageMovie(const char* path, bool loop, float alpha)
{
    VELMOR::CRender* render = FindRender();
    if (!render || !path)
        return;
    const int32_t slot = IsSlot(currentMovie) ? NextSlot(currentMovie) : 0;
    // Two pages entered before a post-update: the first one's movie goes.
    CloseMovieSlot(slot);
    VELMOR::SVideo* video = render->OpenVideo(path, MOVIE_KEY, MOVIE_VOLUME);
    if (!video)
        return; // missing, or no free video slot: nothing to play
    movieSlots[slot] = video;
    movieQueued[slot] = true;
    movieStarted[slot] = false;
    movieLoop[slot] = loop;
    movieAlpha[slot] = alpha;
    requestedMovie = slot;
}

void CMenuControl::CloseMovieSlot(int32_t slot)
{
    if (!IsSlot(slot))
        return;
    if (VELMOR::SVideo* video = movieSlots[slot])
    {
        video->Alpha = 1.0f;
        video->Paused = 1;
        video->Hidden = 1;
        video->GotoFrame = 0;
        if (VELMOR::CRender* render = FindRender())
            render->CloseVideo(video);
    }
    movieSlots[slot] = nullptr;
    movieQueued[slot] = false;
    movieStarted[slot] = false;
}

void CMenuControl::CloseAllMovies()
{
    for (int32_t slot = 0; slot < MENU_MOVIE_SLOTS; ++slot)
        CloseMovieSlot(slot);
    currentMovie = requestedMovie = -1;
    movieCrossFading = false;
}
