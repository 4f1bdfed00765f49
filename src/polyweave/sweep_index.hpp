// An index over the active edges of a sweep, so that a vertex or a leaving edge
// meets only the active edges that its test can pass for, in sweep-list order.
//
// The sweep lists of the splitting and crossing sweeps are unordered: each vertex,
// or each leaving edge, is tested against every active edge. Both tests can only
// pass near the edge: the vertex-on-edge test within a small margin of the edge's
// bounding box, and the crossing test (for pairs that are not nearly parallel)
// where the two boxes, grown by a small margin, overlap. The boxes below are grown
// by margins that cover eps and every rounding of the tests, so an edge left out
// by the index is an edge whose test fails; the edges that remain are handed over
// in the order in which they joined the sweep list, which is the list's own order,
// so the sweeps cut, and create vertices, exactly as the plain walk does.
//
// Where no such margin can be given (an infinite eps, or coordinates outside the
// range covered by the rounding argument) and where the sweep list degenerates
// (an edge appended twice, or appended again after it left), the sweeps go on
// with the plain walk of the list, which they keep up to date all along. They
// also take the plain walk where it makes few tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "polyweave/graph.hpp"

namespace polyweave {

struct Box {
    double xlo, xhi, ylo, yhi;
};

inline bool box_contains(const Box& b, double x, double y) {
    return b.ylo <= y && y <= b.yhi && b.xlo <= x && x <= b.xhi;
}

inline bool boxes_overlap(const Box& a, const Box& b) {
    return a.ylo <= b.yhi && b.ylo <= a.yhi && a.xlo <= b.xhi && b.xlo <= a.xhi;
}

// Where a test against an edge can pass.
enum class Reach {
    Never,  // for no vertex or edge at all
    Bounded,  // only inside the box
    Unbounded,
};

// The box outside which no vertex passes vertex_on_edge(v, e, eps). `margin`,
// when given, gets the amount the box is grown by, which also bounds the distance
// of a passing vertex from the line of e and how far its projection falls beyond
// either end (when Bounded).
Reach on_edge_reach(const Edge* e, double eps, Box& box, double* margin = nullptr);

// Are the coordinates inside the range where the crossing margins hold: finite,
// and zero or between 2^-400 and 2^400 in magnitude?
bool crossing_coordinates_covered(const Vertex* v);

// The box of e grown by the crossing margin: when e and f are not nearly parallel
// (see ParallelGroups) and edges_cross(e, f) passes, their boxes overlap. Never for
// an edge of length zero, which crosses nothing. Both ends must be covered.
// `margin`, when given, gets the amount the box is grown by.
Reach crossing_reach(const Edge* e, Box& box, double* margin = nullptr);

// How a sweep ran, when asked for. The sweeps take the plain walk where they
// expect it to be cheap; `always_index` makes them take the index wherever it
// holds, so that tests can compare the two on small inputs.
struct SweepTrace {
    bool always_index = false;
    int64_t tests = 0;  // vertex-on-edge or crossing tests made
    bool indexed = false;  // the sweep ran on the index to its end
    int64_t repeats = 0;  // leaving edges of the crossing sweep known to cross nothing
    int64_t hub_entries = 0;  // edges filed at a hub (see DirectionGrid)
    int64_t arc_entries = 0;  // of which edges away from it, by the arc they span
    int64_t whole = 0;  // edges the splitting sweep left out of the grid, known never to be cut
};

// The active edges, in buckets of height over the second stored coordinate. Each
// bucket keeps its entries in the order in which they were inserted, so a walk
// through one bucket meets edges in sweep-list order. An entry dies when its edge
// leaves the sweep list (in_sweep cleared) and is dropped the next time its bucket
// is walked. A bucket is a chain of small chunks from one pool, so that many
// buckets with few entries cost no allocation each.
class ActiveGrid {
public:
    struct Entry {
        Edge* edge;
        Box box;
        uint32_t seq;  // place in the sweep list
        uint32_t first_bucket;  // lowest bucket holding the edge
    };

    // Buckets cover [lo, hi] (values outside fall into the end buckets), each about
    // `height` high, at most `max_buckets` of them. With `levelled`, an edge that
    // would span more than kSpread buckets goes instead into a coarser grid over
    // the same range, kSpread times fewer buckets per level, the coarsest of a
    // single bucket: where the height is set by many short edges, a long one then
    // takes a few entries instead of thousands.
    ActiveGrid(double lo, double hi, double height, size_t max_buckets, bool levelled = false);
    static constexpr size_t kSpread = 16;
    bool coarse() const { return coarse_; }  // an edge went into a coarser level

    void insert(Edge* e, const Box& box, uint32_t seq);

