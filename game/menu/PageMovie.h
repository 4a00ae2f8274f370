#pragma once

class CMenuControl;

// Opens "<graphics>\Movies\<name>" as the page's looping background movie,
// cross-fading over alpha; nothing without a menu or a graphics folder, or
// when the path does not fit.
void OpenGraphicsMovie(CMenuControl* owner, const char* name, float alpha);
