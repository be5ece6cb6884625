/*
 * Default bodies for the decoder's optional members: the four text queries give empty strings, and
 * no decoder counts as a network stream or changed.
 */
#include "audio/Decoder.h"

#include <locale>

Decoder::~Decoder() = default;

sf::String Decoder::title()
{
    // An empty string, built with a copy of the current global locale.
    return sf::String("", std::locale());
}

sf::String Decoder::artist()
{
    return sf::String("", std::locale());
}

sf::String Decoder::album()
{
    return sf::String("", std::locale());
}

sf::String Decoder::comment()
{
    return sf::String("", std::locale());
}

bool Decoder::isNetworkStream() const
{
    return false;
}

bool Decoder::isSourceChanged() const
{
    return false;
}
