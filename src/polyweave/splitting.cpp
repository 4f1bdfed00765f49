#include "polyweave/splitting.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "polyweave/ordering.hpp"
#include "polyweave/sweep_index.hpp"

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

namespace {

// One sweep of split_at_vertices. The sweep list is kept exactly as a plain walk
// keeps it; while the sweep is indexed, every edge that joins the list also goes
// into a grid of active edges over the second coordinate, and a vertex meets only
// the edges whose grown box holds it, in list order (see sweep_index.hpp).
class SplitSweep {
public:
    SplitSweep(Context& ctx, Vertex* first, SplitBudget* budget, SweepTrace* trace);
    ~SplitSweep();
    SplitSweep(const SplitSweep&) = delete;
    SplitSweep& operator=(const SplitSweep&) = delete;

    int64_t run();

private:
    bool cut_edges_at(Vertex* v);
    bool cut(Vertex* v, Edge* e);
    void join(Edge* e);
    void leave(Edge* e);
    void fall_back() { indexed_ = false; }

    Context& ctx_;
    Vertex* first_;
    SplitBudget* budget_;
    SweepTrace* trace_;
    SweepList list_;
    bool indexed_ = true;
    ActiveGrid grid_;
    uint32_t seq_ = 0;
    std::vector<Edge*> left_;  // edges marked on leaving the list
    int64_t splits_ = 0;
};

// The buckets span the vertices' second coordinates, about one mean edge extent
// high, at most two per edge.
ActiveGrid make_grid(const Context& ctx, const Vertex* first) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const Vertex* v = first; v; v = v->next) {
        if (!std::isfinite(v->y)) continue;
        lo = std::min(lo, v->y);
        hi = std::max(hi, v->y);
    }
    double extent = 0;
    size_t edges = 0;
    for (const Edge* e = ctx.edge_list.head(); e; e = e->next, ++edges) {
        const double h = std::fabs(e->high->y - e->low->y);
        if (std::isfinite(h)) extent += h;
    }
    const double height = edges ? extent / static_cast<double>(edges) : 0;
    return ActiveGrid(lo, hi, height, 2 * edges + 1);
}

SplitSweep::SplitSweep(Context& ctx, Vertex* first, SplitBudget* budget, SweepTrace* trace)
    : ctx_(ctx), first_(first), budget_(budget), trace_(trace), grid_(make_grid(ctx, first)) {}

SplitSweep::~SplitSweep() {
    for (Edge* e : left_)
        if (e->sweep_prev == left_sweep_mark()) e->sweep_prev = nullptr;
    if (trace_) trace_->indexed = indexed_;
}

// The pieces just cut start at v and join here; the cut edges end at v and leave.
int64_t SplitSweep::run() {
    for (Edge* e : first_->edges) join(e);
    for (Vertex* v = first_->next; v; v = v->next) {
        if (!cut_edges_at(v)) break;
        for (Edge* e : v->edges) {
            if (e->low == v)
                join(e);
            else if (e->high == v)
                leave(e);
        }
    }
    return splits_;
}

// A cut e now ends at v and cannot be cut at v again: go on after it. Returns
// false when the re-cut budget ran out.
bool SplitSweep::cut_edges_at(Vertex* v) {
    if (!indexed_) {
        for (Edge* e = list_.head(); e; e = e->sweep_next)
            if (!cut(v, e)) return false;
        return true;
    }
    // A coordinate that is not finite puts v on no edge with finite ends.
    if (!std::isfinite(v->y)) return true;
    return grid_.visit_containing(v->x, v->y,
                                  [&](const ActiveGrid::Entry& entry) { return cut(v, entry.edge); });
}

bool SplitSweep::cut(Vertex* v, Edge* e) {
    if (trace_) ++trace_->tests;
    if (!vertex_on_edge(v, e, ctx_.eps)) return true;
    if (budget_ && passes_through(v, e)) {
        if (budget_->recuts_left == 0) {
            budget_->exhausted = true;
            return false;
        }
        --budget_->recuts_left;
        ++budget_->recuts;
    }
    split_edge(ctx_, e, v);
    ++splits_;
    return true;
}

// An edge appended while in the list cuts the list after it, and one that comes
// back joins at the tail again: the grid cannot follow either, the list can.
void SplitSweep::join(Edge* e) {
    if (indexed_ && (e->in_sweep || e->sweep_prev == left_sweep_mark() || seq_ == UINT32_MAX))
        fall_back();
    list_.push_back(e);
    if (!indexed_) return;
    Box box;
    switch (on_edge_reach(e, ctx_.eps, box)) {
        case Reach::Never: break;
        case Reach::Bounded: grid_.insert(e, box, seq_++); break;
        case Reach::Unbounded: fall_back(); break;
    }
}

void SplitSweep::leave(Edge* e) {
    const bool member = e->in_sweep;
    list_.unlink(e);
    if (member && indexed_) {
        e->sweep_prev = left_sweep_mark();
        left_.push_back(e);
    }
}

}  // namespace

// The sweep list holds the edges whose low has been passed and whose high has not;
// it is unordered, and the index finds the few of them that a vertex can lie on.
int64_t split_at_vertices(Context& ctx, Vertex* first, SplitBudget* budget, SweepTrace* trace) {
    if (!first || (budget && budget->exhausted)) return 0;
    // With eps*eps zero or not a number, no distance is below it: nothing is cut.
    const double eps2 = ctx.eps * ctx.eps;
    if (!(eps2 > 0)) {
        if (trace) trace->indexed = true;
        return 0;
    }
    SplitSweep sweep(ctx, first, budget, trace);
    return sweep.run();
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
