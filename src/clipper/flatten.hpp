// Flattening of the library's polygon tree into simple polygons.
//
// The tree nests outer contours (counter-clockwise) and holes (clockwise) by depth
// parity. Every outer contour becomes one polygon: each of its holes is spliced in
// through a zero-width horizontal slit (a bridge) running left from the hole's leftmost
// vertex to the nearest boundary of the outline built so far. Islands inside holes
// become polygons of their own.
#pragma once

#include <polyclipping/clipper.hpp>

#include <vector>

namespace clipper_module {

// Appends one polygon per outer contour of `tree` to `out`, in the pre-order of the tree.
void flatten_tree(const ClipperLib::PolyTree& tree, ClipperLib::Paths& out);

// Appends the contour of the non-hole `node` with all of its children spliced in.
void bridge_holes(const ClipperLib::PolyNode& node, ClipperLib::Paths& out);

// How a bridge is searched for: by scanning the whole outline, or through an index of
// horizontal strips. Both choose the same edge; automatic takes the index for many holes.
enum class BridgeSearch { automatic, scan, strips };

// The joining step of bridge_holes on plain paths: `outer` with every path of `holes`
// spliced in, holes taken in ascending order of their leftmost X.
ClipperLib::Path splice_holes(const ClipperLib::Path& outer, std::vector<ClipperLib::Path> holes,
                              BridgeSearch search = BridgeSearch::automatic);

// The heap sort that orders the holes, written out so that the order of holes with
// equal leftmost X is always the same: `before(a, b)` tells whether a comes first.
template <typename T, typename Before>
void heap_sort(std::vector<T>& items, Before before);

// ---------------------------------------------------------------------------------------

namespace detail {

// Drops `held` into the heap formed by the first `length` items, starting from the
// vacancy at `top`: the vacancy first sinks along the larger children to the bottom,
// then `held` rises from there to its place.
template <typename T, typename Before>
void sift_down(std::vector<T>& items, size_t top, size_t length, T held, Before before)
{
    size_t vacancy = top;
    while (2 * vacancy + 2 < length) {
        size_t child = 2 * vacancy + 2;
        if (before(items[child], items[child - 1]))
            --child;
        items[vacancy] = std::move(items[child]);
        vacancy = child;
    }
    if (2 * vacancy + 2 == length) {
        items[vacancy] = std::move(items[length - 1]);
        vacancy = length - 1;
    }
    while (vacancy > top) {
        const size_t parent = (vacancy - 1) / 2;
        if (!before(items[parent], held))
            break;
        items[vacancy] = std::move(items[parent]);
        vacancy = parent;
    }
    items[vacancy] = std::move(held);
}

}  // namespace detail

template <typename T, typename Before>
void heap_sort(std::vector<T>& items, Before before)
{
    const size_t n = items.size();
    if (n < 2)
        return;
    for (size_t p = n / 2; p-- > 0;)
        detail::sift_down(items, p, n, std::move(items[p]), before);
    for (size_t end = n - 1; end >= 1; --end) {
        T held = std::move(items[end]);
        items[end] = std::move(items[0]);
        detail::sift_down(items, 0, end, std::move(held), before);
    }
}

}  // namespace clipper_module
