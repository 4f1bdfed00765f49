#include "polyweave/ring_tree.hpp"

#include <algorithm>
#include <cmath>

namespace polyweave {

namespace {

// Twice the signed area, fanned from the first vertex: positive when the chain
// turns counter-clockwise with x to the right and y up.
double doubled_area(const Vertex* first) {
    const Vertex* second = first->ring_next;
    if (!second || !second->ring_next) return 0.0;
    const double x0 = first->x;
    const double y0 = first->y;
    double sum = 0.0;
    for (const Vertex* a = second; a->ring_next; a = a->ring_next) {
        const Vertex* b = a->ring_next;
        sum += (a->x - x0) * (b->y - y0) - (b->x - x0) * (a->y - y0);
    }
    return sum;
}

Vertex* reverse_chain(Vertex* first) {
    Vertex* prev = nullptr;
    for (Vertex* v = first; v;) {
        Vertex* next = v->ring_next;
        v->ring_next = prev;
        prev = v;
        v = next;
    }
    return prev;
}

void widen_box(Ring* ring, const Vertex* v) {
    if (ring->min_x > v->x)
        ring->min_x = v->x;
    else if (v->x > ring->max_x)
        ring->max_x = v->x;
    if (ring->min_y > v->y)
        ring->min_y = v->y;
    else if (v->y > ring->max_y)
        ring->max_y = v->y;
}

bool boxes_identical(const Ring* a, const Ring* b) {
    return a->min_x == b->min_x && a->max_x == b->max_x && a->min_y == b->min_y && a->max_y == b->max_y;
}

bool box_within(const Ring* a, const Ring* b) {
    return a->min_x >= b->min_x && a->max_x <= b->max_x && a->min_y >= b->min_y && a->max_y <= b->max_y;
}

// Rings of fewer edges are walked whole: the strips would not pay.
constexpr size_t kStripsFromEdges = 32;

size_t edge_count(const Ring* ring) {
    size_t n = 0;
    for (const Vertex* v = ring->first; v; v = v->ring_next) ++n;
    return n;
}

// A ring stands for its interior by the midpoint of its first edge. A ring asked
// a second time gets its strips, when it is large enough to need them.
bool test_point_inside(RingTree& tree, Ring* outer, const Ring* inner) {
    const Vertex* a = inner->first;
    const Vertex* b = a->ring_next;
    const double px = (a->x + b->x) * 0.5;
    const double py = (a->y + b->y) * 0.5;
    if (++outer->nesting_tests == 2 && edge_count(outer) >= kStripsFromEdges) {
        tree.strips.emplace_back();
        if (tree.strips.back().build(outer))
            outer->strips = &tree.strips.back();
        else
            tree.strips.pop_back();
    }
    if (outer->strips) return outer->strips->contains(px, py) == 1;
    return point_in_ring(outer, px, py) == 1;
}

// Takes s out of parent's children (prev is the child before s, or null) and puts
// it at the front of the children of ring.
void move_under(Ring* parent, Ring* prev, Ring* s, Ring* ring) {
    if (prev)
        prev->next = s->next;
    else
        parent->children = s->next;
    s->next = ring->children;
    ring->children = s;
}

}  // namespace

Ring* ring_new(Context& ctx, Vertex* first) {
    Ring* ring = ctx.ring_alloc();
    ring->next = nullptr;
    ring->children = nullptr;
    ring->min_x = ring->max_x = first->x;
    ring->min_y = ring->max_y = first->y;
    if (doubled_area(first) < 0.0) first = reverse_chain(first);
    for (const Vertex* v = first; v; v = v->ring_next) widen_box(ring, v);
    ring->first = first;
    return ring;
}

// Even-odd rule with a ray towards -x: an edge counts when one end lies strictly
// below the line y = py and the other on or above it.
int point_in_ring(const Ring* ring, double px, double py) {
    int inside = 0;
    for (const Vertex* a = ring->first; a; a = a->ring_next) {
        const Vertex* b = a->ring_next ? a->ring_next : ring->first;
        if ((py > b->y && a->y >= py) || (py > a->y && b->y >= py)) {
            if (((a->x - b->x) * (py - b->y) / (a->y - b->y) - px) + b->x < 0.0) inside = 1 - inside;
        }
    }
    return inside;
}

void ring_insert(RingTree& tree, Ring* ring) {
    Ring* parent = &tree.root;
    Ring* prev = nullptr;
    Ring* s = parent->children;
    while (s) {
        Ring* after = s->next;
        bool descend = false;
        bool adopt = false;
        if (boxes_identical(ring, s)) {
            descend = test_point_inside(tree, s, ring);
            adopt = !descend && test_point_inside(tree, ring, s);
        } else if (box_within(ring, s) && test_point_inside(tree, s, ring)) {
            descend = true;
        } else if (box_within(s, ring) && test_point_inside(tree, ring, s)) {
            adopt = true;
        }
        if (descend) {
            parent = s;
            prev = nullptr;
            s = parent->children;
            continue;
        }
        if (adopt)
            move_under(parent, prev, s, ring);
        else
            prev = s;
        s = after;
    }
    ring->next = parent->children;
    parent->children = ring;
}

// Strips cut at quantiles of the sides' heights, as many as a quarter of the
// sides, fewer while the sides spanning several strips would be listed more than
// eight times over in all.
bool RingStrips::build(const Ring* ring) {
    std::vector<Side> all;
    std::vector<double> heights;
    for (const Vertex* a = ring->first; a; a = a->ring_next) {
        const Vertex* b = a->ring_next ? a->ring_next : ring->first;
        if (!std::isfinite(a->y) || !std::isfinite(b->y)) return false;
        if (a->y == b->y) continue;  // a level side never counts
        all.push_back(Side{a->x, a->y, b->x, b->y});
        heights.push_back(std::min(a->y, b->y));
    }
    std::sort(heights.begin(), heights.end());
    for (size_t strips = std::max<size_t>(all.size() / 4, 1);; strips /= 2) {
        bounds_.clear();
        for (size_t s = 0; s < strips && !heights.empty(); ++s) {
            const double h = heights[s * heights.size() / strips];
            if (bounds_.empty() || h > bounds_.back()) bounds_.push_back(h);
        }
        if (bounds_.empty()) bounds_.push_back(0.0);
        std::vector<size_t> count(bounds_.size() + 1, 0);
        size_t total = 0;
        for (const Side& e : all) {
            const size_t lo = strip_of(std::min(e.ay, e.by));
            const size_t hi = strip_of(std::max(e.ay, e.by));
            total += hi - lo + 1;
        }
        if (total > 8 * all.size() + 64 && strips > 1) continue;
        for (const Side& e : all) {
            const size_t lo = strip_of(std::min(e.ay, e.by));
            const size_t hi = strip_of(std::max(e.ay, e.by));
            for (size_t s = lo; s <= hi; ++s) ++count[s + 1];
        }
        offsets_.assign(bounds_.size() + 1, 0);
        for (size_t s = 0; s < bounds_.size(); ++s) offsets_[s + 1] = offsets_[s] + count[s + 1];
        sides_.resize(offsets_.back());
        std::vector<size_t> fill(offsets_.begin(), offsets_.end() - 1);
        for (const Side& e : all) {
            const size_t lo = strip_of(std::min(e.ay, e.by));
            const size_t hi = strip_of(std::max(e.ay, e.by));
            for (size_t s = lo; s <= hi; ++s) sides_[fill[s]++] = e;
        }
        return true;
    }
}

// The strip whose range holds y; heights below the first bound go to strip 0,
// where no side can count for them.
size_t RingStrips::strip_of(double y) const {
    const auto it = std::upper_bound(bounds_.begin(), bounds_.end(), y);
    return it == bounds_.begin() ? 0 : size_t(it - bounds_.begin()) - 1;
}

int RingStrips::contains(double px, double py) const {
    if (py != py) return 0;  // no side counts for a height that is not a number
    const size_t s = strip_of(py);
    int inside = 0;
    for (size_t i = offsets_[s]; i < offsets_[s + 1]; ++i) {
        const Side& e = sides_[i];
        if ((py > e.by && e.ay >= py) || (py > e.ay && e.by >= py)) {
            if (((e.ax - e.bx) * (py - e.by) / (e.ay - e.by) - px) + e.bx < 0.0) inside = 1 - inside;
        }
    }
    return inside;
}

}  // namespace polyweave
