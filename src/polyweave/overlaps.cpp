#include "polyweave/overlaps.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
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

// Scratch lists of one vertex, kept across vertices to avoid reallocating.
struct EndingLists {
    // The edges ending at h, in edge_compare order.
    std::vector<Edge*> ordered;
    // Edges that compare equal to a member of `ordered` but start at another
    // record (a vertex within eps that escaped folding). They stay, each attached
    // to its own ends; only a later edge from the very same low merges into one.
    std::vector<Edge*> apart;
    // The merges made at h, kept edge first: the windings are summed once all
    // of h's edges are placed, each kept edge taking all of its merged ones at
    // once (a shared stretch given many times over merges thousands into one).
    std::vector<std::pair<Edge*, Edge*>> merged;
    // Scratch of detach_merged.
    std::vector<Vertex*> lows;
};

// e and kept join the same two vertices: e goes, and kept takes e's windings
// when the vertex is done. e leaves the arrays of its two ends then too.
void merge_edge_into(Context& ctx, EndingLists& lists, Edge* kept, Edge* e) {
    lists.merged.emplace_back(kept, e);
    e->merged = true;
    ctx.edge_list.unlink(e);
}

// Takes the merged edges out of the arrays of h and of their low vertices, each
// array in one pass: removing them one at a time would move the rest of an array
// once per merged edge (thousands of copies of one outline, thousands of moves).
// Every other entry keeps its order, as it does when they go one by one; nothing
// reads these arrays while the edges at h are placed.
//
// The entries that go are those marked merged: an edge is in the arrays of its
// two ends alone, and leaves both when the vertex where it was merged is done,
// so the marked edges in these arrays are the ones merged at h.
void detach_merged(Vertex* h, EndingLists& lists) {
    std::vector<Vertex*>& lows = lists.lows;
    lows.clear();
    for (const auto& m : lists.merged) lows.push_back(m.first->low);
    std::sort(lows.begin(), lows.end(), std::less<Vertex*>());
    lows.erase(std::unique(lows.begin(), lows.end()), lows.end());
    auto merged = [](const Edge* e) { return e->merged; };
    lows.push_back(h);
    for (Vertex* v : lows)
        v->edges.erase(std::remove_if(v->edges.begin(), v->edges.end(), merged), v->edges.end());
}

void sum_merged_windings(EndingLists& lists) {
    std::vector<std::pair<Edge*, Edge*>>& merged = lists.merged;
    auto by_kept = [](const std::pair<Edge*, Edge*>& a, const std::pair<Edge*, Edge*>& b) {
        return std::less<Edge*>()(a.first, b.first);
    };
    // Mostly every merge at a vertex goes into one kept edge: the order is there.
    if (!std::is_sorted(merged.begin(), merged.end(), by_kept))
        std::stable_sort(merged.begin(), merged.end(), by_kept);
    std::vector<const Windings*> others;
    for (size_t i = 0; i < merged.size();) {
        others.clear();
        size_t j = i;
        for (; j < merged.size() && merged[j].first == merged[i].first; ++j)
            others.push_back(&merged[j].second->windings);
        merged[i].first->windings.add_all(others);
        i = j;
    }
    merged.clear();
}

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
        merge_edge_into(ctx, lists, n, e);
        return true;
    }
    for (Edge* a : lists.apart) {
        if (a->low == e->low) {
            merge_edge_into(ctx, lists, a, e);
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
    // Merged edges stay in h's array until all are placed: the walk meets the
    // other entries in the order it meets them when each merged edge leaves at once.
    for (Edge* e : h->edges)
        if (e->high == h) place_ending_edge(ctx, lists, e);
    if (lists.merged.empty()) return;
    detach_merged(h, lists);
    sum_merged_windings(lists);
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
