#include "polyweave/splitting.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <queue>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "polyweave/marked_edges.hpp"
#include "polyweave/ordering.hpp"
#include "polyweave/pointer_set.hpp"
#include "polyweave/sweep_index.hpp"

namespace polyweave {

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

// The order of the entries of some long vertex arrays, while every array holds
// each of its edges once: an entry's stamp grows with the time it was appended,
// and an entry leaves an array without moving the others, so the stamps rise
// along the array. A vertex is tracked from the first time its order is asked
// for; every later append to its array must be told.
class EntryStamps {
public:
    void track(const Vertex* v) {
        if (tables_.count(v)) return;
        Table& t = tables_[v];
        for (const Edge* e : v->edges) t.put(e, ++clock_);
    }
    void appended(const Vertex* v, const Edge* e) {
        const auto t = tables_.find(v);
        if (t != tables_.end()) t->second.put(e, ++clock_);
    }
    void removed(const Vertex* v, const Edge* e) {
        const auto t = tables_.find(v);
        if (t != tables_.end()) t->second.erase(e);
    }
    // The stamp of e's entry in the array of v, tracked; 0 when none.
    uint64_t stamp(const Vertex* v, const Edge* e) const {
        const auto t = tables_.find(v);
        return t == tables_.end() ? 0 : t->second.get(e);
    }

private:
    // The entries of one array by edge, open-addressed: a slot with stamp 0 is
    // free, and an entry that leaves closes its gap by moving later ones back.
    class Table {
    public:
        uint64_t get(const Edge* e) const {
            if (slots_.empty()) return 0;
            for (size_t k = home(e);; k = next(k)) {
                if (slots_[k].stamp == 0) return 0;
                if (slots_[k].e == e) return slots_[k].stamp;
            }
        }
        void put(const Edge* e, uint64_t stamp) {
            if (4 * (used_ + 1) > 3 * slots_.size()) grow();
            size_t k = home(e);
            while (slots_[k].stamp != 0 && slots_[k].e != e) k = next(k);
            if (slots_[k].stamp == 0) ++used_;
            slots_[k] = Slot{e, stamp};
        }
        void erase(const Edge* e) {
            if (slots_.empty()) return;
            size_t k = home(e);
            while (slots_[k].e != e) {
                if (slots_[k].stamp == 0) return;
                k = next(k);
            }
            if (slots_[k].stamp == 0) return;
            // Moves back every later entry of the run whose home is not after
            // the gap (cyclically), so that every entry stays reachable.
            for (size_t j = next(k);; j = next(j)) {
                if (slots_[j].stamp == 0) break;
                const size_t h = home(slots_[j].e);
                const bool stays = k <= j ? (k < h && h <= j) : (k < h || h <= j);
                if (stays) continue;
                slots_[k] = slots_[j];
                k = j;
            }
            slots_[k] = Slot{};
            --used_;
        }

    private:
        struct Slot {
            const Edge* e = nullptr;
            uint64_t stamp = 0;
        };
        size_t home(const Edge* e) const {
            const uint64_t h = reinterpret_cast<uintptr_t>(e) * 0x9e3779b97f4a7c15ull;
            return size_t(h >> 32 ^ h) & (slots_.size() - 1);
        }
        size_t next(size_t k) const { return (k + 1) & (slots_.size() - 1); }
        void grow() {
            std::vector<Slot> old(std::max<size_t>(16, 2 * slots_.size()));
            old.swap(slots_);
            for (const Slot& s : old) {
                if (s.stamp == 0) continue;
                size_t k = home(s.e);
                while (slots_[k].stamp != 0) k = next(k);
                slots_[k] = s;
            }
        }
        std::vector<Slot> slots_;
        size_t used_ = 0;
    };

    uint64_t clock_ = 0;
    std::unordered_map<const Vertex*, Table> tables_;
};

// split_edge where every vertex array holds each of its edges once: e is found in
// its old high's array from the end, where a vertex cut again and again keeps
// its latest pieces, and the appends are told to `stamps`.
Edge* split_edge_from_end(Context& ctx, Edge* e, Vertex* v, EntryStamps* stamps) {
    Vertex* old_high = e->high;
    Edge* piece = ctx.edge_new(v, old_high);
    piece->windings = e->windings;
    piece->lineage = lineage_of(e);
    ctx.edge_list.insert_after(e, piece);
    EdgeArray& edges = old_high->edges;
    for (auto at = edges.end(); at != edges.begin();) {
        if (*--at == e) {
            edges.erase(at);
            if (stamps) stamps->removed(old_high, e);
            break;
        }
    }
    vertex_add_edge(old_high, piece);
    vertex_add_edge(v, piece);
    vertex_add_edge(v, e);
    if (stamps) {
        stamps->appended(old_high, piece);
        stamps->appended(v, piece);
        stamps->appended(v, e);
    }
    e->high = v;
    return piece;
}

// Does the outline that e is a piece of already pass through v? Cutting e at v
// again makes the outline double back through v.
//
// The array is read from its end: where v is cut again and again its array grows
// by two entries per cut, and the pieces of e's outline that pass through v are
// among the latest.
bool passes_through(const Vertex* v, const Edge* e) {
    const Edge* lineage = lineage_of(e);
    for (auto f = v->edges.end(); f != v->edges.begin();)
        if (lineage_of(*--f) == lineage) return true;
    return false;
}

// The loop never exchanges the coordinates: a sweep in the y-major order reads
// them the other way round (`flip`), which gives every comparison the bits it
// would have on exchanged coordinates. vertex_on_edge reads both coordinates
// alike (exchanging them negates the cross product and leaves the sums as they
// are), so it is the same either way.
inline double first_of(const Vertex* v, bool flip) { return flip ? v->y : v->x; }
inline double second_of(const Vertex* v, bool flip) { return flip ? v->x : v->y; }
inline int compare_along(const Vertex* a, const Vertex* b, double eps, bool flip) {
    return flip ? point_compare(a->y, a->x, b->y, b->x, eps) : point_compare(a->x, a->y, b->x, b->y, eps);
}
inline Box along(const Box& b, bool flip) { return flip ? Box{b.ylo, b.yhi, b.xlo, b.xhi} : b; }

// The span of one coordinate over the vertices and the mean extent of the edges
// along it. Along the second coordinate it shapes the grid; along the first it
// tells how many edges are active at a time: about edges * height / (hi - lo).
struct GridShape {
    double lo = 0;
    double hi = 0;
    double height = 0;
    double edges = 0;
    size_t vertices = 0;  // at most two buckets per vertex
    bool known = false;

    double expected_active() const {
        const double active = edges * height / (hi - lo);
        return active >= 0 ? active : edges;  // not a number with no span
    }
};

// What a sweep passes on: the shape along its first coordinate, which is the
// next sweep's second (the next runs on the swapped coordinates), its own grid's
// shape, which is the next sweep's first, and the number of tests its plain walk
// makes, which the sweep after next (the same axis order) can expect.
struct LoopMemory {
    GridShape along_second;
    GridShape along_first;
    int64_t plain_tests[2] = {-1, -1};  // by axis order, -1 when not known
    int order = 0;
};

// The loop's vertices in a k-d tree over their coordinates in one axis order, and
// (VertexPlaces) their places in the order of one sort result: within one loop
// neither the vertices nor their coordinates in an axis order change, so both are
// made once (the places again when the order changes). A sweep driven by its
// changed edges finds through them the vertices that an edge can be cut at. The
// vertices of a loop that cuts back and forth crowd round a few points, which a
// uniform grid would put in a few cells.
class VertexIndex {
public:
    // False when a coordinate is not finite: no index then.
    bool build(const std::vector<Vertex*>& order) {
        built_ = true;
        points_.clear();
        points_.reserve(order.size());
        for (size_t i = 0; i < order.size(); ++i) {
            const Vertex* v = order[i];
            if (!std::isfinite(v->x) || !std::isfinite(v->y)) return usable_ = false;
            points_.push_back(Point{v->x, v->y, uint32_t(i)});
            if (!ids_.emplace(v, uint32_t(i)).second) return usable_ = false;
        }
        split(0, points_.size(), 0);
        return usable_ = true;
    }
    bool built() const { return built_; }
    bool usable() const { return usable_; }
    size_t size() const { return points_.size(); }
    // A vertex's number: its place in the order the index was built from.
    bool id(const Vertex* v, uint32_t& id) const {
        const auto found = ids_.find(v);
        if (found == ids_.end()) return false;
        id = found->second;
        return true;
    }

    // Calls visit(id) for every vertex inside the box (bounds included), in no
    // particular order. False when the box is not a number.
    template <typename Visit>
    bool visit_inside(const Box& b, Visit&& visit) const {
        if (std::isnan(b.xlo) || std::isnan(b.xhi) || std::isnan(b.ylo) || std::isnan(b.yhi)) return false;
        visit_range(b, 0, points_.size(), 0, visit);
        return true;
    }

private:
    struct Point {
        double x, y;
        uint32_t id;
    };
    static double coordinate(const Point& p, int axis) { return axis ? p.y : p.x; }

    // A k-d tree in place: the middle of each range splits it by one coordinate,
    // those before it at most its coordinate, those after at least.
    void split(size_t lo, size_t hi, int axis) {
        if (hi - lo <= kLeaf) return;
        const size_t mid = lo + (hi - lo) / 2;
        std::nth_element(points_.begin() + std::ptrdiff_t(lo), points_.begin() + std::ptrdiff_t(mid),
                         points_.begin() + std::ptrdiff_t(hi), [axis](const Point& a, const Point& b) {
                             return coordinate(a, axis) < coordinate(b, axis);
                         });
        split(lo, mid, axis ^ 1);
        split(mid + 1, hi, axis ^ 1);
    }

