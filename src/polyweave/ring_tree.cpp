#include "polyweave/ring_tree.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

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

// Lists shorter than this are walked; longer ones get a grid of their children.
constexpr size_t kGridFromChildren = 24;

void put_front(RingTree& tree, Ring* parent, Ring* ring) {
    RingTree::Place& list = tree.places[parent];
    RingTree::Place& place = tree.places[ring];
    ring->next = parent->children;
    if (ring->next) tree.places[ring->next].prev = ring;
    parent->children = ring;
    place.prev = nullptr;
    place.parent = parent;
    place.stamp = ++tree.stamps;
    ++list.children;
    if (!list.grid) return;
    // A child outside the grid would fall into its border cells, and stale
    // entries pile up as children move on: the grid is made afresh then.
    if (!list.grid->covers(ring) || list.grid->added() > 2 * list.children + kGridFromChildren) {
        list.grid.reset();
        return;
    }
    list.grid->add(ChildGrid::Entry{ring, place.stamp});
}

void take_out(RingTree& tree, Ring* parent, Ring* ring) {
    RingTree::Place& place = tree.places[ring];
    if (place.prev)
        place.prev->next = ring->next;
    else
        parent->children = ring->next;
    if (ring->next) tree.places[ring->next].prev = place.prev;
    place.parent = nullptr;
    --tree.places[parent].children;
}

// Only a child whose box holds the new ring's, or lies within it, can take the
// ring in or be taken under it.
bool nesting_possible(const Ring* ring, const Ring* s) { return box_within(ring, s) || box_within(s, ring); }

// The children of parent that the insertion of ring tests, in list order.
void nesting_candidates(RingTree& tree, Ring* parent, const Ring* ring, std::vector<Ring*>& out) {
    out.clear();
    RingTree::Place& list = tree.places[parent];
    if (list.children < kGridFromChildren) {
        for (Ring* s = parent->children; s; s = s->next)
            if (nesting_possible(ring, s)) out.push_back(s);
        return;
    }
    std::vector<ChildGrid::Entry>& found = tree.found;
    if (!list.grid) {
        found.clear();
        for (Ring* s = parent->children; s; s = s->next)
            found.push_back(ChildGrid::Entry{s, tree.places[s].stamp});
        list.grid = std::make_unique<ChildGrid>(found);
    }
    found.clear();
    list.grid->collect(ring, found);
    size_t keep = 0;
    for (const ChildGrid::Entry& c : found) {
        const RingTree::Place& place = tree.places[c.ring];
        if (place.parent == parent && place.stamp == c.stamp && nesting_possible(ring, c.ring))
            found[keep++] = c;
    }
    found.resize(keep);
    // Each child came to the front of the list when it got its stamp.
    std::sort(found.begin(), found.end(),
              [](const ChildGrid::Entry& a, const ChildGrid::Entry& b) { return a.stamp > b.stamp; });
    for (size_t i = 0; i < found.size(); ++i)
        if (i == 0 || found[i].ring != found[i - 1].ring) out.push_back(found[i].ring);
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

// The scan of a list passes over every child in no box relation with the ring, so
// it visits only the others, in list order, and the tests run as they would in a
// walk of the whole list.
void ring_insert(RingTree& tree, Ring* ring) {
    Ring* parent = &tree.root;
    std::vector<Ring*>& candidates = tree.candidates;
    for (bool descended = true; descended;) {
        descended = false;
        nesting_candidates(tree, parent, ring, candidates);
        for (Ring* s : candidates) {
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
                descended = true;
                break;
            }
            if (adopt) {
                take_out(tree, parent, s);
                put_front(tree, ring, s);
            }
        }
    }
    put_front(tree, parent, ring);
}

namespace {

constexpr size_t kMaxCellsPerChild = 16;
constexpr double kInf = std::numeric_limits<double>::infinity();

size_t cell_of(double v, double lo, double scale, size_t count) {
    const double t = (v - lo) * scale;  // monotone in v
    if (!(t > 0)) return 0;
    if (t >= static_cast<double>(count)) return count - 1;
    return static_cast<size_t>(t);
}

bool box_finite(const Ring* r) {
    return std::isfinite(r->min_x) && std::isfinite(r->max_x) && std::isfinite(r->min_y) &&
           std::isfinite(r->max_y);
}

}  // namespace

