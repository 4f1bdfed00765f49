#include "clipper/contour_tree.hpp"

#include "clipper/exact.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>

namespace clipper_module {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

namespace {

// A contour edge that is not vertical, from its left end to its right end.
struct SweepEdge {
    IntPoint left;
    IntPoint right;
    std::uint32_t contour;
    // Does the contour run along it from left to right? Every edge of the library's
    // output has the filled area on its left, so then the filled side is above.
    bool rightward;
};

// Does the vertex v lie off the edge's line, but by at most one unit? Then a crossing
// rounded to the integer grid may have put it on the wrong side.
bool within_rounding(const IntPoint& v, const SweepEdge& e) {
    const int128 dx = int128(e.right.X) - e.left.X;
    const int128 dy = int128(e.right.Y) - e.left.Y;
    const int128 cross = dx * (int128(v.Y) - e.left.Y) - dy * (int128(v.X) - e.left.X);
    if (cross == 0) return false;
    // |cross| / length <= 1, squared; both sides stay below 2^127 for edges under 2^62.
    const double c = double(cross);
    return c * c <= double(dx) * double(dx) + double(dy) * double(dy);
}

// Where u lies against w in the current strip of the sweep, for two edges that both
// span it and do not cross, u starting no further left than w: +1 above, -1 below,
// 0 along the same line. u's left end lies within w's span, so its side of w's line is
// the answer, or, when it lies on that line, the way u turns from w.
template <typename Wide>
int side_of_in(const SweepEdge& w, const SweepEdge& u) {
    const Wide wx = Wide(w.right.X) - w.left.X;
    const Wide wy = Wide(w.right.Y) - w.left.Y;
    const Wide a = wx * (Wide(u.left.Y) - w.left.Y);
    const Wide b = wy * (Wide(u.left.X) - w.left.X);
    if (a != b) return a > b ? 1 : -1;
    const Wide c = wx * (Wide(u.right.Y) - u.left.Y);
    const Wide d = wy * (Wide(u.right.X) - u.left.X);
    return (c > d) - (c < d);
}

// Coordinates within +-(2^30 - 1), which layout data keeps to, give differences below
// 2^31 and products below 2^62: the orientation tests then run in 64 bits (`small`).
int side_of(const SweepEdge& w, const SweepEdge& u, bool small) {
    return small ? side_of_in<std::int64_t>(w, u) : side_of_in<int128>(w, u);
}

// Do the two edges, both spanning the current strip, run along the same line there?
int strip_side(const SweepEdge& a, const SweepEdge& b, bool small) {
    return a.left.X >= b.left.X ? side_of(b, a, small) : -side_of(a, b, small);
}

// Does the contour `inner` lie inside `outer`: +1 yes, -1 no, 0 undecided? The library
// rounds its crossings to integers, so a contour can reach across a neighbouring
// boundary by a fraction of a unit at a vertex: its vertices off the boundary of `outer`
// vote (up to a few dozen, spread over the contour), and on a tie the midpoints of its
// edges do (in doubled coordinates, while they stay within 64 bits).
int vote_inside(const Path& inner, const Path& outer) {
    const size_t voters = 32;
    const size_t step = std::max<size_t>(1, inner.size() / voters);
    int balance = 0;
    for (size_t i = 0; i < inner.size(); i += step) balance += locate(inner[i], outer);
    if (balance != 0) return balance > 0 ? 1 : -1;
    const cInt half_range = cInt(1) << 60;
    auto small = [&](const Path& path) {
        for (const IntPoint& p : path)
            if (p.X < -half_range || p.X > half_range || p.Y < -half_range || p.Y > half_range) return false;
        return true;
    };
    if (!small(inner) || !small(outer)) return 0;
    Path doubled;
    doubled.reserve(outer.size());
    for (const IntPoint& p : outer) doubled.push_back(IntPoint(2 * p.X, 2 * p.Y));
    for (size_t i = 0; i < inner.size(); i += step) {
        const IntPoint& a = inner[i];
        const IntPoint& b = inner[(i + 1) % inner.size()];
        balance += locate(IntPoint(a.X + b.X, a.Y + b.Y), doubled);
    }
    return (balance > 0) - (balance < 0);
}

bool lies_inside(const Path& inner, const Path& outer) { return vote_inside(inner, outer) > 0; }

// The bottom-to-top order of the edges crossing the current strip. Two contours that
// share a stretch of boundary run along it in opposite directions with filled area on
// both sides (a crack). The edge with the filled side above is put on top, as if the
// crack were opened: then crossing the edges upwards one by one enters and leaves the
// contours in the order that the nesting of the filled area gives.
class BottomToTop {
public:
    BottomToTop(const std::vector<SweepEdge>& edges, bool small) : edges_(&edges), small_(small) {}
    bool small() const { return small_; }

