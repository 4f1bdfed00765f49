#include "polyweave/hole_joining.hpp"

#include <cstddef>
#include <memory>
#include <unordered_set>
#include <vector>

#include "polyweave/outer_ring_index.hpp"

namespace polyweave {

bool is_shared(const Vertex* v) {
    return v->copy_of != nullptr || (v->next != nullptr && v->next->copy_of == v);
}

bool are_twins(const Vertex* a, const Vertex* b) {
    return b->copy_of == a || a->copy_of == b || (a->copy_of == b->copy_of && a->copy_of != nullptr);
}

Ring* sort_rings(Ring* list) {
    if (!list) return nullptr;
    for (size_t run = 1;; run *= 2) {
        Ring* p = list;
        Ring* tail = nullptr;
        list = nullptr;
        size_t merges = 0;
        while (p) {
            ++merges;
            Ring* q = p;
            size_t left = 0;
            while (left < run && q) {
                ++left;
                q = q->next;
            }
            size_t right = run;
            while (left > 0 || (right > 0 && q)) {
                Ring* taken;
                if (left == 0 || (right > 0 && q && p->min_x > q->min_x)) {
                    taken = q;
                    q = q->next;
                    --right;
                } else {
                    taken = p;
                    p = p->next;
                    --left;
                }
                if (tail)
                    tail->next = taken;
                else
                    list = taken;
                tail = taken;
            }
            p = q;
        }
        tail->next = nullptr;
        if (merges <= 1) return list;
    }
}

Vertex* leftmost_vertex(const Ring* ring, double eps) {
    Vertex* d = ring->first;
    for (Vertex* v = d->ring_next; v; v = v->ring_next) {
        if (d->x - eps > v->x)
            d = v;
        else if (v->x > d->x + eps)
            continue;
        else if (d->y - eps > v->y)
            d = v;
    }
    return d;
}

namespace {

std::vector<Vertex*> ring_vertices(const Ring* ring) {
    std::vector<Vertex*> out;
    for (Vertex* v = ring->first; v; v = v->ring_next) out.push_back(v);
    return out;
}

Vertex* last_vertex(const Ring* ring) {
    Vertex* v = ring->first;
    while (v->ring_next) v = v->ring_next;
    return v;
}

// The first twin pair (k on a, d on b), scanning a's shared vertices in ring order
// and b's vertices in ring order for each.
bool find_twins(const Ring* a, const Ring* b, Vertex** k_out, Vertex** d_out) {
    for (Vertex* k = a->first; k; k = k->ring_next) {
        if (!is_shared(k)) continue;
        for (Vertex* d = b->first; d; d = d->ring_next) {
            if (are_twins(k, d)) {
                *k_out = k;
                *d_out = d;
                return true;
            }
        }
    }
    return false;
}

// The shared vertices of one ring in ring order, and the records their twins can
// be: a vertex of another ring is a twin of one of them only when it, or the vertex
// it copies, is among those records.
class SharedVertices {
public:
    explicit SharedVertices(const Ring* ring) {
        for (Vertex* v = ring->first; v; v = v->ring_next) {
            if (!is_shared(v)) continue;
            vertices_.push_back(v);
            keys_.insert(v);
            if (v->copy_of) keys_.insert(v->copy_of);
        }
    }

    bool empty() const { return vertices_.empty(); }

