// The one font of every text in the user interface, and its embedded bytes.
#pragma once

#include <SFML/Graphics/Font.hpp>
#include <cstddef>

/// Empty until loadGlobalFont (or the entry point's own loadFromMemory) has
/// run. Built before, and destroyed after, every other static object of the
/// program, so static texts may refer to it.
extern sf::Font globalFont;

/// A complete monospace TrueType font file (DejaVu Sans Mono), compiled into
/// the program; embeddedFontSize counts its bytes.
extern const unsigned char embeddedFont[];
extern const std::size_t embeddedFontSize;

/// Loads globalFont from embeddedFont; false if the font library refused it.
/// The bytes stay in program data, as sf::Font requires for a memory font.
bool loadGlobalFont();