    bool operator()(std::uint32_t a, std::uint32_t b) const {
        if (a == b) return false;
        const SweepEdge& ea = (*edges_)[a];
        const SweepEdge& eb = (*edges_)[b];
        const int s = strip_side(ea, eb, small_);
        if (s != 0) return s < 0;
        if (ea.rightward != eb.rightward) return !ea.rightward;
        return a < b;
    }

private:
    const std::vector<SweepEdge>* edges_;
    bool small_;
};

// Nodes of the sweep's ordered set come from blocks that live as long as the sweep and
// are reused as edges leave it: one allocation per block instead of one per edge.
struct NodePool {
    std::vector<std::unique_ptr<unsigned char[]>> blocks;
    void* free = nullptr;
    size_t used = 0;
    size_t capacity = 0;
};

template <typename T>
class PoolAllocator {
public:
    using value_type = T;

    explicit PoolAllocator(NodePool& pool) : pool_(&pool) {}
    template <typename U>
    PoolAllocator(const PoolAllocator<U>& other) : pool_(other.pool()) {}
    NodePool* pool() const { return pool_; }

    T* allocate(size_t n) {
        if (n != 1) return static_cast<T*>(::operator new(n * sizeof(T)));
        NodePool& p = *pool_;
        if (p.free != nullptr) {
            void* slot = p.free;
            p.free = *static_cast<void**>(slot);
            return static_cast<T*>(slot);
        }
        if (p.used == p.capacity) {
            constexpr size_t per_block = 1024;
            p.blocks.emplace_back(new unsigned char[per_block * slot_size]);
            p.used = 0;
            p.capacity = per_block;
        }
        return reinterpret_cast<T*>(p.blocks.back().get() + slot_size * p.used++);
    }

    void deallocate(T* slot, size_t n) {
        if (n != 1) {
            ::operator delete(slot);
            return;
        }
        *reinterpret_cast<void**>(slot) = pool_->free;
        pool_->free = slot;
    }

    template <typename U>
    bool operator==(const PoolAllocator<U>& other) const {
        return pool_ == other.pool();
    }
    template <typename U>
    bool operator!=(const PoolAllocator<U>& other) const {
        return pool_ != other.pool();
    }

private:
    // Every slot holds one T, or the link of the free list, suitably aligned. Only one
    // type of node is ever allocated one at a time from a pool.
    static constexpr size_t alignment = alignof(std::max_align_t);
    static constexpr size_t slot_size =
        ((sizeof(T) > sizeof(void*) ? sizeof(T) : sizeof(void*)) + alignment - 1) / alignment * alignment;

    NodePool* pool_;
};

}  // namespace

namespace {

using Allocator = PoolAllocator<std::uint32_t>;
using Status = std::set<std::uint32_t, BottomToTop, Allocator>;

// The sweep's state: the edges crossing the current strip, bottom to top, and what is
// known of the contours settled so far.
class Sweep {
public:
    Sweep(const Paths& contours, const std::vector<SweepEdge>& edges, const std::vector<char>& outer,
          const std::vector<cInt>& start_x, bool small)
        : contours_(contours), edges_(edges), outer_(outer), start_x_(start_x), order_(edges, small),
          status_(order_, Allocator(pool_)), container_(contours.size(), ContourTree::root) {}

    const BottomToTop& order() const { return order_; }
    Status::iterator insert(std::uint32_t e) { return status_.insert(e).first; }
    void erase(Status::iterator at) { status_.erase(at); }
    size_t container(size_t c) const { return container_[c]; }