    template <typename Visit>
    void visit_range(const Box& b, size_t lo, size_t hi, int axis, Visit& visit) const {
        if (hi - lo <= kLeaf) {
            for (size_t i = lo; i < hi; ++i)
                if (box_contains(b, points_[i].x, points_[i].y)) visit(points_[i].id);
            return;
        }
        const size_t mid = lo + (hi - lo) / 2;
        const Point& m = points_[mid];
        const double c = coordinate(m, axis);
        if (box_contains(b, m.x, m.y)) visit(m.id);
        if ((axis ? b.ylo : b.xlo) <= c) visit_range(b, lo, mid, axis ^ 1, visit);
        if ((axis ? b.yhi : b.xhi) >= c) visit_range(b, mid + 1, hi, axis ^ 1, visit);
    }

    static constexpr size_t kLeaf = 8;
    bool built_ = false;
    bool usable_ = false;
    std::vector<Point> points_;
    std::unordered_map<const Vertex*, uint32_t> ids_;
};

// The places of the vertices in one order.
struct VertexPlaces {
    uint64_t version = 0;  // of the sort result they were taken from; 0: none
    std::vector<uint32_t> by_id;  // by the vertex's number in the index
    bool complete = false;  // every vertex of the order has a number
};

// The last time a sweep in one axis order checked that every edge of its first
// vertex that it left out starts there along the order. An edge's orientation
// changes only in the passes of the two sweeps after the one that marked it, or
// in a whole pass (one of a sweep not vouched for); so an edge that passed the
// check and has not been marked since still passes it while no whole pass came
// in between, and only the edges marked from the sweep that check left out on
// need to be checked again.
struct FirstVertexCheck {
    const Vertex* first = nullptr;
    uint32_t vouched_by = 0;  // the edges left out then: marked before this sweep
    uint64_t whole_passes = 0;  // the loop's count of whole passes then
    uint64_t* loop_whole_passes = nullptr;
};

// What one sweep of the loop knows of the sweeps before it. Within one loop the
// vertices and their coordinates never change (only edges are cut), and an edge's
// orientation in one axis order is the same at every sweep in that order (see
// run_vertex_on_edge_loop). A settled sweep ran to the end with every edge joining
// the sweep list once at its low and leaving at its high: it tested every edge it
// did not cut against every vertex that the edge is active for, or knew from the
// sweep it was vouched by that the test fails. A later sweep in the same axis
// order on the same vertex order is vouched by it: the edges that neither sweep
// cut or made would meet the same vertices again, and not one of them lies on
// such an edge. They can be left out of the sweep list altogether: the other
// edges keep their relative order in it, and their cuts, the re-cut budget and
// the pieces made are those of the whole list.
struct SweepHistory {
    uint32_t number = 0;  // marks the edges this sweep cuts and makes
    uint32_t vouched_by = 0;  // 0 when none: every edge is swept
    MarkedEdges* changed = nullptr;  // gets the edges that the sweep marks
    // The edges in the edge list when the sweep starts (see make_cut), and
    // whether the sweep keeps its marks whatever their number.
    int64_t edges = 0;
    bool keep_marks = false;
    // The edges marked by the last three sweeps (this one's list included), among
    // them every edge not vouched for, all along the order.
    const MarkedEdges* recent = nullptr;
    // The edges marked by the two sweeps before those (by sweep number modulo 2),
    // and what the last sweep in this axis order found of the first vertex.
    const MarkedEdges* retired = nullptr;
    struct FirstVertexCheck* first_check = nullptr;
    // Whether every vertex array holds each of its edges once (see
    // single_entries): -1 while not known, worked out by the first sweep that
    // needs it. Cuts keep it, so it holds for the whole loop once it holds.
    int8_t* single_entries = nullptr;
    EntryStamps* stamps = nullptr;  // the loop's, kept by every cut once entries are single
    // For a sweep driven by its changed edges (set only when vouched for, with the
    // span known): the vertices of its axis order in a k-d tree and their places
    // in its order. A vertex that is no end of a changed edge and lies in the grown
    // box of no member is then not visited at all.
    const VertexIndex* near = nullptr;
    const VertexPlaces* places = nullptr;
    bool flip = false;  // the sweep reads the coordinates the other way round
    // The span of the first coordinate over the vertices in the sweep's order, as
    // the sweep's own walk measures it, when the loop knows it already.
    bool span_known = false;
    double span_lo = 0;
    double span_hi = 0;
    bool settled = false;  // set by the sweep
    bool driven = false;  // set by the sweep: it started driven by its changed edges
    bool seeded = false;  // set by the sweep: it took the first vertex's edges from the marks
    bool coarse = false;  // set by the sweep: its grid kept long edges on coarser levels
};

// A set of vertices that may answer "perhaps" for a vertex not in it, never "no"
// for one in it: one bit per hash of the address. The lows of thousands of
// edges must still leave most bits clear.
class VertexFilter {
public:
    void add(const Vertex* v) { bits_[slot(v) >> 6] |= uint64_t(1) << (slot(v) & 63); }
    bool may_hold(const Vertex* v) const { return bits_[slot(v) >> 6] >> (slot(v) & 63) & 1; }

private:
    static uint32_t slot(const Vertex* v) {
        return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(v) * 0x9e3779b97f4a7c15ull) >> 48);
    }
    uint64_t bits_[1024] = {};
};

// How many members of the sweep list end at a vertex with each hash of the
// address: a vertex whose count is zero is the high of no member.
class HighCounts {
public:
    void add(const Vertex* v) { ++counts_[slot(v)]; }
    void remove(const Vertex* v) { --counts_[slot(v)]; }
    bool may_hold(const Vertex* v) const { return counts_[slot(v)] != 0; }

private:
    static uint32_t slot(const Vertex* v) {
        return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(v) * 0x9e3779b97f4a7c15ull) >> 52);
    }
    uint32_t counts_[4096] = {};
};

// The end of e that the current order puts first, when the order gives e one
// orientation whatever it had before (see run_vertex_on_edge_loop).
Vertex* low_along_order(const Edge* e, double eps, bool flip) {
    return compare_along(e->low, e->high, eps, flip) == 1 ? e->high : e->low;
}

// A plain walk making at most this many tests per vertex costs less than the grid.
// An edge array at most this long is walked even where few of its edges matter.
constexpr size_t kShortArray = 16;
constexpr double kPlainTestsPerVertex = 8;

// The active edges that end at one vertex with a long array (a hub), by their
// direction from it.
//
// A vertex v that passes vertex_on_edge(v, e, eps) lies within the margin M of
// e's reach (on_edge_reach) from e's line, and its projection falls at most M
// beyond either end. Seen from the hub H, an end of e: when v is more than 4M away
// (exactly; rho below is a lower bound of that distance), its offset along e is
// positive and at least sqrt(15/16) of the distance, so the angle between v - H
// and e's direction from H is at most 1.033 M / rho. The two rounded differences
// turn each direction by at most 2u, the pseudo-angles are each off by at most
// 2^-50 and the window's own sums by 2^-50: a window of 1.04 M / rho + 2^-40
// round v's pseudo-angle holds every edge that v can lie on. Closer to H, or where
// a difference is not finite, every edge of the hub is a candidate.
//
// The hub also holds edges away from it whose directions from it, seen over every
// vertex that can lie on them, span a narrow arc (pieces of its edges, cut at the
// vertices along them, run on nearly the same lines): such a vertex v lies within
// sqrt(2) M of a point s of the edge (M beside the line, M beyond an end), and s
// lies at least rho from the hub, rho the distance to the edge's bounding box in
// its larger coordinate. With rho above 8M the angle between v and s is at most
// asin(sqrt(2) M / rho) < 1.43 M / rho, and the direction of s lies on the arc
// between those of the ends: the edge is filed by that arc, grown by 1.5 M / rho
// + 2^-40, and a vertex meets the edges whose arc holds its own direction.
class Hub {
public:
    Hub(const Vertex* at, double lo, double hi, size_t edges)
        : at_(at), grid_(lo, hi, edges), narrow_((hi - lo) / 64),
          rays_(lo, hi, (hi - lo) / static_cast<double>(edges), edges + 1, true) {}

    const Vertex* at() const { return at_; }

    // False when e cannot be filed by its direction from the hub.
    bool insert(Edge* e, double margin, uint32_t seq) {
        double angle;
        if (!direction_from(at_, e, angle)) return false;
        margin_ = std::max(margin_, margin);
        grid_.insert(e, angle, seq);
        return true;
    }

    // Calls visit(entry) for every live entry whose edge v can lie on, and perhaps
    // others, in no particular order.
    template <typename Visit>
    void visit_near(const Vertex* v, Visit&& visit) {
        const double wx = v->x - at_->x;
        const double wy = v->y - at_->y;
        double lo = 0, hi = 4;  // everything
        if (std::isfinite(wx) && std::isfinite(wy)) {
            const double rho = std::max(std::fabs(wx), std::fabs(wy)) * (1 - 0x1p-50);
            if (rho > 4 * margin_) {
                const double window = 1.04 * margin_ / rho + 0x1p-40;
                const double p = pseudo_angle(wx, wy);
                lo = p - window;
                hi = p + window;
            }
        }
        grid_.visit_between(lo, hi, visit);
    }

