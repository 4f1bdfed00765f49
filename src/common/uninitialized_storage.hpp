// Storage for values that are written before they are read: a vector that grows
// without filling its new elements. Reading a polygon set sizes one block of
// coordinates up front and then writes every element of it in order; filling it
// with zeros first would write the whole block twice, once for nothing.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace binding {

// An allocator whose construction without arguments leaves the element as it is:
// what a growing resize() then gives is storage to be written. Every other
// construction (a copy, a push_back of a value) is the ordinary one.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };

    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}

    template <typename U>
    void construct(U*) noexcept {
        static_assert(std::is_trivially_destructible_v<U> && std::is_trivially_copyable_v<U>,
                      "only plain values may be left unfilled");
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

template <typename T>
using UninitializedVector = std::vector<T, UninitializedAllocator<T>>;

}  // namespace binding
