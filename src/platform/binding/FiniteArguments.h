#pragma once
// Which arguments of a bound operation carry numbers that must be finite, and the check itself.
// Classes whose block says .finiteNumbers() (widgets, the UI toolkit, tweens, effects: positions,
// sizes, durations and speeds) refuse NaN and infinities in every parameter that is a float, a
// value type with an isFiniteValue overload beside it (Vector2, Vector3, Rect, ...), or a list of
// those, with an argument error naming the parameter. Other classes take such numbers as they are:
// a buffer writes a NaN's bits, a raycast may reach math.huge.
#include <cmath>
#include <concepts>
#include <type_traits>
#include <vector>

#include "platform/binding/LuaApi.h"

namespace tw {

class Operation;

namespace binding {
// Raises the argument error for the value at stack `index`, parameter `param` of `op` (counted
// after the receiver for instance operations), which holds a NaN or an infinity.
[[noreturn, gnu::cold, gnu::noinline]] void refuseNonFinite(lua_State* L, const Operation& op, int index, int param);
}  // namespace binding

template <class V>
struct IsValueList : std::false_type {};
template <class E, class A>
struct IsValueList<std::vector<E, A>> : std::true_type {};

// Whether a parameter whose fetched form is V is checked.
template <class V>
constexpr bool finiteChecked() {
    using D = std::remove_cvref_t<V>;
    if constexpr (std::is_pointer_v<D>)
        return finiteChecked<std::remove_pointer_t<D>>();
    else if constexpr (std::is_floating_point_v<D>)
        return true;
    else if constexpr (requires(const D& d) {
                           { isFiniteValue(d) } -> std::convertible_to<bool>;
                       })
        return true;
    else if constexpr (IsValueList<D>::value)
        return finiteChecked<typename D::value_type>();
    else
        return false;
}

template <class V>
bool isFiniteArgument(const V& v) {
    using D = std::remove_cvref_t<V>;
    if constexpr (std::is_pointer_v<D>)
        return !v || isFiniteArgument(*v);
    else if constexpr (std::is_floating_point_v<D>)
        return std::isfinite(v);
    else if constexpr (IsValueList<D>::value) {
        for (const auto& e : v)
            if (!isFiniteArgument(e)) return false;
        return true;
    } else
        return isFiniteValue(v);
}

}  // namespace tw