    // Calls visit(entry) for every live entry whose box contains (x, y), in
    // sweep-list order, while visit returns true. Returns false when it stopped.
    template <typename Visit>
    bool visit_containing(double x, double y, Visit&& visit);

    // Calls visit(entry) once for every live entry whose box overlaps q, in no
    // particular order.
    template <typename Visit>
    void visit_overlapping(const Box& q, Visit&& visit);

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    static constexpr uint32_t kChunk = 6;
    struct Chunk {
        // Left unset: new_chunk sets count and next, and entries are written
        // before they are read. Zeroing them cost as much as filling them.
        Chunk() {}
        Entry entries[kChunk];
        uint32_t count;
        uint32_t next;
    };
    struct Bucket {
        uint32_t head = kNone;
        uint32_t tail = kNone;
    };

    // Level 0 is the grid of `height`; the levels after it are coarser.
    struct Level {
        double scale;  // buckets per unit; 0 with a single bucket
        size_t count;
        std::vector<Bucket> buckets;
        size_t bucket_of(double y, double lo) const;
    };

    size_t bucket_of(double y) const { return levels_[0].bucket_of(y, lo_); }
    uint32_t new_chunk();
    // Calls visit on the live entries of the bucket in order, while it returns
    // true, dropping the dead ones. Returns false when visit stopped.
    template <typename Visit>
    bool walk(Bucket& bucket, Visit&& visit);

    double lo_;
    std::vector<Level> levels_;
    std::vector<Chunk> chunks_;
    std::vector<uint32_t> free_chunks_;
    bool coarse_ = false;
    std::vector<Entry> met_;  // the entries met on the levels, put in sweep-list order
    static constexpr size_t kMaxRuns = 16;  // levels merged run by run (more are sorted)
};

// A pseudo-angle of the direction (x, y), in [0, 4] (4 is 0 again): in each
// quadrant the share of one coordinate in |x| + |y|. It grows with the angle at a
// rate between 1/2 and 1 and gains exactly 2 over a half turn, so the gap between
// two of them, taken round the circle, is at most the angle between the
// directions. Rounding moves it by at most 2^-50. Both coordinates finite, not
// both zero.
inline double pseudo_angle(double x, double y) {
    const double ax = std::fabs(x);
    const double ay = std::fabs(y);
    const double sum = ax + ay;
    if (y >= 0) return x >= 0 ? ay / sum : 1 + ax / sum;
    return x < 0 ? 2 + ay / sum : 3 + ax / sum;
}

// The pseudo-angle of the direction from v to the other end of e, an edge at v.
// False when that end is v itself or a difference is not finite: such an edge has
// no direction to be filed by.
inline bool direction_from(const Vertex* v, const Edge* e, double& angle) {
    const Vertex* other = e->low == v ? e->high : e->low;
    const double dx = other->x - v->x;
    const double dy = other->y - v->y;
    if (!std::isfinite(dx) || !std::isfinite(dy) || (dx == 0 && dy == 0)) return false;
    angle = pseudo_angle(dx, dy);
    return true;
}

// The active edges at one vertex (a hub), by the pseudo-angle of their direction
// from it. Where thousands of long edges meet at one point, their boxes overlap
// wherever a vertex or another edge can be, and no grid over one coordinate
// separates them; their directions do.
class DirectionGrid {
public:
    // Buckets over the angles [lo, hi] (others fall into the end buckets), about
    // four of `edges` edges each.
    DirectionGrid(double lo, double hi, size_t edges)
        : grid_(lo, hi, 4 * (hi - lo) / static_cast<double>(edges), edges / 4 + 1) {}

    void insert(Edge* e, double angle, uint32_t seq) { grid_.insert(e, Box{0, 0, angle, angle}, seq); }

    // Are the angles worth a grid: spread over their range, no sixty-fourth of it
    // holding more than an eighth of them? Edges in a few directions (collinear
    // pieces meeting at a point on a shared line, corners of jittered copies) are
    // no better apart by direction than in the grid over one coordinate.
    static bool spread(const std::vector<double>& angles, double lo, double hi);

    // Calls visit(entry) once for every live entry whose angle lies in [lo, hi]
    // taken round the circle (lo may be below 0 or hi above 4), in no particular
    // order; for every live entry when the window is a whole turn or not a number.
    template <typename Visit>
    void visit_between(double lo, double hi, Visit&& visit);

private:
    ActiveGrid grid_;
};

// Pairs of nearly parallel edges are the crossing test's blind spot for boxes:
// there the determinant is mostly rounding, and two collinear edges far apart can
// still pass. ParallelGroups sorts the directions of the sweep's edges and puts
// every edge that has a nearly parallel partner into a group; the crossing sweep
// tests such an edge also against the active edges of its direction that lie
// nearly on its line, whatever their boxes (see DirectionWindows). Edges exactly
// along an axis or a diagonal form classes of their own: two
// edges of one class have a determinant of exactly zero and never cross (the two
// products are equal, rounded alike: the build contracts no floating-point
// expression), so a class meets only the groups near its direction.
class ParallelGroups {
public:
    static constexpr int kNoGroup = -1;
    static constexpr int kClasses = 4;  // horizontal, rising diagonal, vertical, falling diagonal

