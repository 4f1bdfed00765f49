// The literal insertion rule of the classification's sweep list, which the faster
// sweep of the core must reproduce: the tests build their expected orders with it.
#pragma once

#include "polyweave/classification.hpp"
#include "polyweave/graph.hpp"

namespace polyweave {

// Puts e directly before the first member it is not above, so a new edge goes below
// an existing edge of equal height. An edge already active (possible only where the
// tolerant order is not transitive) is moved, never linked in twice.
inline void sweep_insert(SweepList& sweep, Edge* e, double eps) {
    sweep.unlink(e);
    Edge* s = sweep.head();
    while (s && sweep_compare(e, s, eps) == 1) s = s->sweep_next;
    sweep.insert_before(s, e);
}

// Inserts the edges of a chain (in chain order) into the empty sweep list by the
// insertion rule.
inline void sort_sweep_list(SweepList& sweep, const EdgeArray& chain, double eps) {
    for (Edge* e : chain) sweep_insert(sweep, e, eps);
}

}  // namespace polyweave
