#include "polyweave/splitting.hpp"

#include "polyweave/ordering.hpp"

namespace polyweave {

bool vertex_on_edge(const Vertex* v, const Edge* e, double eps) {
    if (v == e->low || v == e->high) return false;
    const double dx = e->high->x - e->low->x;
    const double dy = e->high->y - e->low->y;
    const double px = v->x - e->low->x;
    const double py = v->y - e->low->y;
    const double len2 = dy * dy + dx * dx;
    const double cross = px * dy - py * dx;
    const double dot = py * dy + px * dx;
    // cross^2 / len2 is the squared distance from v to the line of e; dot / len2 is
    // where v projects along e. A zero-length edge never passes: 0 > cross^2.
    return (eps * eps) * len2 > cross * cross && dot > 0 && len2 > dot;
}

Edge* split_edge(Context& ctx, Edge* e, Vertex* v) {
    Vertex* old_high = e->high;
    Edge* piece = ctx.edge_new(v, old_high);
    piece->windings = e->windings;
    piece->lineage = lineage_of(e);
    ctx.edge_list.insert_after(e, piece);
    vertex_remove_edge(old_high, e);
    vertex_add_edge(old_high, piece);
    vertex_add_edge(v, piece);
    vertex_add_edge(v, e);
    e->high = v;
    return piece;
}

namespace {

// Does the outline that e is a piece of already pass through v? Cutting e at v
// again makes the outline double back through v.
bool passes_through(const Vertex* v, const Edge* e) {
    const Edge* lineage = lineage_of(e);
    for (const Edge* f : v->edges)
        if (lineage_of(f) == lineage) return true;
    return false;
}

}  // namespace

// The sweep list holds the edges whose low has been passed and whose high has not;
// it is unordered, so each vertex is tested against every active edge.
int64_t split_at_vertices(Context& ctx, Vertex* first, SplitBudget* budget) {
    if (!first || (budget && budget->exhausted)) return 0;
    int64_t splits = 0;
    SweepList sweep;
    for (Edge* e : first->edges) sweep.push_back(e);
    for (Vertex* v = first->next; v; v = v->next) {
        // A cut e now ends at v and cannot be cut at v again: go on after it.
        for (Edge* e = sweep.head(); e; e = e->sweep_next) {
            if (!vertex_on_edge(v, e, ctx.eps)) continue;
            if (budget && passes_through(v, e)) {
                if (budget->recuts_left == 0) {
                    budget->exhausted = true;
                    return splits;
                }
                --budget->recuts_left;
                ++budget->recuts;
            }
            split_edge(ctx, e, v);
            ++splits;
        }
        // The pieces just cut start at v and join here; the cut edges end at v and
        // leave.
        for (Edge* e : v->edges) {
            if (e->low == v)
                sweep.push_back(e);
            else if (e->high == v)
                sweep.unlink(e);
        }
    }
    return splits;
}

namespace {

int64_t count_vertices(const Vertex* first) {
    int64_t n = 0;
    for (const Vertex* v = first; v; v = v->next) ++n;
    return n;
}

// One axis order's sweep followed by the swap to the other order, the sort in that
// order and the re-orientation of the edges along it.
int64_t split_and_swap(Context& ctx, SplitBudget& budget) {
    const int64_t splits = split_at_vertices(ctx, ctx.vertices, &budget);
    swap_axes(ctx.vertices);
    ctx.vertices = sort_vertices(ctx.vertices, ctx.eps);
    reorient_edges(ctx.edge_list.head(), ctx.eps);
    return splits;
}

}  // namespace

SplitLoopOutcome run_vertex_on_edge_loop(Context& ctx) {
    SplitLoopOutcome out;
    const int64_t cap = 64 + count_vertices(ctx.vertices);
    SplitBudget budget;
    budget.recuts_left = kRecutsPerIteration * cap;
    while (out.iterations < cap) {
        const int64_t x_major = split_and_swap(ctx, budget);
        const int64_t y_major = split_and_swap(ctx, budget);
        ++out.iterations;
        out.splits += x_major + y_major;
        out.recuts = budget.recuts;
        if (budget.exhausted) break;
        if (x_major + y_major == 0) return out;
    }
    out.capped = true;
    return out;
}

}  // namespace polyweave