    // The direction of e: its exact class (0..3), or -1 with `key` set to a
    // pseudo-angle in (-1, 1) for any other direction. An edge of length zero
    // has class -2.
    static int direction(const Edge* e, double& key);

    // Edges may be offered more than once; call build() after the last.
    void offer(const Edge* e);
    void build();

    bool empty() const { return group_count_ == 0; }
    int group_count() const { return group_count_; }
    int group_of(double key) const;
    const std::vector<int>& groups_near_class(int c) const { return near_class_[c]; }
    const std::vector<int>& classes_near_group(int g) const { return class_near_[g]; }

private:
    struct Key {
        double key;
        const Edge* edge;  // null for the direction of a class
        int cls;
    };
    struct Span {
        double lo, hi;
        int group;
    };
    // Sorts by key, then by edge address; below this many keys by comparison.
    static constexpr size_t kRadixFrom = 256;
    static void sort_by_key(std::vector<Key>& keys);

    std::vector<Key> keys_;
    bool class_present_[kClasses] = {false, false, false, false};
    std::vector<Span> spans_;  // sorted by lo
    // For many spans, span_index_[k]: the first span starting beyond
    // slice_bound(k), for k up to kIndexSlices.
    static constexpr size_t kIndexFrom = 64;
    static constexpr size_t kIndexSlices = 4096;
    static double slice_bound(size_t k) { return -1 + static_cast<double>(k) * (2.0 / kIndexSlices); }
    void index_spans();
    std::vector<uint32_t> span_index_;
    int group_count_ = 0;
    std::vector<int> near_class_[kClasses];
    std::vector<std::vector<int>> class_near_;
};

// Within a group, the pairs that need the test are nearly parallel: their keys lie
// within 2^-26 of each other. The keys are cut into direction windows of 2^-20, and
// each window has a frame along its middle direction: a normal n of about unit
// length and the along direction u = (n.y, -n.x). Seen in a frame, the edges of the
// window and of the windows next to it run within an angle of 2^-18 of u, and a
// pair that passes edges_cross lies nearly on one line: their extents across the
// frame are nearly met (see parallel_span). So the partners of a leaving edge are
// found in a grid over the across coordinate of each window near its direction.
struct ParallelFrame {
    double nx, ny;
};

class DirectionWindows {
public:
    static constexpr uint32_t kWindows = 1u << 21;  // over the keys (-1, 1]
    // The ids of the classes' own windows come after those of the keys.
    static constexpr uint32_t class_window(int cls) { return kWindows + static_cast<uint32_t>(cls); }

