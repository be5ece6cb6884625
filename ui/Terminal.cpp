#include "ui/Terminal.h"

#include "ui/GlobalFont.h"

#include <cmath>
#include <string>

Terminal terminal(sf::Vector2u(600, 150));

Terminal::Terminal(const sf::Vector2u& viewSize)
    : Interface(sf::Vector2u(880, 200),
                sf::Vector2f(static_cast<float>(viewSize.x), static_cast<float>(viewSize.y))),
      std::stringstream(std::ios::in | std::ios::out), text(sf::String(), globalFont, 11)
{
    addDrawable(&text);
}

Terminal::~Terminal() = default;

void Terminal::update()
{
    // An empty stream copies nothing: no allocation on the usual quiet pass.
    const std::string content = str();
    // From the characters up to the first zero byte, widened with the
    // default locale.
    text.setString(sf::String(content.c_str()));
    if (!content.empty())
        str(std::string());
    const float height = text.getGlobalBounds().height;
    const unsigned contentHeight = height > 0 ? static_cast<unsigned>(std::trunc(height)) : 0;
    setContentSize(sf::Vector2u(880, contentHeight));
}