    // False when e does not span a narrow arc from the hub.
    bool insert_ray(Edge* e, double margin, uint32_t seq) {
        constexpr double kInf = std::numeric_limits<double>::infinity();
        const Vertex* a = e->low;
        const Vertex* b = e->high;
        const double gx = std::max({std::min(a->x, b->x) - at_->x, at_->x - std::max(a->x, b->x), 0.0});
        const double gy = std::max({std::min(a->y, b->y) - at_->y, at_->y - std::max(a->y, b->y), 0.0});
        const double rho = std::max(gx, gy) * (1 - 0x1p-50);
        if (!(rho > 8 * margin) || !(rho < kInf)) return false;
        const double ax = a->x - at_->x, ay = a->y - at_->y;
        const double bx = b->x - at_->x, by = b->y - at_->y;
        if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by))
            return false;
        const double pa = pseudo_angle(ax, ay);
        double d = pseudo_angle(bx, by) - pa;
        if (d > 2) d -= 4;
        if (d < -2) d += 4;
        if (!(std::fabs(d) < 1)) return false;
        const double window = 1.5 * margin / rho + 0x1p-40;
        const double lo = std::min(pa, pa + d) - window;
        const double hi = std::max(pa, pa + d) + window;
        // An arc across the seam is left to the grid.
        if (!(hi - lo <= narrow_) || lo < 0 || hi > 4) return false;
        rays_.insert(e, Box{-kInf, kInf, lo, hi}, seq);
        return true;
    }

    // Calls visit(entry) for every live entry filed by its arc that v can lie on,
    // and perhaps others, in no particular order.
    template <typename Visit>
    void visit_rays(const Vertex* v, Visit&& visit) {
        constexpr double kInf = std::numeric_limits<double>::infinity();
        const double wx = v->x - at_->x;
        const double wy = v->y - at_->y;
        if (!std::isfinite(wx) || !std::isfinite(wy) || (wx == 0 && wy == 0)) {
            rays_.visit_overlapping(Box{-kInf, kInf, -kInf, kInf}, visit);
            return;
        }
        rays_.visit_containing(0, pseudo_angle(wx, wy), [&](const ActiveGrid::Entry& entry) {
            visit(entry);
            return true;
        });
    }

private:
    const Vertex* at_;
    double margin_ = 0;  // the largest of its edges' margins
    DirectionGrid grid_;
    double narrow_;  // the widest arc filed
    ActiveGrid rays_;  // the edges away from the hub, by their arcs
};

// A vertex with at least this many edges makes a hub of its edges, in a sweep over
// every edge; a sweep keeps at most kHubs of them.
constexpr size_t kHubDegree = 64;
constexpr size_t kHubs = 4;
constexpr size_t kRefusedHubs = 4;

// One sweep of split_at_vertices. The sweep list is kept exactly as a plain walk
// keeps it; while the sweep is indexed, every edge that joins the list also goes
// into a grid of active edges over the second coordinate, and a vertex meets only
// the edges whose grown box holds it, in list order (see sweep_index.hpp).
class SplitSweep {
public:
    SplitSweep(Context& ctx, const std::vector<Vertex*>& order, SplitBudget* budget, SweepTrace* trace,
               const GridShape& shape, bool indexed, const SweepHistory& history);
    ~SplitSweep();
    SplitSweep(const SplitSweep&) = delete;
    SplitSweep& operator=(const SplitSweep&) = delete;

    int64_t run();
    // After a run to the end: the shape along the first coordinate (known only
    // when indexed, which measures the widths) and the plain walk's tests.
    bool measured(GridShape& along_first, int64_t& plain_tests) const;
    // Ran to the end, every edge joining once at its low.
    bool settled() const { return finished_ && !degenerate_; }
    bool driven() const { return started_driven_; }
    bool seeded() const { return seeds_known_; }
    bool coarse() const { return grid_.coarse(); }

private:
    bool cut_edges_at(Vertex* v);
    bool cut(Vertex* v, Edge* e);
    bool make_cut(Vertex* v, Edge* e);
    bool outline_passes_through(const Vertex* v, const Edge* e);
    bool vouched_for(const Edge* e) const { return e->cut_in_sweep < vouched_by_; }
    void seed(Edge* e);
    void join(Edge* e);
    void add(Edge* e, bool again);
    void leave(Edge* e);
    void index(Edge* e);
    bool stays_whole(const Edge* e) const;
    void measure_whole(const Edge* e);
    // Files e at a hub at one of its ends, when a hub is there or can be made.
    bool file_at_hub(Edge* e, const Box& box, double margin, uint32_t seq);
    Hub* hub_at(const Vertex* v);
    bool cut_with_hubs(Vertex* v);
    void measure(const Vertex* v);
    // May the edges joining and leaving at v be found from the list rather than
    // from v's array?
    bool joins_known(const Vertex* v) const;

    Context& ctx_;
    const std::vector<Vertex*>& order_;
    Vertex* first_;
    SplitBudget* budget_;
    SweepTrace* trace_;
    SweepList list_;
    bool indexed_;
    ActiveGrid grid_;
    // In a sweep over every edge, the edges of a few vertices with long arrays
    // are filed by their direction from that vertex instead of in the grid; their
    // boxes by their place in the list.
    bool hubs_allowed_ = false;
    std::vector<Hub> hubs_;
    std::vector<const Vertex*> not_hubs_;  // long arrays of too few directions
    std::vector<double> angles_;
    std::vector<Box> reach_;
    std::vector<std::pair<uint32_t, Edge*>> candidates_;  // by place in the list
    uint32_t seq_ = 0;
    std::vector<const Edge*> seeded_at_high_;  // may join again at their low
    uint32_t number_;
    uint32_t vouched_by_;
    MarkedEdges* changed_;
    int64_t edges_ = 0;  // see SweepHistory
    bool keep_marks_ = false;
    // In a sweep vouched for, the lows of the edges not vouched for: a vertex
    // outside, met while no such edge is active, changes nothing.
    bool filtered_ = false;
    bool span_known_ = false;  // the measure of the first coordinate is given
    VertexFilter lows_;
    // The highs of the members, while every member joined once (not degenerate_).
    HighCounts highs_;
    bool no_member_ends_at(const Vertex* v) const { return !degenerate_ && !highs_.may_hold(v); }
    // There too: the edges not vouched for by their low and, for a vertex with
    // many edges when the sweep starts, in the order of its array (no cut before
    // the vertex is reached adds or moves one of them), and the pieces cut at the
    // vertex, in the order they were made.
    std::unordered_map<const Vertex*, std::vector<Edge*>> starts_;
    std::unordered_set<const Vertex*> ordered_starts_;
    std::vector<Edge*> cut_here_;
    void join_and_leave(Vertex* v);
    // Driven by the changed edges: the places in the order still to be visited,
    // which are the lows of the edges not vouched for and, for every member, its
    // high and the vertices near its grown box. The sweep visits every vertex
    // again from where this stops (an edge without a box, a vertex without a
    // place, or a degenerate sweep).
    bool driven_ = false;
    bool started_driven_ = false;
    bool single_entries_ = false;  // known to hold (see single_entries)
    bool seeds_known_ = false;
    std::vector<Edge*> seeds_;  // when known, the edges of the first vertex that are swept
    bool flip_ = false;  // see SweepHistory
    EntryStamps* stamps_ = nullptr;
    const VertexIndex* near_ = nullptr;
    const VertexPlaces* places_ = nullptr;
    size_t at_ = 0;  // the place of the vertex being visited
    std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<uint32_t>> events_;
    void schedule(const Vertex* v, size_t limit);
    void schedule_place(size_t place, size_t limit) {
        if (place > at_ && place < limit) events_.push(uint32_t(place));
    }
    void schedule(const Edge* e);
    // The lineages of the edges at lineages_at_, the vertex whose cuts are being
    // made, once its array is long and it has been asked about often: while a
    // sweep is at v, only its cuts change v's array, and each adds the cut edge's
    // lineage. tests_at_ counts the questions about asked_at_ before that.
    const Vertex* lineages_at_ = nullptr;
    PointerSet lineages_;
    const Vertex* asked_at_ = nullptr;
    int tests_at_ = 0;
    int64_t splits_ = 0;
    bool finished_ = false;
    bool degenerate_ = false;
    int64_t members_ = 0;  // the list's length, while no edge was appended twice
    bool members_known_ = true;
    int64_t plain_tests_ = 0;
    size_t vertices_ = 0;
    double next_lo_ = std::numeric_limits<double>::infinity();
    double next_hi_ = -std::numeric_limits<double>::infinity();
    double next_extent_ = 0;
    size_t next_edges_ = 0;
};

// Without a measure from the sweep before, the vertex list gives the spans, and
// the edges of every eighth vertex the mean extents.
void survey(const std::vector<Vertex*>& order, GridShape& along_first, GridShape& along_second, bool flip) {
    GridShape* shapes[2] = {&along_first, &along_second};
    for (GridShape* g : shapes) {
        *g = GridShape();
        g->lo = std::numeric_limits<double>::infinity();
        g->hi = -g->lo;
    }
    double extent[2] = {0, 0};
    size_t ends = 0;
    size_t i = 0;
    for (const Vertex* v : order) {
        const size_t at = i++;
        const double c[2] = {first_of(v, flip), second_of(v, flip)};
        for (int k = 0; k < 2; ++k) {
            if (!std::isfinite(c[k])) continue;
            shapes[k]->lo = std::min(shapes[k]->lo, c[k]);
            shapes[k]->hi = std::max(shapes[k]->hi, c[k]);
        }
        if (at % 8) continue;
        for (const Edge* e : v->edges) {
            const double w = std::fabs(first_of(e->high, flip) - first_of(e->low, flip));
            const double h = std::fabs(second_of(e->high, flip) - second_of(e->low, flip));
            if (!std::isfinite(w) || !std::isfinite(h)) continue;
            extent[0] += w;
            extent[1] += h;
            ++ends;
        }
    }
    for (int k = 0; k < 2; ++k) {
        shapes[k]->height = ends ? extent[k] / static_cast<double>(ends) : 0;
        shapes[k]->edges = 4.0 * static_cast<double>(ends);  // each edge has two ends
        shapes[k]->vertices = i;
        shapes[k]->known = true;
    }
}

