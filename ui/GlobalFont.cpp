#include "ui/GlobalFont.h"

// Static texts elsewhere (the terminal panel) keep a pointer to this font, so
// it is constructed ahead of, and destroyed after, the default-priority
// statics of every translation unit.
#if defined(__GNUC__)
sf::Font globalFont __attribute__((init_priority(101)));
#else
sf::Font globalFont;
#endif

bool loadGlobalFont()
{
    return globalFont.loadFromMemory(embeddedFont, embeddedFontSize);
}