    // Settles contour c, whose lowest edge in its first strip is at `lowest`: the
    // innermost contour holding it, whichever way that one runs.
    size_t settle(std::uint32_t c, Status::iterator lowest, Status::iterator highest) {
        size_t holder = find_container(c, lowest);
        // The contour's first vertex may have been rounded across the boundary just
        // below or above it: then its vertices decide whether it lies in that contour.
        const IntPoint& v = edges_[*lowest].left;
        if (lowest != status_.begin()) holder = recheck(c, holder, *std::prev(lowest), v);
        if (std::next(highest) != status_.end()) holder = recheck(c, holder, *std::next(highest), v);
        container_[c] = holder;
        return holder;
    }

private:
    size_t recheck(std::uint32_t c, size_t holder, std::uint32_t near, const IntPoint& v) const {
        const size_t s = edges_[near].contour;
        if (s == c || !within_rounding(v, edges_[near])) return holder;
        const int vote = vote_inside(contours_[c], contours_[s]);
        if (vote > 0) return holder == s || is_inside_chain(holder, s) ? holder : s;
        if (vote < 0 && holder == s) return container_[s];
        return holder;
    }
    // Is `inner` (or root) held, at any depth, by `outer`?
    bool is_inside_chain(size_t inner, size_t outer) const {
        for (size_t k = inner; k != ContourTree::root; k = container_[k])
            if (k == outer) return true;
        return false;
    }

    bool coincide(Status::iterator a, Status::iterator b) const {
        return strip_side(edges_[*a], edges_[*b], order_.small()) == 0;
    }
    bool inside_above(std::uint32_t e) const {
        return edges_[e].rightward == bool(outer_[edges_[e].contour]);
    }

    // The innermost contour holding the points just above the edge at `at`, which
    // shares its stretch with no edge above it: root when nothing lies below.
    size_t holding_above(Status::iterator at) const {
        const std::uint32_t e = *at;
        const size_t g = edges_[e].contour;
        if (at == status_.begin() || !coincide(std::prev(at), at)) return inside_above(e) ? g : container_[g];
        // Two contours along one stretch, both settled: the points above lie inside those
        // whose inside is above, and the nesting of the two, not their order in the
        // strip, tells which of them is innermost.
        const std::uint32_t f = *std::prev(at);
        const size_t h = edges_[f].contour;
        const bool e_up = inside_above(e);
        const bool f_up = inside_above(f);
        if (e_up != f_up) return e_up ? g : h;
        const bool g_in_h = container_[g] == h;
        const bool h_in_g = container_[h] == g;
        if (!g_in_h && !h_in_g) return e_up ? g : container_[g];
        if (e_up) return g_in_h ? g : h;  // the inner one
        return g_in_h ? container_[h] : container_[g];  // what holds the outer one
    }

    // What holds the points just below the edge at `at` (root when nothing is there).
    size_t holding_below(Status::iterator at) const {
        return at == status_.begin() ? ContourTree::root : holding_above(std::prev(at));
    }

    size_t find_container(std::uint32_t c, Status::iterator lowest) const {
        const bool shared_below = lowest != status_.begin() && coincide(std::prev(lowest), lowest);
        const Status::iterator above = std::next(lowest);
        const bool shared_above = above != status_.end() && coincide(lowest, above);
        if (!shared_below && !shared_above) return holding_below(lowest);
        // The lowest edge runs along edges of other contours, which never decides: the
        // other contour's side of that edge does. One running the other way is the one
        // to look at; where three run along one stretch, the third runs like c.
        Status::iterator bottom = lowest;
        while (bottom != status_.begin() && coincide(std::prev(bottom), lowest)) --bottom;
        Status::iterator other = status_.end();
        for (Status::iterator it = bottom; it != status_.end() && coincide(it, lowest); ++it) {
            if (it == lowest) continue;
            if (other == status_.end() || edges_[*it].rightward != edges_[*lowest].rightward) other = it;
            if (edges_[*other].rightward != edges_[*lowest].rightward) break;
        }
        const std::uint32_t f = *other;
        const size_t h = edges_[f].contour;
        // Running the same way, the two border filled area on the same side, which only
        // a contour that winds round itself (a rounding artefact of the library) allows:
        // only the whole contour can tell.
        if (edges_[f].rightward == edges_[*lowest].rightward)
            return lies_inside(contours_[c], contours_[h]) ? h : container_[h];
        if (!inside_above(f)) return container_[h];  // side by side: what holds one holds the other
        // Both insides lie above the stretch, so one contour holds the other. One that
        // started further left cannot lie inside c; for two that start together their
        // own vertices tell.
        if (start_x_[h] < start_x_[c] || lies_inside(contours_[c], contours_[h])) return h;
        return holding_below(bottom);
    }