// Does every vertex's array hold each of its edges once, every edge have two
// distinct ends, and every entry belong to an edge that ends at the vertex? A cut
// of e at v removes e from its old high's array and adds e and the new piece to
// v's, which is neither end of e, so cuts keep it.
bool single_entries(const std::vector<Vertex*>& vertices) {
    std::unordered_map<const Edge*, uint32_t> entries;  // at the low 1, at the high 1 << 16
    size_t total = 0;
    for (const Vertex* v : vertices) {
        for (const Edge* e : v->edges) {
            if (e->low == e->high || (e->low != v && e->high != v)) return false;
            entries[e] += e->low == v ? 1 : 1u << 16;
            ++total;
        }
    }
    for (const auto& entry : entries)
        if (entry.second != (1u | 1u << 16)) return false;
    return total == 2 * entries.size();
}

// A plain sweep needs no buckets.
ActiveGrid make_grid(const GridShape& shape, bool indexed) {
    if (!indexed) return ActiveGrid(0, 0, 0, 1);
    return ActiveGrid(shape.lo, shape.hi, shape.height, 2 * shape.vertices + 1, true);
}

SplitSweep::SplitSweep(Context& ctx, const std::vector<Vertex*>& order, SplitBudget* budget,
                       SweepTrace* trace, const GridShape& shape, bool indexed, const SweepHistory& history)
    : ctx_(ctx), order_(order), first_(order.front()), budget_(budget), trace_(trace), indexed_(indexed),
      grid_(make_grid(shape, indexed)), number_(history.number), vouched_by_(history.vouched_by),
      changed_(history.changed), edges_(history.edges), keep_marks_(history.keep_marks) {
    flip_ = history.flip;
    if (history.span_known) {
        span_known_ = true;
        next_lo_ = history.span_lo;
        next_hi_ = history.span_hi;
    }
    // An edge seeded at its high joins again at its low, which cuts the list: no
    // sweep where that happens settles, so none vouches for such an edge. Should
    // one be met all the same, the whole list is swept. (An edge vouched for is not
    // re-oriented before the sweep: its low along the order is worked out here.)
    FirstVertexCheck* check = history.first_check;
    auto retired_kept = [&] {
        for (uint32_t s = check->vouched_by; s < vouched_by_; ++s)
            if (history.retired[s % 2].given_up()) return false;
        return true;
    };
    if (vouched_by_ != 0 && check && history.retired && check->first == first_ &&
        check->whole_passes == *check->loop_whole_passes && check->vouched_by <= vouched_by_ &&
        vouched_by_ - check->vouched_by <= 2 && retired_kept()) {
        for (uint32_t s = check->vouched_by; s < vouched_by_; ++s)
            for (const Edge* e : history.retired[s % 2])
                if (e->cut_in_sweep == s && (e->low == first_ || e->high == first_) &&
                    low_along_order(e, ctx_.eps, flip_) != first_)
                    vouched_by_ = 0;
    } else {
        for (const Edge* e : first_->edges)
            if (vouched_for(e) && low_along_order(e, ctx_.eps, flip_) != first_) vouched_by_ = 0;
    }
    if (check) {
        check->first = vouched_by_ != 0 ? first_ : nullptr;
        check->vouched_by = vouched_by_;
        check->whole_passes = *check->loop_whole_passes;
    }
    if (vouched_by_ != 0 && history.recent) {
        filtered_ = true;
        for (int k = 0; k < 3; ++k) {
            for (Edge* e : history.recent[k]) {
                lows_.add(e->low);
                if (e->low == first_) continue;
                std::vector<Edge*>& starting = starts_[e->low];
                if (std::find(starting.begin(), starting.end(), e) == starting.end()) starting.push_back(e);
            }
        }
        // Where the array is long, its own order, found by address alone. With
        // single entries the array is read from its end until every edge is found:
        // a vertex cut again and again has a long array whose latest entries are
        // the pieces cut at it.
        for (auto& start : starts_) {
            const Vertex* v = start.first;
            if (v->edges.size() <= kShortArray) continue;
            std::vector<Edge*>& starting = start.second;
            std::sort(starting.begin(), starting.end(), std::less<Edge*>());
            auto holds = [&](Edge* e) {
                return std::binary_search(starting.begin(), starting.end(), e, std::less<Edge*>());
            };
            std::vector<Edge*> in_order;
            if (history.single_entries && *history.single_entries < 0)
                *history.single_entries = single_entries(order) ? 1 : 0;
            const bool single = history.single_entries && *history.single_entries == 1;
            bool stamped = single && history.stamps;
            if (stamped) {
                // The order of the stamps, where every edge has one.
                history.stamps->track(v);
                std::vector<std::pair<uint64_t, Edge*>> by_stamp;
                for (Edge* e : starting) {
                    const uint64_t t = history.stamps->stamp(v, e);
                    if (t == 0) stamped = false;
                    by_stamp.emplace_back(t, e);
                }
                std::sort(by_stamp.begin(), by_stamp.end());
                if (stamped)
                    for (const auto& entry : by_stamp) in_order.push_back(entry.second);
            }
            if (stamped) {
            } else if (single) {
                for (auto e = v->edges.end(); in_order.size() < starting.size() && e != v->edges.begin();)
                    if (holds(*--e)) in_order.push_back(*e);
                std::reverse(in_order.begin(), in_order.end());
            } else {
                for (Edge* e : v->edges)
                    if (holds(e)) in_order.push_back(e);
            }
            starting.swap(in_order);
            ordered_starts_.insert(v);
        }
        if (history.single_entries && *history.single_entries < 0 && history.near)
            *history.single_entries = single_entries(order_) ? 1 : 0;
        if (span_known_ && history.near && history.places) {
            driven_ = true;
            near_ = history.near;
            places_ = history.places;
            for (int k = 0; k < 3; ++k)
                for (const Edge* e : history.recent[k]) schedule(e->low, order_.size());
            started_driven_ = driven_;
        }
    }
    // A long array at the first vertex is worth the check of the arrays (once per
    // loop): the edges to seed are then found without reading it.
    if (filtered_ && history.single_entries && *history.single_entries < 0 &&
        first_->edges.size() > kShortArray)
        *history.single_entries = single_entries(order_) ? 1 : 0;
    single_entries_ = history.single_entries && *history.single_entries == 1;
    if (single_entries_) stamps_ = history.stamps;
    hubs_allowed_ = indexed_ && !filtered_;
    if (hubs_allowed_) hubs_.reserve(kHubs);
    // The edges of the first vertex that are not left out, in the order of its
    // array, from the marks and the stamps, where the array is long.
    if (filtered_ && stamps_ && first_->edges.size() > kShortArray) {
        for (int k = 0; k < 3; ++k)
            for (Edge* e : history.recent[k])
                if ((e->low == first_ || e->high == first_) && !vouched_for(e)) seeds_.push_back(e);
        std::sort(seeds_.begin(), seeds_.end(), std::less<Edge*>());
        seeds_.erase(std::unique(seeds_.begin(), seeds_.end()), seeds_.end());
        stamps_->track(first_);
        std::vector<std::pair<uint64_t, Edge*>> by_stamp;
        seeds_known_ = true;
        for (Edge* e : seeds_) {
            const uint64_t t = stamps_->stamp(first_, e);
            if (t == 0) seeds_known_ = false;
            by_stamp.emplace_back(t, e);
        }
        std::sort(by_stamp.begin(), by_stamp.end());
        seeds_.clear();
        for (const auto& entry : by_stamp) seeds_.push_back(entry.second);
    }
}

// Visits v, when it comes after the vertex being visited and before `limit`.
void SplitSweep::schedule(const Vertex* v, size_t limit) {
    if (!driven_) return;
    uint32_t id;
    if (!near_->id(v, id)) {
        driven_ = false;
        return;
    }
    schedule_place(places_->by_id[id], limit);
}

// A member can leave only at its high, and be cut only at a vertex in its grown
// box, before its high.
void SplitSweep::schedule(const Edge* e) {
    if (!driven_) return;
    uint32_t high;
    if (!near_->id(e->high, high)) {
        driven_ = false;
        return;
    }
    const size_t limit = size_t(places_->by_id[high]) + 1;
    schedule_place(places_->by_id[high], limit);
    Box box;
    switch (on_edge_reach(e, ctx_.eps, box)) {
        case Reach::Never: return;
        case Reach::Bounded:
            if (!near_->visit_inside(box, [&](uint32_t id) { schedule_place(places_->by_id[id], limit); }))
                driven_ = false;
            return;
        case Reach::Unbounded: driven_ = false; return;
    }
}

SplitSweep::~SplitSweep() {
    if (trace_) trace_->indexed = indexed_;
}

bool SplitSweep::measured(GridShape& along_first, int64_t& plain_tests) const {
    if (!finished_) return false;
    plain_tests = members_known_ ? plain_tests_ : -1;
    along_first.known = indexed_;
    along_first.lo = next_lo_;
    along_first.hi = next_hi_;
    along_first.height = next_edges_ ? next_extent_ / static_cast<double>(next_edges_) : 0;
    along_first.edges = static_cast<double>(next_edges_);
    along_first.vertices = vertices_;
    return true;
}

