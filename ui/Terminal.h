// A text panel that is also a string stream: what was written since the last update is shown.
#pragma once

#include "ui/Interface.h"

#include <SFML/Graphics/Text.hpp>
#include <SFML/System/Vector2.hpp>

#include <sstream>

/// Each update replaces the shown text with whatever was inserted since the
/// previous update (up to the first zero byte) and empties the stream; the
/// content is 880 wide and as high as the text, so the scroll bars cover it.
/// Main thread only.
class Terminal : public Interface, public std::stringstream
{
public:
    /// globalFont, character size 11, white, at the panel origin.
    sf::Text text;

    /// Content 880 x 200 until the first update.
    explicit Terminal(const sf::Vector2u& viewSize);
    ~Terminal() override;

    /// Moves the stream's content into text; does not update the bars'
    /// catchers as Interface::update would (setContentSize does that).
    void update() override;
};

/// The process's one terminal, view 600 x 150, built before main runs.
extern Terminal terminal;
