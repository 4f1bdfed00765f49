// Proper crossings between edges: one sweep that makes a new vertex at every point
// where two edges cross between their ends, and the merge of those vertices into
// the vertex list.
#pragma once

#include "polyweave/graph.hpp"

namespace polyweave {

// Where the removed edge e crosses the active edge f strictly inside both, if they
// do. The point is written only when the answer is true. (Inline: the sweep asks
// it of every pair it meets, and most pairs fail at once.)
inline bool edges_cross(const Edge* e, const Edge* f, double eps, double& x, double& y) {
    const double d1x = e->high->x - e->low->x;
    const double d1y = e->high->y - e->low->y;
    const double d2x = f->high->x - f->low->x;
    const double d2y = f->high->y - f->low->y;
    // The determinant is the product of the two lengths and the sine of their
    // angle; nearly parallel pairs are left to the overlap handling.
    const double det = d2x * d1y - d2y * d1x;
    if (!(det > eps * eps || det < -(eps * eps))) return false;

    const double ax = e->high->x - f->low->x;
    const double ay = e->high->y - f->low->y;
    // tf runs along f from its low (0) to its high (1); te along e from its high (0)
    // back to its low (1). A shared end gives exactly 0 or 1.
    const double tf = (ax * d1y - ay * d1x) / det;
    const double te = (ay * d2x - ax * d2y) / det;
    if (!(tf > 0 && te > 0 && tf < 1 && te < 1)) return false;

    x = (d2x * d1x / det) * (f->low->y - e->low->y) + (d2x * d1y / det) * e->low->x -
        (d2y * d1x / det) * f->low->x;
    y = (d2x * d1y / det) * f->low->y -
        ((d2y * d1y / det) * (f->low->x - e->low->x) + (d2y * d1x / det) * e->low->y);
    return true;
}

struct SweepTrace;

// Sweeps the vertex list from `first` and returns the chain (linked through next,
// in creation order) of one new, unattached vertex per crossing pair. Changes no
// vertex or edge of the graph. `trace`, when given, tells how the sweep ran.
Vertex* find_crossings(Context& ctx, Vertex* first, SweepTrace* trace = nullptr);

// Merges the sorted `extra` chain into the sorted `main` chain; on a tie the main
// list's vertex goes first. Returns the first vertex of the merged chain.
Vertex* merge_vertex_lists(Vertex* main, Vertex* extra, double eps);

}  // namespace polyweave