void SplitSweep::measure(const Vertex* v) {
    ++vertices_;
    if (span_known_) return;
    const double x = first_of(v, flip_);
    if (!std::isfinite(x)) return;
    next_lo_ = std::min(next_lo_, x);
    next_hi_ = std::max(next_hi_, x);
}

// The pieces just cut start at v and join here; the cut edges end at v and leave.
int64_t SplitSweep::run() {
    measure(first_);
    if (seeds_known_) {
        for (Edge* e : seeds_) seed(e);
    } else {
        for (Edge* e : first_->edges) seed(e);
    }
    for (size_t i = 1; i < order_.size(); ++i) {
        if (driven_ && !degenerate_) {
            // The vertices passed over meet no member and start no edge that is
            // swept: visiting them would only have counted them.
            while (!events_.empty() && events_.top() < i) events_.pop();
            const size_t next = events_.empty() ? order_.size() : events_.top();
            vertices_ += next - i;
            plain_tests_ += members_ * static_cast<int64_t>(next - i);
            i = next;
            if (i == order_.size()) break;
        }
        if (filtered_ && span_known_ && !driven_ && list_.empty()) {
            // What the visits below do for a vertex that starts no edge swept, with
            // nothing active and the span known: count it. A vouched sweep that
            // confirms a few changed edges passes most of the order this way.
            const size_t from = i;
            for (; i < order_.size() && !lows_.may_hold(order_[i]); ++i) ctx_.tick();
            vertices_ += i - from;
            plain_tests_ += members_ * static_cast<int64_t>(i - from);
            if (i == order_.size()) break;
        }
        at_ = i;
        Vertex* v = order_[i];
        ctx_.tick();
        measure(v);
        plain_tests_ += members_;
        // Nothing active to cut, and no edge to join: only edges vouched for (not
        // in the list) can end here.
        if (filtered_ && list_.empty() && !lows_.may_hold(v)) continue;
        cut_here_.clear();
        if (!cut_edges_at(v)) return splits_;
        if (joins_known(v)) {
            join_and_leave(v);
            continue;
        }
        for (Edge* e : v->edges) {
            if (e->low == v)
                join(e);
            else if (e->high == v)
                leave(e);
        }
    }
    finished_ = true;
    return splits_;
}

// In a sweep vouched for, the edges that join at v are known without v's array
// when no edge not vouched for starts at v (only the pieces cut at v join, in the
// order they were cut, which is their order at the end of v's array), or when the
// array order of those that do is known. The walk of the list then replaces the
// walk of the array where the array is long, or the list shorter than the array:
// the array's edges are scattered over the heap, the list's are the few in use.
bool SplitSweep::joins_known(const Vertex* v) const {
    if (!filtered_) return false;
    const size_t degree = v->edges.size();
    if (degree <= kShortArray && !no_member_ends_at(v) &&
        !(members_known_ && static_cast<size_t>(members_) < degree))
        return false;
    return !lows_.may_hold(v) || ordered_starts_.count(v) || !starts_.count(v);
}

// What the walk of v's array does, without the walk: the members that end at v
// leave (found by walking the list, unless the counts of the highs say there are
// none), and the edges not vouched for that start at v join, in array order. The
// edges that join never leave at v, so the order of the two does not matter;
// truncation by an edge joining again drops the same members either way.
void SplitSweep::join_and_leave(Vertex* v) {
    for (Edge* e = no_member_ends_at(v) ? nullptr : list_.head(); e;) {
        Edge* next = e->sweep_next;
        if (e->high == v) leave(e);
        e = next;
    }
    if (ordered_starts_.count(v))
        for (Edge* e : starts_[v]) join(e);
    for (Edge* piece : cut_here_) join(piece);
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
    if (!std::isfinite(second_of(v, flip_))) return true;
    if (!hubs_.empty()) return cut_with_hubs(v);
    return grid_.visit_containing(first_of(v, flip_), second_of(v, flip_),
                                  [&](const ActiveGrid::Entry& entry) { return cut(v, entry.edge); });
}

bool SplitSweep::cut(Vertex* v, Edge* e) {
    if (trace_) ++trace_->tests;
    if (!vertex_on_edge(v, e, ctx_.eps)) return true;
    return make_cut(v, e);
}

// Most tests fail: the cut itself stays out of the test's way.
__attribute__((noinline)) bool SplitSweep::make_cut(Vertex* v, Edge* e) {
    if (budget_ && outline_passes_through(v, e)) {
        if (budget_->recuts_left == 0) {
            budget_->exhausted = true;
            return false;
        }
        --budget_->recuts_left;
        ++budget_->recuts;
    }
    // e is a member (the sweep tests members only) and now ends at v.
    if (e->in_sweep) {
        highs_.remove(e->high);
        highs_.add(v);
    }
    Edge* piece = single_entries_ ? split_edge_from_end(ctx_, e, v, stamps_) : split_edge(ctx_, e, v);
    if (lineages_at_ == v) lineages_.insert(lineage_of(e));
    if (filtered_) cut_here_.push_back(piece);
    if (changed_) {
        if (e->cut_in_sweep != number_) changed_->push_back(e);
        changed_->push_back(piece);
    }
    e->cut_in_sweep = piece->cut_in_sweep = number_;
    ++splits_;
    // The marks of sweep s are read only by the two sweeps after it, when one of
    // them is vouched for, which needs 2 (marks of s + marks of the other) below
    // the edges in the list. Every cut from now on adds at least its piece to
    // the marks and one edge to the list, so once 2 marks >= edges at the start +
    // cuts so far, the final marks are at least half of the list after s, and
    // with the other sweep's at least its own cuts, at least half of it after
    // s + 1 too: neither sweep is vouched for, and the marks are never read.
    // A sweep that cuts nearly every edge would otherwise mark millions of them.
    if (changed_ && !keep_marks_ && !changed_->given_up() &&
        2 * static_cast<int64_t>(changed_->size()) >= edges_ + splits_)
        changed_->give_up();
    return true;
}

// passes_through, which walks v's whole array: where hundreds of outlines run
// through one stretch, a vertex on it is cut into hundreds of edges, each cut
// asking about all the edges before it. A long array's lineages are gathered once,
// but only for a vertex asked about more than a few times: a vertex with a long
// array that is cut once or twice (many outlines meeting at a corner, as jittered
// copies make) would pay for gathering thousands of lineages for one question,
// where the walk from the array's end usually finds the outline at once.
bool SplitSweep::outline_passes_through(const Vertex* v, const Edge* e) {
    constexpr int kWalksBeforeGathering = 8;
    if (lineages_at_ != v) {
        if (v->edges.size() <= kShortArray) return passes_through(v, e);
        if (asked_at_ != v) {
            asked_at_ = v;
            tests_at_ = 0;
        }
        if (++tests_at_ <= kWalksBeforeGathering) return passes_through(v, e);
        lineages_at_ = v;
        lineages_.clear();
        for (const Edge* f : v->edges) lineages_.insert(lineage_of(f));
    }
    return lineages_.contains(lineage_of(e));
}

// The edges of the first vertex join whatever their end. One that has its low
// further on joins the list again there: appended while still in the list it cuts
// the list after it, and once it has left it joins at the tail again. No other
// edge joins twice (its low is reached once), except one entered twice in an
// array, which is still in the list. The grid follows neither; the list does, and
// the sweep goes on with the list.
void SplitSweep::seed(Edge* e) {
    if (vouched_for(e)) return;
    if (e->low != first_) degenerate_ = true;
    add(e, e->in_sweep);
    if (e->low != first_) seeded_at_high_.push_back(e);
}

void SplitSweep::join(Edge* e) {
    if (vouched_for(e)) return;
    const bool again =
        e->in_sweep || (!seeded_at_high_.empty() && std::find(seeded_at_high_.begin(), seeded_at_high_.end(),
                                                              e) != seeded_at_high_.end());
    add(e, again);
}

void SplitSweep::add(Edge* e, bool again) {
    if (e->in_sweep) {
        members_known_ = false;
    } else {
        ++members_;
        highs_.add(e->high);
    }
    if (again) degenerate_ = true;
    if (again || seq_ == UINT32_MAX) indexed_ = false;
    list_.push_back(e);
    if (indexed_) {
        if (stays_whole(e)) {
            measure_whole(e);
            if (trace_) ++trace_->whole;
        } else {
            index(e);
        }
    }
    if (driven_) schedule(e);
}

// The places after the one being visited where stays_whole looks for the high.
constexpr size_t kWholeWithin = 8;

// Is e, joining the list at the vertex being visited, one that no vertex can cut
// in this sweep? An edge in the list is tested against each vertex visited after
// it joined, up to its high, where it leaves (every edge is in its high's array,
// and a member whose high is reached is unlinked), and only a cut changes its
// ends; vertices never move. So when its high comes within a few places of the
// order and no vertex between lies on e as it is now, every test it meets fails,
// and the grid, which only keeps the sweep from meeting edges whose tests fail,
// can do without it. It stays in the list as it is, so a plain walk taken later
// (a degenerate list) tests it as before. Where edges pile up on one line, as
// overlapping collinear sides do once cut at every vertex of the line, nearly
// every piece spans a place or two, and the sweeps after the one that cut them
// would otherwise spend most of their time filing them.
bool SplitSweep::stays_whole(const Edge* e) const {
    const size_t end = std::min(order_.size(), at_ + 1 + kWholeWithin);
    for (size_t i = at_ + 1; i < end; ++i) {
        if (order_[i] != e->high) continue;
        for (size_t j = at_ + 1; j < i; ++j)
            if (vertex_on_edge(order_[j], e, ctx_.eps)) return false;
        return true;
    }
    return false;
}

