// The tree of outer contours and holes, built from the library's flat list of contours.
//
// The library's own tree building (its PolyTree) tests containment pairwise at every
// split and join of an output polygon, which takes quadratic time on inputs holding
// holes joined by slits, and it can attach a contour to a parent that does not contain
// it. Its flat result is sound, so the tree is built here from geometry alone: a plane
// sweep finds, for every contour, the innermost contour that contains it and runs the
// other way round.
#pragma once

#include <polyclipping/clipper.hpp>

#include <cstddef>
#include <limits>
#include <vector>

namespace clipper_module {

class ContourTree {
public:
    // The parent of a top-level contour.
    static constexpr size_t root = std::numeric_limits<size_t>::max();

    ContourTree() = default;
    // Builds the tree of the library's flat result `contours`, outer contours
    // counter-clockwise and holes clockwise. Contours of fewer than three vertices are
    // left out, as the library's own tree leaves them out.
    explicit ContourTree(ClipperLib::Paths contours);
    // A tree given by its parents (each parent, or root), for tests and for trees taken
    // from elsewhere. Children are listed in index order.
    ContourTree(ClipperLib::Paths contours, std::vector<size_t> parents);

    size_t size() const { return contours_.size(); }
    const ClipperLib::Path& contour(size_t i) const { return contours_[i]; }
    size_t parent(size_t i) const { return parents_[i]; }

    // The children of contour `node` (or of root: the top-level contours), in index
    // order, which is the library's output order.
    const size_t* children_begin(size_t node) const { return children_.data() + starts_[group(node)]; }
    const size_t* children_end(size_t node) const { return children_.data() + starts_[group(node) + 1]; }
    size_t child_count(size_t node) const { return size_t(children_end(node) - children_begin(node)); }

private:
    // Children are stored grouped by parent: root's group first, then contour i's as
    // group i + 1.
    static size_t group(size_t node) { return node == root ? 0 : node + 1; }
    void link_children();

    ClipperLib::Paths contours_;
    std::vector<size_t> parents_;
    std::vector<size_t> starts_;
    std::vector<size_t> children_;
};

// The parent of every contour of `contours` (ContourTree::root for a top-level one): the
// innermost contour that contains it and has the opposite orientation. Contours may
// touch each other at vertices and along edges; such shared points never decide.
// O(n log n) in the number of edges.
std::vector<size_t> contour_parents(const ClipperLib::Paths& contours);

// Where p lies against the closed path, by its non-zero winding number: +1 inside, -1
// outside, 0 on its boundary. Exact over the library's coordinate range.
int locate(const ClipperLib::IntPoint& p, const ClipperLib::Path& path);

}  // namespace clipper_module
