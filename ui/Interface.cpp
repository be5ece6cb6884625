/*
 * Base of a scrollable panel: a view onto its content, the content size and two scroll bars that
 * are entered first in both lists. draw walks the drawables backwards, so earlier entries cover
 * later ones, while catcherAt offers presses forwards, so whatever is drawn on top is asked first.
 * setViewSize resets the view to the origin, lets each bar update against it, then pins any axis
 * whose content is shorter than the view.
 */
#include "ui/Interface.h"

// Centring on half the size makes the view start at (0, 0). The members are initialised in
// declaration order, so contentWidth and contentHeight are set before the bars read them.
Interface::Interface(const sf::Vector2u& contentSize, const sf::Vector2f& viewSize)
    : view(sf::Vector2f(viewSize.x * 0.5f, viewSize.y * 0.5f), viewSize),
      contentWidth(contentSize.x), contentHeight(contentSize.y),
      verticalBar(&view, contentHeight, false), horizontalBar(&view, contentWidth, true)
{
    addMouseCatcher(&verticalBar);
    addMouseCatcher(&horizontalBar);
}

Interface::~Interface() = default;

void Interface::draw(sf::RenderTarget& target, sf::RenderStates) const
{
    for (auto it = drawables.rbegin(); it != drawables.rend(); ++it)
        target.draw(**it, sf::RenderStates::Default);
}

sf::Vector2u Interface::getContentSize() const
{
    return sf::Vector2u(contentWidth, contentHeight);
}

sf::Color Interface::getColor() const
{
    // Fully transparent white.
    return sf::Color(255, 255, 255, 0);
}

void Interface::setViewSize(float width, float height)
{
    view.setSize(width, height);
    // Reset to the origin first, so each bar's update starts from a known view.
    view.setCenter(width * 0.5f, height * 0.5f);
    verticalBar.update();
    horizontalBar.update();
    // Example: width 800 over content 600 puts the centre at x 400, showing 0 to 800.
    if (width > static_cast<float>(contentWidth))
        view.setCenter(width * 0.5f, view.getCenter().y);
    if (height > static_cast<float>(contentHeight))
        view.setCenter(view.getCenter().x, height * 0.5f);
}

void Interface::update()
{
    for (MouseCatcher* catcher : catchers)
        catcher->update();
}

void Interface::setContentSize(const sf::Vector2u& size)
{
    contentWidth = size.x;
    contentHeight = size.y;
    // The view itself is left unchanged here.
    verticalBar.setContentLength(size.y);
    horizontalBar.setContentLength(size.x);
}

void Interface::addMouseCatcher(MouseCatcher* catcher)
{
    catchers.push_back(catcher);
    drawables.push_back(catcher);
}

void Interface::addDrawable(const sf::Drawable* drawable)
{
    drawables.push_back(drawable);
}

MouseCatcher* Interface::catcherAt(float x, float y)
{
    // Asking is delivery: onMousePress may already change a catcher, for example a button's look.
    for (MouseCatcher* catcher : catchers)
        if (catcher->onMousePress(x, y))
            return catcher;
    return nullptr;
}

bool Interface::viewportContains(unsigned x, unsigned y, unsigned windowWidth,
                                 unsigned windowHeight) const
{
    const sf::FloatRect r = view.getViewport();
    const double w = windowWidth, h = windowHeight;
    // Example: viewport left 0.1 and width 0.8 in a 500 wide window accept x from 50 to 450.
    return w * r.left <= x && x <= w * (double(r.left) + r.width) && h * r.top <= y &&
           y <= h * (double(r.top) + r.height);
}