// The measure the grid takes of an edge it files, near enough: the extent along
// the first coordinate grown by eps on both sides. It only shapes the next grid.
void SplitSweep::measure_whole(const Edge* e) {
    const double extent =
        std::fabs(first_of(e->high, flip_) - first_of(e->low, flip_)) + 2 * std::fabs(ctx_.eps);
    if (extent < std::numeric_limits<double>::infinity() &&
        (e->low->x != e->high->x || e->low->y != e->high->y)) {
        next_extent_ += extent;
        ++next_edges_;
    }
}

void SplitSweep::index(Edge* e) {
    Box box;
    double margin = 0;
    switch (on_edge_reach(e, ctx_.eps, box, &margin)) {
        case Reach::Never: break;
        case Reach::Bounded:
            // The box holds every vertex the edge can be cut at whichever way
            // round the coordinates are read.
            box = along(box, flip_);
            if (!file_at_hub(e, box, margin, seq_)) grid_.insert(e, box, seq_);
            ++seq_;
            if (box.xhi - box.xlo < std::numeric_limits<double>::infinity()) {
                next_extent_ += box.xhi - box.xlo;
                ++next_edges_;
            }
            break;
        case Reach::Unbounded: indexed_ = false; break;
    }
}

bool SplitSweep::file_at_hub(Edge* e, const Box& box, double margin, uint32_t seq) {
    // Mostly there is no hub, and none to be made at either end.
    if (!hubs_allowed_ ||
        (hubs_.empty() && e->low->edges.size() < kHubDegree && e->high->edges.size() < kHubDegree))
        return false;
    Hub* hub = hub_at(e->low);
    if (!hub) hub = hub_at(e->high);
    if (hub) {
        if (!hub->insert(e, margin, seq)) return false;
    } else {
        for (Hub& h : hubs_) {
            if (h.insert_ray(e, margin, seq)) {
                hub = &h;
                if (trace_) ++trace_->arc_entries;
                break;
            }
        }
        if (!hub) return false;
    }
    if (reach_.size() <= seq) reach_.resize(std::max<size_t>(2 * reach_.size(), size_t(seq) + 1));
    reach_[seq] = box;
    if (trace_) ++trace_->hub_entries;
    return true;
}

// The hub at v, made when v's array is long and a place is free; its grid spans
// the directions of v's edges as they are now.
Hub* SplitSweep::hub_at(const Vertex* v) {
    for (Hub& hub : hubs_)
        if (hub.at() == v) return &hub;
    if (v->edges.size() < kHubDegree || hubs_.size() == kHubs) return nullptr;
    if (std::find(not_hubs_.begin(), not_hubs_.end(), v) != not_hubs_.end()) return nullptr;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    angles_.clear();
    for (const Edge* f : v->edges) {
        double p;
        if (!direction_from(v, f, p)) continue;
        lo = std::min(lo, p);
        hi = std::max(hi, p);
        angles_.push_back(p);
    }
    const size_t directions = angles_.size();
    if (directions < kHubDegree || !DirectionGrid::spread(angles_, lo, hi)) {
        // Not asked about again: after a few such vertices the sweep makes no hub.
        not_hubs_.push_back(v);
        if (not_hubs_.size() == kRefusedHubs) hubs_allowed_ = false;
        return nullptr;
    }
    hubs_.emplace_back(v, lo, hi, directions);
    return &hubs_.back();
}

// The grid's entries that hold v come in list order; the hubs' candidates are put
// in among them by their places, so the edges are tested in list order, as the
// plain walk tests them. Visits cut edges but neither add entries nor take an
// edge out of the list, so gathering first meets the same edges.
bool SplitSweep::cut_with_hubs(Vertex* v) {
    const double x = first_of(v, flip_);
    const double y = second_of(v, flip_);
    candidates_.clear();
    grid_.visit_containing(x, y, [&](const ActiveGrid::Entry& entry) {
        candidates_.emplace_back(entry.seq, entry.edge);
        return true;
    });
    const auto from_hubs = static_cast<std::ptrdiff_t>(candidates_.size());
    auto gather = [&](const ActiveGrid::Entry& entry) {
        if (box_contains(reach_[entry.seq], x, y)) candidates_.emplace_back(entry.seq, entry.edge);
    };
    for (Hub& hub : hubs_) {
        hub.visit_near(v, gather);
        hub.visit_rays(v, gather);
    }
    if (candidates_.end() - candidates_.begin() > from_hubs) {
        std::sort(candidates_.begin() + from_hubs, candidates_.end());
        std::inplace_merge(candidates_.begin(), candidates_.begin() + from_hubs, candidates_.end());
    }
    for (const auto& candidate : candidates_)
        if (!cut(v, candidate.second)) return false;
    return true;
}

void SplitSweep::leave(Edge* e) {
    if (e->in_sweep) {
        --members_;
        highs_.remove(e->high);
    }
    list_.unlink(e);
}

// One sweep, on the shapes passed on by the sweep before or surveyed, and on the
// plain walk where that is expected to make few tests: as many as the last sweep
// in the same axis order made, or as the shape along the first coordinate says.
int64_t split_sweep(Context& ctx, const std::vector<Vertex*>& order, SplitBudget* budget, SweepTrace* trace,
                    LoopMemory* memory, SweepHistory* history = nullptr) {
    if (order.empty() || (budget && budget->exhausted)) return 0;
    // With eps*eps zero or not a number, no distance is below it: nothing is cut.
    const double eps2 = ctx.eps * ctx.eps;
    if (!(eps2 > 0)) {
        if (trace) trace->indexed = true;
        return 0;
    }
    const SweepHistory alone;
    // The grid's shape, and how many tests the plain walk can be expected to make.
    GridShape along_first, along_second;
    if (memory && memory->along_second.known && memory->along_first.known) {
        along_first = memory->along_first;
        along_second = memory->along_second;
    } else {
        survey(order, along_first, along_second, history && history->flip);
    }
    double expected_tests = along_first.expected_active() * static_cast<double>(along_first.vertices);
    if (memory && memory->plain_tests[memory->order] >= 0)
        expected_tests = static_cast<double>(memory->plain_tests[memory->order]);
    bool indexed = !(expected_tests <= kPlainTestsPerVertex * static_cast<double>(along_first.vertices));
    if (trace && trace->always_index) indexed = true;

    // A sweep driven by its changed edges has about as many members as it has
    // changed edges: a grid sized for every vertex would cost more to set up than
    // the sweep itself.
    GridShape grid_shape = along_second;
    if (history && history->near && history->recent) {
        size_t changed = 0;
        for (int k = 0; k < 3; ++k) changed += history->recent[k].size();
        grid_shape.vertices = std::min(grid_shape.vertices, 2 * changed + 32);
    }
    SplitSweep sweep(ctx, order, budget, trace, grid_shape, indexed, history ? *history : alone);
    const int64_t splits = sweep.run();
    if (history) {
        history->settled = sweep.settled();
        history->driven = sweep.driven();
        history->seeded = sweep.seeded();
        history->coarse = sweep.coarse();
    }
    if (memory) {
        // A plain walk measures no widths: the next sweep keeps the estimate.
        GridShape measured;
        if (!sweep.measured(measured, memory->plain_tests[memory->order])) {
            memory->along_second.known = false;
        } else if (!measured.known) {
            memory->along_second = along_first;
        } else {
            memory->along_second = measured;
        }
        memory->along_first = along_second;
        memory->order ^= 1;
    }
    return splits;
}

}  // namespace

// The sweep list holds the edges whose low has been passed and whose high has not;
// it is unordered, and the index finds the few of them that a vertex can lie on.
int64_t split_at_vertices(Context& ctx, Vertex* first, SplitBudget* budget, SweepTrace* trace) {
    std::vector<Vertex*> order;
    for (Vertex* v = first; v; v = v->next) order.push_back(v);
    return split_sweep(ctx, order, budget, trace, nullptr);
}

namespace {

// Will e keep its orientation at every pass in the current order, whatever the
// passes before did? Either the order puts one end strictly first and the other
// strictly after (every pass in this order puts that end low), or neither order
// exchanges the ends as they are (no pass ever will): ends within eps of each
// other. What is left is an edge whose ends rounding of the tolerance lets each
// compare after the other.
bool orientation_holds(const Edge* e, double eps, bool flip) {
    const Vertex* a = e->low;
    const Vertex* b = e->high;
    if (compare_along(a, b, eps, flip) == 1) return false;
    return compare_along(b, a, eps, flip) == 1 || compare_along(a, b, eps, !flip) != 1;
}

// Re-orients e along the current order as reorient_edges does; tells whether its
// orientation holds.
bool orient_along_order(Edge* e, double eps, bool flip) {
    if (compare_along(e->low, e->high, eps, flip) == 1) std::swap(e->low, e->high);
    return orientation_holds(e, eps, flip);
}

// The loop's own state beside the shapes: the sorts of both axis orders, which
// remember their last input and result, the sweeps that settled, and the edges
// marked by each of the last three sweeps.
struct LoopState {
    RememberedSort sorts[2];
    LeadingCoordinates leading;  // noted for the sort that follows each sweep
    const std::vector<Vertex*>* vertices = nullptr;  // in the order of the coming sweep
    int order = 0;
    uint32_t sweeps = 0;
    uint32_t sweeps_taken = 0;  // the first sweeps, taken from the loop before (see Carry)
    uint32_t settled[2] = {0, 0};  // by axis order: the last sweep, when it settled
    int64_t vouched = 0;  // sweeps that were vouched for
    int64_t driven = 0;  // sweeps that started driven by their changed edges
    int64_t seeded = 0;  // sweeps that took the first vertex's edges from the marks
    int64_t coarse = 0;  // sweeps whose grid kept long edges on coarser levels
    int64_t given_up = 0;  // sweeps that gave their marks up
    bool same_order = false;  // the vertex order is that of the last sweep in this axis order
    bool keep_marks = false;  // see SplitLoopTrace
    int8_t single_entries = -1;  // see SweepHistory
    EntryStamps stamps;
    VertexIndex near[2];  // by axis order
    VertexPlaces places[2];
    MarkedEdges changed[3];  // by sweep number modulo 3: the edges marked with it
    MarkedEdges retired[2];  // by sweep number modulo 2: those of the two sweeps before
    uint64_t whole_passes = 0;  // orientation passes over every edge
    FirstVertexCheck first_check[2];  // by axis order
    // By axis order: the span of the first coordinate over the vertices in the
    // order of the sort result with version span_version (0: none).
    uint64_t span_version[2] = {0, 0};
    double span_lo[2] = {0, 0};
    double span_hi[2] = {0, 0};