ChildGrid::ChildGrid(const std::vector<Entry>& children) {
    double xl = kInf, xh = -kInf, yl = kInf, yh = -kInf;
    double widths = 0, heights = 0;
    size_t finite = 0;
    for (const Entry& c : children) {
        if (!box_finite(c.ring)) continue;
        xl = std::min(xl, c.ring->min_x);
        xh = std::max(xh, c.ring->max_x);
        yl = std::min(yl, c.ring->min_y);
        yh = std::max(yh, c.ring->max_y);
        widths += c.ring->max_x - c.ring->min_x;
        heights += c.ring->max_y - c.ring->min_y;
        ++finite;
    }
    // Room on each side for half as much again: lists grow towards one side as
    // often as not (rings are traced in sweep order), and a child outside the
    // grid has it made afresh.
    const double w = 2 * (xh - xl), h = 2 * (yh - yl);
    xl -= w / 4;
    yl -= h / 4;
    if (finite > 0 && w < kInf && h < kInf) {
        // Cells about the size of the mean box, at most four per child.
        const double n = static_cast<double>(finite);
        const double limit = 4 * n + 16;
        double fx = widths > 0 ? std::min(w / (widths / n), limit) : 1;
        double fy = heights > 0 ? std::min(h / (heights / n), limit) : 1;
        fx = std::max(fx, 1.0);
        fy = std::max(fy, 1.0);
        if (fx * fy > limit) {
            const double shrink = std::sqrt(limit / (fx * fy));
            fx = std::max(fx * shrink, 1.0);
            fy = std::max(fy * shrink, 1.0);
        }
        nx_ = static_cast<size_t>(fx);
        ny_ = static_cast<size_t>(fy);
        x_lo_ = xl;
        y_lo_ = yl;
        x_hi_ = xl + w;
        y_hi_ = yl + h;
        x_scale_ = w > 0 ? static_cast<double>(nx_) / w : 0;
        y_scale_ = h > 0 ? static_cast<double>(ny_) / h : 0;
        if (!(x_scale_ < kInf)) x_scale_ = 0;
        if (!(y_scale_ < kInf)) y_scale_ = 0;
    }
    cells_.resize(nx_ * ny_);
    for (const Entry& c : children) add(c);
}

// Overlapping boxes share a cell: the cells are monotone in each coordinate, and
// values outside the grid fall into its border cells.
bool ChildGrid::cells_of(const Ring* ring, size_t& x0, size_t& x1, size_t& y0, size_t& y1) const {
    if (!box_finite(ring)) return false;
    x0 = cell_of(ring->min_x, x_lo_, x_scale_, nx_);
    x1 = cell_of(ring->max_x, x_lo_, x_scale_, nx_);
    y0 = cell_of(ring->min_y, y_lo_, y_scale_, ny_);
    y1 = cell_of(ring->max_y, y_lo_, y_scale_, ny_);
    return true;
}

bool ChildGrid::covers(const Ring* ring) const {
    return !box_finite(ring) ||
           (ring->min_x >= x_lo_ && ring->max_x <= x_hi_ && ring->min_y >= y_lo_ && ring->max_y <= y_hi_);
}

void ChildGrid::add(const Entry& child) {
    ++added_;
    size_t x0, x1, y0, y1;
    if (!cells_of(child.ring, x0, x1, y0, y1) || (x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCellsPerChild) {
        wide_.push_back(child);
        return;
    }
    for (size_t y = y0; y <= y1; ++y)
        for (size_t x = x0; x <= x1; ++x) cells_[y * nx_ + x].push_back(child);
}

void ChildGrid::collect(const Ring* ring, std::vector<Entry>& out) const {
    out.insert(out.end(), wide_.begin(), wide_.end());
    size_t x0 = 0, x1 = nx_ - 1, y0 = 0, y1 = ny_ - 1;
    cells_of(ring, x0, x1, y0, y1);  // every cell for a box that is not finite
    for (size_t y = y0; y <= y1; ++y)
        for (size_t x = x0; x <= x1; ++x) {
            const std::vector<Entry>& cell = cells_[y * nx_ + x];
            out.insert(out.end(), cell.begin(), cell.end());
        }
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