    // The first twin pair as find_twins(ring, other) finds it.
    bool find_twins(const Ring* other, Vertex** k_out, Vertex** d_out) const {
        bool any = false;
        for (const Vertex* d = other->first; d && !any; d = d->ring_next)
            any = keys_.count(d) || (d->copy_of && keys_.count(d->copy_of));
        if (!any) return false;
        for (Vertex* k : vertices_) {
            for (Vertex* d = other->first; d; d = d->ring_next) {
                if (are_twins(k, d)) {
                    *k_out = k;
                    *d_out = d;
                    return true;
                }
            }
        }
        return false;
    }

private:
    std::vector<Vertex*> vertices_;
    std::unordered_set<const Vertex*> keys_;
};

// The hole's vertices backwards from d's predecessor round to d's successor (the
// ring read as a cycle): the counter-clockwise hole walked clockwise, d left out.
std::vector<Vertex*> backwards_from(const Ring* hole, const Vertex* d) {
    const std::vector<Vertex*> hv = ring_vertices(hole);
    size_t j = 0;
    while (hv[j] != d) ++j;
    const size_t n = hv.size();
    std::vector<Vertex*> out;
    out.reserve(n + 3);
    for (size_t s = 1; s < n; ++s) out.push_back(hv[(j + n - s) % n]);
    return out;
}

// Links the sequence in right after vertex at; at's former successor follows it.
void link_after(Vertex* at, const std::vector<Vertex*>& sequence) {
    Vertex* after = at->ring_next;
    Vertex* p = at;
    for (Vertex* v : sequence) {
        p->ring_next = v;
        p = v;
    }
    p->ring_next = after;
}

// A hole that touches the outer ring at k (d its record of that point) enters the
// outer ring there, walked clockwise: k, the hole backwards from d's predecessor,
// d, then on along the outer ring. The touching point occurs twice.
std::vector<Vertex*> spliced_sequence(const Ring* hole, Vertex* d) {
    std::vector<Vertex*> sequence = backwards_from(hole, d);
    sequence.push_back(d);
    return sequence;
}

// Hole `other` touches hole w at e (h its record of that point): both keep their
// direction, and w's ring runs e, other's vertices from h's successor round to h,
// then on with e's former successor.
void merge_hole(Vertex* e, Ring* other, Vertex* h) {
    last_vertex(other)->ring_next = other->first;
    Vertex* t = e->ring_next;
    e->ring_next = h->ring_next;
    h->ring_next = t;
}

// The nearest point of the outer ring on the horizontal line through d, to the
// left of d, by a scan of every outer edge in ring order: the first best crossing
// found, replaced only by a strictly greater one. An outer vertex within eps of
// the line counts as lying on it, and an edge counts as crossing the line only when
// it clearly passes it; with eps 0 (a fallback) the line is taken at face value.
bool scan_bridge_end(const Ring* outer, const Vertex* d, double eps, Vertex** f_out, double* c_out) {
    bool found = false;
    for (Vertex* f = outer->first; f; f = f->ring_next) {
        const Vertex* g = f->ring_next ? f->ring_next : outer->first;
        double c;
        if (!bridge_candidate(f, g, d->y, eps, &c) || !(c < d->x)) continue;
        if (!found || c > *c_out) {
            found = true;
            *f_out = f;
            *c_out = c;
        }
    }
    return found;
}

size_t count_rings(const Ring* list) {
    size_t n = 0;
    for (; list; list = list->next) ++n;
    return n;
}

class HoleJoiner {
public:
    HoleJoiner(Context& ctx, RingTree& tree, size_t index_from_holes)
        : ctx_(ctx), tree_(tree), index_from_holes_(index_from_holes) {}

    void run();

private:
    void join_touching_holes(Ring* outer);
    bool merge_later_hole(Ring* hole);
    void lift_islands(Ring* hole);
    void bridge_holes(Ring* outer);
    void bridge_hole(Ring* outer, Ring* hole);
    bool find_outer_twins(const Ring* outer, const Ring* hole, Vertex** k_out, Vertex** d_out) const;
    bool find_bridge_end(const Ring* outer, const Vertex* d, double eps, Vertex** f_out, double* c_out) const;
    void linked_after(Vertex* at, const std::vector<Vertex*>& sequence);