    int64_t unsteady = 0;  // edges marked because their orientation does not hold
    int64_t edges = 0;  // in the edge list: those at the start and every piece cut since

    // Is leaving out the edges vouched for worth it to sweep `number`? The sweep
    // must still take every edge marked by the two sweeps before, and takes each of
    // them at about twice the cost of a plain sweep's edge (it gathers their lows
    // first); once they are half the list, as after a sweep that cut nearly every
    // edge, the whole list is swept. Both give the same cuts.
    bool worth_vouching(uint32_t number) const {
        if (changed[(number - 1) % 3].given_up() || changed[(number - 2) % 3].given_up()) return false;
        const size_t marked = changed[(number - 1) % 3].size() + changed[(number - 2) % 3].size();
        return 2 * static_cast<int64_t>(marked) < edges;
    }

    // Marks e as changed by sweep `number`, once.
    void mark(Edge* e, uint32_t number) {
        if (e->cut_in_sweep == number) return;
        e->cut_in_sweep = number;
        changed[number % 3].push_back(e);
    }
    void mark_unsteady(Edge* e, uint32_t number) {
        ++unsteady;
        mark(e, number);
    }
};

// Puts the edges that sweep `number` reads along its order, as the re-orientation
// after the sweep before would have. An edge that an earlier sweep vouches for is
// not read, and it keeps whatever orientation it has until the next whole pass:
// every pass gives it the orientation of its order anyway. An edge whose
// orientation hangs on the passes before is marked, so that it is re-oriented
// before every sweep, as the loop as written does.
void orient_for_sweep(Context& ctx, LoopState& loop, const SweepHistory& history) {
    const uint32_t number = history.number;
    // A whole pass re-orients each edge from its own ends alone, so the edges are
    // taken in the order of their records (see Context::for_each_listed_edge).
    // Only the marks go in list order: when some orientation does not hold, the
    // list is walked again for them, each edge already as the pass left it.
    if (number == 0) {
        ++loop.whole_passes;
        ctx.for_each_listed_edge([&](Edge* e) {
            if (compare_along(e->low, e->high, ctx.eps, history.flip) == 1) std::swap(e->low, e->high);
        });
        return;
    }
    if (history.vouched_by == 0) {
        ++loop.whole_passes;
        bool all_hold = true;
        ctx.for_each_listed_edge([&](Edge* e) {
            if (!orient_along_order(e, ctx.eps, history.flip)) all_hold = false;
        });
        if (all_hold) return;
        for (Edge* e = ctx.edge_list.head(); e; e = e->next)
            if (!orientation_holds(e, ctx.eps, history.flip)) loop.mark_unsteady(e, number);
        return;
    }
    // The edges not vouched for: those marked by the two sweeps before.
    for (uint32_t back = 2; back >= 1; --back) {
        const uint32_t s = number - back;
        for (Edge* e : loop.changed[s % 3])
            if (e->cut_in_sweep == s && !orient_along_order(e, ctx.eps, history.flip))
                loop.mark_unsteady(e, number);
    }
}

// The sweep from which a loop's vouched sweeps are driven by their changed edges.
constexpr uint32_t kDrivenFrom = 8;

// One axis order's sweep followed by the swap to the other order and the sort in
// that order. The re-orientation along that order waits for the next sweep or the
// end of the loop, and the vertex list for the end of the loop: the sweeps and
// sorts run on arrays.
int64_t split_and_swap(Context& ctx, SplitBudget& budget, LoopMemory& memory, LoopState& loop) {
    SweepHistory history;
    const int order = loop.order;
    history.flip = order == 1;
    if (loop.sweeps < UINT32_MAX - 2) {
        history.number = ++loop.sweeps;
        if (loop.same_order && loop.settled[order] != 0 && loop.settled[order] + 2 == history.number &&
            loop.worth_vouching(history.number))
            history.vouched_by = loop.settled[order];
        history.changed = &loop.changed[history.number % 3];
        history.edges = loop.edges;
        history.keep_marks = loop.keep_marks;
        history.recent = loop.changed;
        history.retired = loop.retired;
        loop.first_check[order].loop_whole_passes = &loop.whole_passes;
        history.first_check = &loop.first_check[order];
        history.single_entries = &loop.single_entries;
        history.stamps = &loop.stamps;
    }
    if (history.vouched_by != 0) ++loop.vouched;
    // The vertices and their coordinates stay, so the span over one order is
    // that of the last sweep on it; it is folded in the same order as the sweep
    // folds it, which gives the same bits (signed zeros included).
    const uint64_t version = loop.sorts[order].version();
    if (loop.span_version[order] != version) {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -std::numeric_limits<double>::infinity();
        auto fold = [&](double x) {
            if (!std::isfinite(x)) return;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        };
        if (order == 1) {
            for (const Vertex* v : *loop.vertices) fold(v->y);
        } else {
            for (const Vertex* v : *loop.vertices) fold(v->x);
        }
        loop.span_version[order] = version;
        loop.span_lo[order] = lo;
        loop.span_hi[order] = hi;
    }
    history.span_known = true;
    history.span_lo = loop.span_lo[order];
    history.span_hi = loop.span_hi[order];
    // A loop that keeps cutting drives its sweeps by the changed edges; one that
    // settles in a few cycles never pays for the index.
    if (history.vouched_by != 0 && history.number >= kDrivenFrom) {
        if (!loop.near[order].built()) loop.near[order].build(*loop.vertices);
        if (loop.near[order].usable()) {
            VertexPlaces& places = loop.places[order];
            if (places.version != version) {
                places.version = version;
                const VertexIndex& near = loop.near[order];
                const std::vector<Vertex*>& vertices = *loop.vertices;
                places.by_id.assign(near.size(), UINT32_MAX);
                places.complete = vertices.size() == near.size();
                for (size_t i = 0; places.complete && i < vertices.size(); ++i) {
                    uint32_t id;
                    places.complete = near.id(vertices[i], id) && places.by_id[id] == UINT32_MAX;
                    if (places.complete) places.by_id[id] = uint32_t(i);
                }
            }
            if (places.complete) {
                history.near = &loop.near[order];
                history.places = &places;
            }
        }
    }
    // The first sweep takes the edges as they come; the loop has marked them.
    if (history.number != 1) {
        if (history.number != 0) {
            // The list of three sweeps back is kept two sweeps longer.
            if (history.number >= 4)
                loop.retired[(history.number - 3) % 2].swap(loop.changed[history.number % 3]);
            loop.changed[history.number % 3].clear();
        }
        orient_for_sweep(ctx, loop, history);
    }
    const int64_t splits = split_sweep(ctx, *loop.vertices, &budget, nullptr, &memory, &history);
    loop.edges += splits;
    loop.settled[order] = history.settled && history.number != 0 ? history.number : 0;
    loop.driven += history.driven;
    loop.seeded += history.seeded;
    loop.coarse += history.coarse;
    if (history.changed && history.changed->given_up()) ++loop.given_up;
    // The vertices are in the order of the last result in this axis order; the
    // other order reads the coordinates the other way round.
    loop.order ^= 1;
    RememberedSort& sort = loop.sorts[loop.order];
    const bool flip = loop.order == 1;
    // A sort that meets the input of the previous sort again, or is given its order,
    // reads nothing: where the loop keeps cutting a few edges on the same order,
    // noting every vertex's coordinates for it would be the cycle's dearest pass.
    const bool note = sort.reads_coordinates(loop.sorts[order].version());
    if (note) note_coordinates(*loop.vertices, flip, loop.leading);
    loop.vertices = &sort.sort(*loop.vertices, loop.sorts[order].version(), ctx.eps, loop.same_order, flip,
                               note ? &loop.leading : nullptr);
    return splits;
}

// A known order is extended by at most one added vertex per this many vertices.
constexpr size_t kAddedPerKnown = 64;

// The orders by value that the loop's sorts will give, from those the caller
// knows: the vertices are those the orders were found for (in x-major order, the
// order the loop starts on), or those and the vertices added since.
// Returns the number of axis orders taken; `extended` tells whether vertices had
// been added.
int take_known_orders(const Context& ctx, const std::vector<Vertex*>& initial, KnownOrders& orders,
                      RememberedSort (&sorts)[2], bool& extended) {
    int taken = 0;
    ValueOrder known[2] = {std::move(orders.by_axis[0]), std::move(orders.by_axis[1])};
    std::vector<Vertex*> added;
    added.swap(orders.added);
    for (ValueOrder& k : orders.by_axis) k = ValueOrder();
    extended = !added.empty();
    if (added.empty()) {
        // The x-major order the loop starts on is that order itself: no vertex
        // was added or folded away since.
        if (!known[0].valid || known[0].flip ||
            !std::equal(known[0].order.begin(), known[0].order.end(), initial.begin(), initial.end()))
            return 0;
        sorts[0].know(std::move(known[0]));
        ++taken;
        if (known[1].flip && (known[1].valid ? known[1].order.size() == initial.size() : known[1].merges)) {
            sorts[1].know(std::move(known[1]));
            ++taken;
        }
        return taken;
    }
    // Many crossings meet each other's runs, and placing them costs a search each:
    // the sorts do better then.
    if (added.size() > initial.size() / kAddedPerKnown) return 0;
    for (int k = 0; k < 2; ++k) {
        ValueOrder extended_order;
        if (known[k].valid && known[k].flip == (k == 1) &&
            known[k].order.size() + added.size() == initial.size() &&
            extend_value_order(known[k], added, ctx.eps, extended_order)) {
            sorts[k].know(std::move(extended_order));
            ++taken;
        }
    }
    return taken;
}

// The vertices added since the loop before (sorted by address) and the loop before's
// settled orders: the carry of run_vertex_on_edge_loop.
//
// Where the loop before ended at a fixed point, its last sweep in each axis order
// settled and cut nothing: every edge joined it once at its low and left at its
// high, and it met every edge, in the orientation its ends alone give it (at a
// fixed point no orientation hangs on the passes before), with every vertex
// between its ends along the order the sweep ran on, or knew from a sweep it was
// vouched by that the test fails. Between the loops only vertices without edges
// are added (the crossings), so every edge stands as those sweeps left it, and a
// sweep of this loop in the same axis order gives it the same ends. When the
// order that sweep runs on keeps the old vertices in the order the settled sweep
// gave them, an old vertex stands between an edge's ends along it exactly when it
// stood between them then. So an edge with no added vertex between its ends meets
// the same vertices as then, and vertex_on_edge, which reads the vertex and the
// edge's two ends alone, fails for every one of them again. The settled sweep
// thus vouches for every such edge that no sweep of this loop has cut or made
// yet, as a settled sweep of the loop itself vouches for the next sweep in its
// axis order; only the edges that span an added vertex are marked, as if by the
// sweep before. The loop takes the two settled sweeps as its own sweeps 1 and 2.
class Carry {
public:
    Carry(std::vector<Vertex*> added, std::vector<Vertex*> settled_x, std::vector<Vertex*> settled_y)
        : added_(std::move(added)), settled_{std::move(settled_x), std::move(settled_y)} {
        std::sort(added_.begin(), added_.end(), std::less<Vertex*>());
        bare_ = std::adjacent_find(added_.begin(), added_.end()) == added_.end();
        for (const Vertex* c : added_) bare_ = bare_ && c->edges.empty();
    }

