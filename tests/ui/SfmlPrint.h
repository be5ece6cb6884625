// Readable test failure messages for the SFML value types the UI tests compare.
#pragma once

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/Rect.hpp>
#include <SFML/System/Vector2.hpp>
#include <ostream>

namespace sf
{
inline void PrintTo(const Color& c, std::ostream* os)
{
    *os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}
template <typename T> void PrintTo(const Vector2<T>& v, std::ostream* os)
{
    *os << "(" << v.x << ", " << v.y << ")";
}
template <typename T> void PrintTo(const Rect<T>& r, std::ostream* os)
{
    *os << "(" << r.left << ", " << r.top << ", " << r.width << ", " << r.height << ")";
}
} // namespace sf