    // The window of a key of ParallelGroups::direction.
    static uint32_t window_of(double key);
    // The windows that hold every key within 2^-26 of `key` (the ends of the keys
    // meet at the vertical), and those of the classes within that reach; returns
    // their count, at most 6, in `out`, without repeats.
    static int windows_near(double key, uint32_t out[6]);
    // The windows near the direction of class `cls`, its own excepted.
    static int windows_near_class(int cls, uint32_t out[6]);
    static ParallelFrame frame(uint32_t window);
};

// The edge seen in a frame: `span` gets the along extent (xlo, xhi) and the across
// extent grown by the edge's share of the margin (ylo, yhi). When edges_cross(e, f)
// passes for two edges whose spans were taken in one frame, the across extents are
// at most kAlongMargin times the along extent of the pair apart:
// parallel_gap(se, sf) <= kAlongMargin * parallel_along(se, sf). Returns false, with
// an across extent of everything, for an edge not within 2^-18 of the frame (none
// of the windows' own edges or of their neighbours). Both ends must be covered.
bool parallel_span(const ParallelFrame& frame, const Edge* e, Box& span);
constexpr double kAlongMargin = 0x1p-17;

inline double parallel_gap(const Box& a, const Box& b) { return std::max(b.ylo - a.yhi, a.ylo - b.yhi); }
inline double parallel_along(const Box& a, const Box& b) {
    return std::max(a.xhi, b.xhi) - std::min(a.xlo, b.xlo);
}

// The buckets of the template members.

inline size_t ActiveGrid::Level::bucket_of(double y, double lo) const {
    // Monotone in y: rounding keeps the order of (y - lo) * scale.
    const double t = (y - lo) * scale;
    if (!(t > 0)) return 0;
    if (t >= static_cast<double>(count)) return count - 1;
    return static_cast<size_t>(t);
}

template <typename Visit>
bool ActiveGrid::walk(Bucket& bucket, Visit&& visit) {
    if (bucket.head == kNone) return true;
    bool going = true;
    uint32_t w = bucket.head;  // the chunk being written, never after the one being read
    uint32_t j = 0;
    for (uint32_t r = bucket.head; r != kNone; r = chunks_[r].next) {
        const uint32_t count = chunks_[r].count;
        for (uint32_t i = 0; i < count; ++i) {
            if (!chunks_[r].entries[i].edge->in_sweep) continue;
            if (j == kChunk) {
                chunks_[w].count = kChunk;
                w = chunks_[w].next;
                j = 0;
            }
            Entry& slot = chunks_[w].entries[j++];
            if (w != r || j - 1 != i) slot = chunks_[r].entries[i];
            if (going && !visit(static_cast<const Entry&>(slot))) going = false;
        }
    }
    // Chunks after the last written entry go back to the pool.
    uint32_t rest;
    if (j == 0) {
        rest = bucket.head;
        bucket.head = bucket.tail = kNone;
    } else {
        chunks_[w].count = j;
        rest = chunks_[w].next;
        chunks_[w].next = kNone;
        bucket.tail = w;
    }
    for (; rest != kNone; rest = chunks_[rest].next) free_chunks_.push_back(rest);
    return going;
}

template <typename Visit>
bool ActiveGrid::visit_containing(double x, double y, Visit&& visit) {
    if (!coarse_)
        return walk(levels_[0].buckets[bucket_of(y)],
                    [&](const Entry& entry) { return !box_contains(entry.box, x, y) || visit(entry); });
    // Each level's bucket is in sweep-list order, and an edge is in one level
    // only: the entries that hold (x, y), gathered and put in order of seq, are
    // those a single grid meets, in its order. Visits cut edges but neither add
    // entries nor take an edge out of the list, so gathering first meets the same.
    // The places are distinct, so any sort gives the one order; each level's
    // entries come in that order already, and merging the runs of the levels
    // gives it too, without sorting hundreds of entries met on one level.
    met_.clear();
    size_t runs[kMaxRuns + 1];
    size_t run_count = 0;
    for (Level& level : levels_) {
        const size_t start = met_.size();
        walk(level.buckets[level.bucket_of(y, lo_)], [&](const Entry& entry) {
            if (box_contains(entry.box, x, y)) met_.push_back(entry);
            return true;
        });
        if (met_.size() > start && run_count < kMaxRuns) runs[run_count++] = start;
    }
    auto by_seq = [](const Entry& a, const Entry& b) { return a.seq < b.seq; };
    if (levels_.size() > kMaxRuns) {
        if (met_.size() > 1) std::sort(met_.begin(), met_.end(), by_seq);
    } else {
        runs[run_count] = met_.size();
        for (size_t r = 1; r < run_count; ++r)
            std::inplace_merge(met_.begin(), met_.begin() + std::ptrdiff_t(runs[r]),
                               met_.begin() + std::ptrdiff_t(runs[r + 1]), by_seq);
    }
    for (const Entry& entry : met_)
        if (!visit(entry)) return false;
    return true;
}

template <typename Visit>
void DirectionGrid::visit_between(double lo, double hi, Visit&& visit) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    if (!(hi - lo < 4)) {
        grid_.visit_overlapping(Box{0, 0, -kInf, kInf}, visit);
        return;
    }
    if (lo >= 4) {
        lo -= 4;
        hi -= 4;
    } else if (hi < 0) {
        lo += 4;
        hi += 4;
    }
    grid_.visit_overlapping(Box{0, 0, lo, hi}, visit);
    // The far side of the seam; the two windows are apart.
    if (lo < 0) grid_.visit_overlapping(Box{0, 0, lo + 4, kInf}, visit);
    if (hi > 4) grid_.visit_overlapping(Box{0, 0, -kInf, hi - 4}, visit);
}

template <typename Visit>
void ActiveGrid::visit_overlapping(const Box& q, Visit&& visit) {
    for (Level& level : levels_) {
        if (&level != &levels_[0] && !coarse_) break;
        const size_t first = level.bucket_of(q.ylo, lo_);
        const size_t last = level.bucket_of(q.yhi, lo_);
        for (size_t b = first; b <= last; ++b) {
            walk(level.buckets[b], [&](const Entry& entry) {
                // An edge in several of the buckets walked is met in the first of them.
                const bool first_met = entry.first_bucket == b || (b == first && entry.first_bucket < b);
                if (first_met && boxes_overlap(q, entry.box)) visit(entry);
                return true;
            });
        }
    }
}

}  // namespace polyweave