    // Whether `now`, in axis order k, holds the old vertices in the order of the
    // settled sweep in that order, and the added ones; writes every vertex's place
    // along `now` and notes those of the added vertices. The settled order is
    // read once: it is dropped here, before the loop makes its own arrays.
    bool place(const std::vector<Vertex*>& now, int k) {
        places_.clear();
        const std::vector<Vertex*>& before = settled_[k];
        if (!bare_ || now.size() != before.size() + added_.size() || now.size() >= UINT32_MAX) return false;
        size_t j = 0;
        for (size_t i = 0; i < now.size(); ++i) {
            Vertex* v = now[i];
            v->place = uint32_t(i);
            if (j < before.size() && v == before[j]) {
                ++j;
            } else if (std::binary_search(added_.begin(), added_.end(), v, std::less<Vertex*>())) {
                places_.push_back(uint32_t(i));
            } else {
                return false;
            }
        }
        const bool kept = j == before.size() && places_.size() == added_.size();
        std::vector<Vertex*>().swap(settled_[k]);
        return kept;
    }

    // After place(): does an added vertex stand strictly between e's ends?
    bool spans_added(const Edge* e) const {
        const uint32_t a = e->low->place, b = e->high->place;
        const auto after = std::upper_bound(places_.begin(), places_.end(), std::min(a, b));
        return after != places_.end() && *after < std::max(a, b);
    }

private:
    std::vector<Vertex*> added_;
    std::vector<Vertex*> settled_[2];
    bool bare_ = false;
    std::vector<uint32_t> places_;  // ascending, as place() walks the order
};

}  // namespace

// An edge's orientation in one axis order mostly depends on its ends alone: when
// one end compares strictly before the other and the other strictly after the
// one, every re-orientation in that order puts the first end low, and ends within
// eps of each other are never exchanged. So such an edge that no sweep has cut
// since an earlier sweep in the same order has the orientation it had then, and
// the sweeps can vouch for it. The others (ends that rounding of the tolerance
// lets each compare after the other) are marked at every pass and swept every
// time.
SplitLoopOutcome run_vertex_on_edge_loop(Context& ctx, SplitLoopTrace* trace, KnownOrders* orders) {
    SplitLoopOutcome out;
    std::vector<Vertex*> initial;
    for (Vertex* v = ctx.vertices; v; v = v->next) initial.push_back(v);
    LoopState loop;
    loop.keep_marks = trace && trace->keep_marks;
    int known_orders = 0;
    bool extended = false;
    // The x-major order of the first sweep is the list as it stands.
    std::unique_ptr<Carry> carry;
    if (orders) {
        if (!orders->settled[0].empty() && !orders->settled[1].empty() && !orders->added.empty()) {
            carry = std::make_unique<Carry>(orders->added, std::move(orders->settled[0]),
                                            std::move(orders->settled[1]));
            if (!carry->place(initial, 0)) carry.reset();
        }
        for (std::vector<Vertex*>& o : orders->settled) o.clear();
        known_orders = take_known_orders(ctx, initial, *orders, loop.sorts, extended);
    }
    const int64_t cap = 64 + static_cast<int64_t>(initial.size());
    SplitBudget budget;
    budget.recuts_left = kRecutsPerIteration * cap;
    LoopMemory memory;
    // The first sweep takes the edges as they are: only those whose orientation is
    // the order's own, whatever it was before, can be vouched for by it.
    for (Edge* e = ctx.edge_list.head(); e; e = e->next) {
        ++loop.edges;
        e->cut_in_sweep = 0;
        if (!orientation_holds(e, ctx.eps, false))
            loop.mark_unsteady(e, 1);
        else if (carry && carry->spans_added(e))
            loop.mark(e, 1);
    }
    if (carry) {
        loop.sweeps = loop.sweeps_taken = 2;
        loop.settled[0] = 1;
        loop.settled[1] = 2;
        loop.same_order = true;
    }
    loop.sorts[0].remember(std::move(initial));
    loop.vertices = &loop.sorts[0].result();
    const uint64_t started_on = loop.sorts[0].version();
    bool settled = false;
    while (out.iterations < cap) {
        const int64_t x_major = split_and_swap(ctx, budget, memory, loop);
        if (carry) {
            // The y-major order is known now. The edges that sweep 3 cut or made are
            // swept anyway; of the others, those spanning an added vertex along it.
            loop.same_order = carry->place(*loop.vertices, 1);
            if (loop.same_order) {
                ctx.for_each_listed_edge([&](Edge* e) {
                    if (e->cut_in_sweep < 2 && carry->spans_added(e)) loop.mark(e, 2);
                });
            }
            carry.reset();
        }
        const int64_t y_major = split_and_swap(ctx, budget, memory, loop);
        ++out.iterations;
        out.splits += x_major + y_major;
        out.recuts = budget.recuts;
        if (budget.exhausted) break;
        if (x_major + y_major == 0) {
            settled = true;
            break;
        }
    }
    out.capped = !settled;
    // A new loop would sweep this order in both axis orders with these edges, as
    // the last cycle did (the sort is a function of its input): the sweeps cut
    // nothing again, and the sorts give this order back. Orientations that depend
    // on the passes before could differ between the two; the loop saw none.
    out.fixed_point = settled && loop.same_order && loop.unsteady == 0;
    // The loop never relinks the list: when it ends on the order it started on, the
    // list is in that order already.
    const std::vector<Vertex*>& order = *loop.vertices;
    if (loop.vertices != &loop.sorts[0].result() || loop.sorts[0].version() != started_on) {
        for (size_t i = 0; i + 1 < order.size(); ++i) order[i]->next = order[i + 1];
        if (!order.empty()) {
            order.back()->next = nullptr;
            ctx.vertices = order.front();
        }
    }
    // Each edge's orientation hangs on its own ends alone: in record order.
    ctx.for_each_listed_edge([&](Edge* e) {
        if (vertex_compare(e->low, e->high, ctx.eps) == 1) std::swap(e->low, e->high);
    });
    if (orders) {
        for (int k = 0; k < 2; ++k) orders->by_axis[k] = loop.sorts[k].take_known();
        // The order the last x-major sweep ran on is the one this loop ends on, and
        // the last y-major sweep's is the last y-major result.
        if (out.fixed_point && loop.settled[0] != 0 && loop.settled[1] != 0)
            for (int k = 0; k < 2; ++k) orders->settled[k] = loop.sorts[k].take_result();
    }
    if (trace) {
        trace->carried += loop.sweeps_taken != 0;
        trace->sweeps += loop.sweeps - loop.sweeps_taken;
        trace->vouched += loop.vouched;
        trace->remembered_sorts += loop.sorts[0].remembered() + loop.sorts[1].remembered();
        trace->unsteady += loop.unsteady;
        trace->driven += loop.driven;
        trace->seeded += loop.seeded;
        trace->coarse += loop.coarse;
        trace->given_up += loop.given_up;
        trace->known_orders += known_orders;
        trace->extended_orders += extended ? known_orders : 0;
    }
    return out;
}

}  // namespace polyweave
