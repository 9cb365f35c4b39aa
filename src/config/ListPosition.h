#pragma once

#include <type_traits>

namespace zorvik {

// A choice from one of the tabs' fixed lists is an enum whose values are the
// positions in that list: the number its settings file holds and the entry
// the list shows. A file may hold a number no entry has; it is kept as read
// (an enum with a fixed type holds every int) and matches none of the names.
template <typename Choice>
constexpr int PositionOf(Choice choice)
{
    static_assert(std::is_enum_v<Choice>);
    return static_cast<int>(choice);
}

template <typename Choice>
constexpr Choice ChoiceAtPosition(int position)
{
    static_assert(std::is_enum_v<Choice>);
    return static_cast<Choice>(position);
}

} // namespace zorvik