    const Paths& contours_;
    const std::vector<SweepEdge>& edges_;
    const std::vector<char>& outer_;
    const std::vector<cInt>& start_x_;
    BottomToTop order_;
    NodePool pool_;
    Status status_;
    std::vector<size_t> container_;
};

struct Box {
    cInt left, bottom, right, top;
    bool holds(const Box& b) const {
        return left <= b.left && bottom <= b.bottom && b.right <= right && b.top <= top;
    }
};

Box box_of(const Path& path) {
    Box b{path[0].X, path[0].Y, path[0].X, path[0].Y};
    for (const IntPoint& p : path) {
        b.left = std::min(b.left, p.X);
        b.right = std::max(b.right, p.X);
        b.bottom = std::min(b.bottom, p.Y);
        b.top = std::max(b.top, p.Y);
    }
    return b;
}

// A hole with nothing round it cannot be: where rounding artefacts of the library (a
// contour winding round itself, or reaching across a boundary) misled the sweep, the
// hole goes to the smallest outer contour that its vertices find it inside. This looks
// at every outer contour, but only for such holes, which sound output never has.
void adopt_stray_holes(const Paths& contours, const std::vector<char>& outer, std::vector<size_t>& parents) {
    std::vector<Box> boxes;
    for (size_t c = 0; c < contours.size(); ++c) {
        if (outer[c] || parents[c] != ContourTree::root || contours[c].empty()) continue;
        if (boxes.empty())
            for (const Path& path : contours)
                boxes.push_back(path.empty() ? Box{0, 0, -1, -1} : box_of(path));
        size_t best = ContourTree::root;
        for (size_t f = 0; f < contours.size(); ++f) {
            if (!outer[f] || contours[f].empty() || !boxes[f].holds(boxes[c])) continue;
            if (vote_inside(contours[c], contours[f]) <= 0) continue;
            if (best == ContourTree::root || vote_inside(contours[f], contours[best]) > 0) best = f;
        }
        parents[c] = best;
    }
}

}  // namespace

std::vector<size_t> contour_parents(const Paths& contours) {
    const size_t n = contours.size();
    std::vector<size_t> parents(n, ContourTree::root);
    // Orientation by the exact sign of the area; no area counts as outer, as the
    // library's own orientation test has it.
    std::vector<char> outer(n);
    bool any_hole = false;
    for (size_t i = 0; i < n; ++i) {
        outer[i] = fan_sum_sign(contours[i]) >= 0;
        any_hole |= !outer[i];
    }
    // A parent runs the other way round: without holes every contour is top-level.
    if (!any_hole) return parents;

    std::vector<SweepEdge> edges;
    size_t total = 0;
    for (const Path& path : contours) total += path.size();
    edges.reserve(total);
    std::vector<cInt> start_x(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const Path& path = contours[i];
        if (path.empty()) continue;
        cInt low = path[0].X;
        for (size_t j = 0; j < path.size(); ++j) {
            const IntPoint& a = path[j == 0 ? path.size() - 1 : j - 1];
            const IntPoint& b = path[j];
            low = std::min(low, b.X);
            if (a.X == b.X) continue;
            const bool rightward = a.X < b.X;
            edges.push_back(SweepEdge{rightward ? a : b, rightward ? b : a, std::uint32_t(i), rightward});
        }
        start_x[i] = low;
    }
    const std::uint32_t m = std::uint32_t(edges.size());
    std::vector<std::uint32_t> by_left(m);
    for (std::uint32_t e = 0; e < m; ++e) by_left[e] = e;
    std::vector<std::uint32_t> by_right = by_left;
    std::sort(by_left.begin(), by_left.end(),
              [&](std::uint32_t a, std::uint32_t b) { return edges[a].left.X < edges[b].left.X; });
    std::sort(by_right.begin(), by_right.end(),
              [&](std::uint32_t a, std::uint32_t b) { return edges[a].right.X < edges[b].right.X; });

    bool small = true;
    const cInt bound = (cInt(1) << 30) - 1;
    for (const Path& path : contours)
        for (const IntPoint& p : path)
            small = small && p.X >= -bound && p.X <= bound && p.Y >= -bound && p.Y <= bound;
    Sweep sweep(contours, edges, outer, start_x, small);
    const BottomToTop& order = sweep.order();
    std::vector<Status::iterator> where(m);
    // Per contour starting at the current x: its lowest edge there.
    std::vector<std::uint32_t> lowest(n, m);
    std::vector<std::uint32_t> highest(n, m);
    std::vector<std::uint32_t> starting;

    size_t next_in = 0;
    size_t next_out = 0;
    while (next_in < m) {
        const cInt x = edges[by_left[next_in]].left.X;
        // The strip just right of x: edges ending at or before x leave, edges starting at
        // x enter.
        while (next_out < m && edges[by_right[next_out]].right.X <= x)
            sweep.erase(where[by_right[next_out++]]);
        starting.clear();
        for (; next_in < m && edges[by_left[next_in]].left.X == x; ++next_in) {
            const std::uint32_t e = by_left[next_in];
            where[e] = sweep.insert(e);
            const std::uint32_t c = edges[e].contour;
            if (start_x[c] != x) continue;
            if (lowest[c] == m) {
                starting.push_back(c);
                lowest[c] = highest[c] = e;
            } else if (order(e, lowest[c])) {
                lowest[c] = e;
            } else if (order(highest[c], e)) {
                highest[c] = e;
            }
        }
        // A contour's lowest edge in its first strip enters it from below, so what lies
        // just under that edge holds the contour. Contours are settled from the bottom
        // up, so that every edge found under one belongs to a contour already settled.
        std::sort(starting.begin(), starting.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return order(lowest[a], lowest[b]); });
        for (const std::uint32_t c : starting) {
            const size_t holder = sweep.settle(c, where[lowest[c]], where[highest[c]]);
            if (holder != ContourTree::root)
                parents[c] = outer[holder] != outer[c] ? holder : parents[holder];
        }
    }
    adopt_stray_holes(contours, outer, parents);
    return parents;
}

