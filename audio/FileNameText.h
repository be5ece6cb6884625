// File names between their bytes and sf::String, so that any name the file system holds
// survives the trip through the decoder's interface.
#pragma once

#include <SFML/System/String.hpp>

#include <string>

/// The name's text: valid UTF-8 as its characters (as sf::String::fromUtf8 gives them), every
/// other byte b as the reserved code point 0xDC00 + b (U+DC80 to U+DCFF, which no valid UTF-8
/// holds), so that fileNameBytes gives the same bytes back.
sf::String fileNameText(const std::string& bytes);

/// The bytes of a name made by fileNameText: its characters as UTF-8, each reserved code
/// point as the one byte it stands for.
std::string fileNameBytes(const sf::String& text);
