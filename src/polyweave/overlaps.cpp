#include "polyweave/overlaps.hpp"

#include <cstddef>
#include <vector>

#include "polyweave/ordering.hpp"

namespace polyweave {

int edge_compare(const Edge* s, const Edge* e, double eps) {
    if (s->low == e->low) return vertex_compare(s->high, e->high, eps);
    if (s->low == e->high) return vertex_compare(s->high, e->low, eps);
    if (s->high == e->low) return vertex_compare(s->low, e->high, eps);
    return vertex_compare(s->low, e->low, eps);
}

namespace {

// e and kept join the same two vertices: kept takes e's windings, e goes.
void merge_edge_into(Context& ctx, Edge* kept, Edge* e) {
    kept->windings.add(e->windings);
    vertex_remove_edge(kept->low, e);
    vertex_remove_edge(kept->high, e);
    ctx.edge_list.unlink(e);
}

// Scratch lists of one vertex, kept across vertices to avoid reallocating.
struct EndingLists {
    // The edges ending at h, in edge_compare order.
    std::vector<Edge*> ordered;
    // Edges that compare equal to a member of `ordered` but start at another
    // record (a vertex within eps that escaped folding). They stay, each attached
    // to its own ends; only a later edge from the very same low merges into one.
    std::vector<Edge*> apart;
};

// Finds where e goes in the ending list of h: merges it into an edge from the
// same low (returning true, e is gone) or records it.
bool place_ending_edge(Context& ctx, EndingLists& lists, Edge* e) {
    std::vector<Edge*>& ordered = lists.ordered;
    size_t at = 0;
    while (at < ordered.size() && edge_compare(ordered[at], e, ctx.eps) == -1) ++at;
    if (at == ordered.size()) {
        ordered.push_back(e);
        return false;
    }
    Edge* n = ordered[at];
    if (edge_compare(n, e, ctx.eps) == 1) {
        ordered.insert(ordered.begin() + static_cast<std::ptrdiff_t>(at), e);
        return false;
    }
    if (n->low == e->low) {
        merge_edge_into(ctx, n, e);
        return true;
    }
    for (Edge* a : lists.apart) {
        if (a->low == e->low) {
            merge_edge_into(ctx, a, e);
            return true;
        }
    }
    lists.apart.push_back(e);
    return false;
}

// Merges the edges that end at h and start at the same vertex. The edge kept is
// the one met first in h's array, and it keeps its place everywhere.
void merge_edges_ending_at(Context& ctx, Vertex* h, EndingLists& lists) {
    lists.ordered.clear();
    lists.apart.clear();
    for (size_t i = 0; i < h->edges.size();) {
        Edge* e = h->edges[i];
        // A merged edge left h's array: the entry that moved into its place is
        // taken next.
        if (e->high == h && place_ending_edge(ctx, lists, e)) continue;
        ++i;
    }
}

}  // namespace

void merge_overlaps(Context& ctx, Vertex* first) {
    EndingLists lists;
    for (Vertex* h = first; h; h = h->next) {
        ctx.tick();
        // Fold every following vertex that coincides with h itself; h keeps its
        // coordinates, and the re-pointed edges are not re-oriented.
        while (h->next && vertices_coincide(h, h->next, ctx.eps)) {
            Vertex* o = h->next;
            fold_vertex(ctx, h, o);
            h->next = o->next;
            o->next = nullptr;
        }
        merge_edges_ending_at(ctx, h, lists);
    }
}

}  // namespace polyweave