ContourTree::ContourTree(Paths contours) : contours_(std::move(contours)) {
    // The flat result may hold a contour of two vertices, which has no inside; the
    // library's own tree leaves such contours out, and so does this one.
    contours_.erase(
        std::remove_if(contours_.begin(), contours_.end(), [](const Path& p) { return p.size() < 3; }),
        contours_.end());
    parents_ = contour_parents(contours_);
    link_children();
}

ContourTree::ContourTree(Paths contours, std::vector<size_t> parents)
    : contours_(std::move(contours)), parents_(std::move(parents)) {
    link_children();
}

void ContourTree::link_children() {
    const size_t n = contours_.size();
    starts_.assign(n + 2, 0);
    for (size_t i = 0; i < n; ++i) ++starts_[group(parents_[i]) + 1];
    for (size_t g = 1; g < starts_.size(); ++g) starts_[g] += starts_[g - 1];
    children_.resize(n);
    std::vector<size_t> fill(starts_.begin(), starts_.end() - 1);
    for (size_t i = 0; i < n; ++i) children_[fill[group(parents_[i])]++] = i;
}

int locate(const IntPoint& p, const Path& path) {
    int winding = 0;
    for (size_t j = 0; j < path.size(); ++j) {
        const IntPoint& a = path[j == 0 ? path.size() - 1 : j - 1];
        const IntPoint& b = path[j];
        const int128 turn =
            (int128(b.X) - a.X) * (int128(p.Y) - a.Y) - (int128(b.Y) - a.Y) * (int128(p.X) - a.X);
        if (turn == 0 && std::min(a.X, b.X) <= p.X && p.X <= std::max(a.X, b.X) &&
            std::min(a.Y, b.Y) <= p.Y && p.Y <= std::max(a.Y, b.Y))
            return 0;
        if (a.Y <= p.Y && p.Y < b.Y && turn > 0)
            ++winding;
        else if (b.Y <= p.Y && p.Y < a.Y && turn < 0)
            --winding;
    }
    return winding != 0 ? 1 : -1;
}

}  // namespace clipper_module