    Context& ctx_;
    RingTree& tree_;
    const size_t index_from_holes_;
    Ring* last_ = nullptr;  // end of the top-level list
    std::unique_ptr<OuterRingIndex> index_;  // of the outer ring being joined, if it has many holes
};

void HoleJoiner::run() {
    Ring* top = tree_.root.children;
    if (!top) return;
    last_ = top;
    while (last_->next) last_ = last_->next;
    for (Ring* outer = top; outer; outer = outer->next) {
        if (outer->children && count_rings(outer->children) >= index_from_holes_)
            index_ = std::make_unique<OuterRingIndex>(outer);
        join_touching_holes(outer);
        bridge_holes(outer);
        index_.reset();
    }
}

bool HoleJoiner::find_outer_twins(const Ring* outer, const Ring* hole, Vertex** k_out, Vertex** d_out) const {
    if (index_) return index_->find_twins(hole, k_out, d_out);
    return find_twins(outer, hole, k_out, d_out);
}

bool HoleJoiner::find_bridge_end(const Ring* outer, const Vertex* d, double eps, Vertex** f_out,
                                 double* c_out) const {
    if (index_) {
        switch (index_->find_bridge_end(d, eps, f_out, c_out)) {
            case OuterRingIndex::Answer::Found: return true;
            case OuterRingIndex::Answer::NoCrossing: return false;
            case OuterRingIndex::Answer::ScanNeeded: break;
        }
    }
    return scan_bridge_end(outer, d, eps, f_out, c_out);
}

// Every change of the outer ring goes through here, so that its index follows.
void HoleJoiner::linked_after(Vertex* at, const std::vector<Vertex*>& sequence) {
    link_after(at, sequence);
    if (index_) index_->linked_after(at, sequence);
}

// Islands inside a hole are polygons of their own: they join the end of the
// top-level list and are processed when the walk reaches them.
void HoleJoiner::lift_islands(Ring* hole) {
    if (!hole->children) return;
    last_->next = hole->children;
    hole->children = nullptr;
    while (last_->next) last_ = last_->next;
}

// Holes that share a point with the outer ring are spliced in there; a hole that
// shares a point with a later hole absorbs it first.
void HoleJoiner::join_touching_holes(Ring* outer) {
    Ring* prev = nullptr;
    Ring* hole = outer->children;
    while (hole) {
        lift_islands(hole);
        Vertex* k;
        Vertex* d;
        if (find_outer_twins(outer, hole, &k, &d)) {
            linked_after(k, spliced_sequence(hole, d));
            Ring* after = hole->next;
            if (prev)
                prev->next = after;
            else
                outer->children = after;
            hole = after;
            continue;
        }
        merge_later_hole(hole);
        prev = hole;
        hole = hole->next;
    }
}

// Merges into `hole` the first later hole that touches it, if any. Only a shared
// vertex of `hole` can have a twin, and none is shared or copied while holes are
// merged, so a hole without shared vertices is passed at once.
bool HoleJoiner::merge_later_hole(Ring* hole) {
    const SharedVertices shared(hole);
    if (shared.empty()) return false;
    Ring* prev = hole;
    for (Ring* other = hole->next; other; prev = other, other = other->next) {
        Vertex* e;
        Vertex* h;
        if (!shared.find_twins(other, &e, &h)) continue;
        lift_islands(other);
        merge_hole(e, other, h);
        prev->next = other->next;
        return true;
    }
    return false;
}

void HoleJoiner::bridge_holes(Ring* outer) {
    Ring* hole = sort_rings(outer->children);
    outer->children = nullptr;
    while (hole) {
        ctx_.tick();
        Ring* next = hole->next;
        bridge_hole(outer, hole);
        hole = next;
    }
}

// Joins the hole by a slit from its leftmost vertex d to the point h of the outer
// ring nearest to the left on the same horizontal line; the slit is walked out as
// h, d and back as copies d', h', with the hole clockwise in between.
//
// A hole can reach this point touching the outer ring and with nothing to its
// left: it was merged into an earlier hole after that hole had been checked
// against the outer ring. Such a hole is spliced in at the shared point. Where the
// bands hide the crossing (an outer edge that ends between eps and 2 eps beside
// the line) while d lies inside the outer ring, the line taken at face value must
// meet the ring to the left of d, and the slit to the nearest such point crosses
// nothing. Any other hole without a bridge end is an open branch, and stays apart.
void HoleJoiner::bridge_hole(Ring* outer, Ring* hole) {
    Vertex* d = leftmost_vertex(hole, ctx_.eps);
    Vertex* f = nullptr;
    double c = 0.0;
    double eps = ctx_.eps;
    if (!find_bridge_end(outer, d, eps, &f, &c)) {
        Vertex* k;
        Vertex* twin;
        if (find_outer_twins(outer, hole, &k, &twin)) {
            linked_after(k, spliced_sequence(hole, twin));
            return;
        }
        eps = 0.0;
        if (point_in_ring(outer, d->x, d->y) != 1 || !find_bridge_end(outer, d, eps, &f, &c)) {
            ctx_.open_branch(OpenBranch::NoBridgeEnd);
            return;
        }
    }
    Vertex* h;
    if (f->y - d->y > eps || -eps > f->y - d->y) {
        // The line crosses an outer edge between its ends: the slit ends at a new
        // vertex there.
        Vertex* b = ctx_.vertex_new(c, d->y);
        b->next = ctx_.vertices;
        ctx_.vertices = b;
        linked_after(f, {b});
        h = b;
    } else {
        h = f;
    }
    Vertex* d_copy = ctx_.vertex_copy(d);
    Vertex* h_copy = ctx_.vertex_copy(h);
    std::vector<Vertex*> sequence = backwards_from(hole, d);
    sequence.insert(sequence.begin(), d);
    sequence.push_back(d_copy);
    sequence.push_back(h_copy);
    linked_after(h, sequence);
}

}  // namespace

void join_holes(Context& ctx, RingTree& tree) { join_holes(ctx, tree, 8); }

void join_holes(Context& ctx, RingTree& tree, size_t index_from_holes) {
    HoleJoiner joiner(ctx, tree, index_from_holes);
    joiner.run();
}

}  // namespace polyweave
