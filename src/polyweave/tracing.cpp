#include "polyweave/tracing.hpp"

#include <cstddef>
#include <vector>

namespace polyweave {

Edge* leaving_edge(const Vertex* u, int16_t m) {
    for (Edge* e : u->edges)
        if ((e->low == u && e->side == m) || (e->high == u && e->side != m)) return e;
    return nullptr;
}

namespace {

// Marks that do not close. Where an outline runs a stretch twice in one direction
// no tolerance makes them close (see Context::multi_wound): on the finest
// tolerance the ring is ended where it stands; anywhere else they are an open
// branch of the tolerance bands.
void marks_do_not_close(Context& ctx, OpenBranch kind) {
    if (ctx.multi_wound && ctx.last_attempt)
        ++ctx.unclosed_multi_wound;
    else
        ctx.open_branch(kind);
}

// Links the vertices of a chain through ring_next, the last one ending it.
void link_chain(const std::vector<Vertex*>& chain) {
    for (size_t j = 0; j + 1 < chain.size(); ++j) chain[j]->ring_next = chain[j + 1];
    chain.back()->ring_next = nullptr;
}

// Traces one ring at a time. The ring under construction is kept as the path of
// its vertices; the vertices on it that still have edges left are pending (they
// can be reached again), and are stacked with their place on the path, so the
// stack runs in path order and a loop closing at a pending vertex is the top of
// the stack down to that vertex.
class RingTracer {
public:
    RingTracer(Context& ctx, RingTree& tree) : ctx_(ctx), tree_(tree) {}

    void trace_ring();

private:
    struct PendingEntry {
        Vertex* v;
        size_t index;  // position on the path
    };

    void append(Vertex* u);
    void cut_loop(Vertex* u);
    void close_ring();
    void drop_ring();
    void finish(const std::vector<Vertex*>& chain);

    Context& ctx_;
    RingTree& tree_;
    std::vector<Vertex*> path_;
    std::vector<PendingEntry> pending_;
    std::vector<Vertex*> loop_;
};

// Starts at the first edge of the edge list and follows, at every vertex, the edge
// that keeps the selected region on the same side as it was on that first edge,
// until the walk is back at its start. A vertex without such an edge (left by
// tolerance effects or by regions whose depths differ from strip to strip) is an
// open branch; the walk ends the ring where it stands: the ring is closed there
// (or dropped, when it has not got as far as a triangle), and whatever edges
// remain are traced into rings of their own.
void RingTracer::trace_ring() {
    Edge* first = ctx_.edge_list.head();
    const int16_t m = first->side;
    Vertex* start = first->low;
    Vertex* u = first->high;
    ctx_.edge_delete(first);
    path_.assign(1, start);
    pending_.clear();
    for (;;) {
        ctx_.tick();
        if (u->pending) cut_loop(u);
        Edge* e = leaving_edge(u, m);
        if (!e) {
            marks_do_not_close(ctx_, OpenBranch::DeadEnd);
            append(u);
            if (path_.size() < 3)
                drop_ring();
            else
                close_ring();
            return;
        }
        ctx_.edge_delete(e);
        append(u);
        Vertex* w = e->low == u ? e->high : e->low;
        if (w == start) {
            close_ring();
            return;
        }
        u = w;
    }
}

void RingTracer::append(Vertex* u) {
    if (!u->edges.empty()) {
        u->pending = true;
        pending_.push_back(PendingEntry{u, path_.size()});
    }
    path_.push_back(u);
}

// The walk is back at u, which is on the path: the piece from u to the tail is a
// closed loop and becomes a ring of its own, recorded before the ring it is cut
// from. Pending vertices inside the loop leave it as copies (they have edges left
// for later rings); u itself is appended to the path again by the caller.
void RingTracer::cut_loop(Vertex* u) {
    size_t k = pending_.size();
    while (pending_[--k].v != u) {}
    const size_t pos = pending_[k].index;
    loop_.assign(path_.begin() + pos, path_.end());
    for (size_t j = k; j < pending_.size(); ++j) {
        PendingEntry& entry = pending_[j];
        entry.v->pending = false;
        if (j > k) loop_[entry.index - pos] = ctx_.vertex_copy(entry.v);
    }
    pending_.resize(k);
    loop_[0] = ctx_.vertex_copy(u);
    finish(loop_);
    path_.resize(pos);
}

// The walk is back at its start. Vertices of the ring that still have edges left
// are replaced by copies, so the vertex records themselves stay free for the
// rings that will use those edges.
void RingTracer::close_ring() {
    for (size_t j = 1; j < path_.size(); ++j)
        if (path_[j]->pending) path_[j] = ctx_.vertex_copy(path_[j]);
    if (!path_[0]->edges.empty()) path_[0] = ctx_.vertex_copy(path_[0]);
    for (const PendingEntry& entry : pending_) entry.v->pending = false;
    pending_.clear();
    finish(path_);
}

// A dead end after a single edge encloses nothing: its vertices just stop being
// pending, and keep whatever edges they have left for later rings.
void RingTracer::drop_ring() {
    for (const PendingEntry& entry : pending_) entry.v->pending = false;
    pending_.clear();
}

// A ring of two vertices runs out and back along one stretch (two edges with the
// same ends that escaped the overlap merging): it encloses nothing and is no
// polygon, and the stretch it ran along was not resolved.
void RingTracer::finish(const std::vector<Vertex*>& chain) {
    if (chain.size() < 3) {
        marks_do_not_close(ctx_, OpenBranch::ShortRing);
        return;
    }
    link_chain(chain);
    ring_insert(tree_, ring_new(ctx_, chain[0]));
}

}  // namespace

void trace_boundaries(Context& ctx, RingTree& tree) {
    RingTracer tracer(ctx, tree);
    while (!ctx.edge_list.empty()) tracer.trace_ring();
}

}  // namespace polyweave
