#include "polyweave/crossings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "polyweave/sweep_index.hpp"

namespace polyweave {

namespace {

// A crossing found for the leaving edge, with the place in the sweep list of the
// edge it crosses: the plain walk creates the vertices in that order.
struct Hit {
    uint32_t seq;
    double x;
    double y;
};

// The active edges of one direction window (or of one exact class near a group),
// in a grid over their extent across the window's frame, or in a plain run when
// the window has few members (most windows hold the pieces of one cut edge, which
// are hardly ever active together): entries hold their span in the frame (see
// parallel_span) and die with their edge's membership.
struct ParallelWindow {
    static constexpr size_t kRunUpTo = 16;

    ParallelWindow(uint32_t id, size_t members, double lo, double hi, double height)
        : id(id), frame(DirectionWindows::frame(id)) {
        if (members > kRunUpTo) grid = std::make_unique<ActiveGrid>(lo, hi, height, 2 * members + 1);
    }

    void insert(Edge* e, const Box& span, uint32_t seq) {
        if (grid)
            grid->insert(e, span, seq);
        else
            run.push_back(ActiveGrid::Entry{e, span, seq, 0});
    }

    // Calls visit(entry) for every live entry whose span overlaps `across`.
    template <typename Visit>
    void visit_overlapping(const Box& across, Visit&& visit) {
        if (grid) {
            grid->visit_overlapping(across, visit);
            return;
        }
        size_t keep = 0;
        for (size_t i = 0; i < run.size(); ++i) {
            if (!run[i].edge->in_sweep) continue;
            run[keep] = run[i];
            if (boxes_overlap(across, run[keep].box)) visit(static_cast<const ActiveGrid::Entry&>(run[keep]));
            ++keep;
        }
        run.resize(keep);
    }

    uint32_t id;
    ParallelFrame frame;
    double along_lo = 0;  // along extent of every member
    double along_hi = 0;
    std::unique_ptr<ActiveGrid> grid;
    std::vector<ActiveGrid::Entry> run;
};

// Active edges between the same two vertex records: stretches that several
// outlines share, cut at the same vertices, stand in the sweep many times over.
// edges_cross reads nothing but the coordinates of the two ends, so such edges
// cross every edge alike (and never each other: their determinant is a·b − b·a,
// exactly zero). Only the bundle's representative, its first member still active,
// is in the grid and the runs; a crossing found with it is a crossing with every
// active member, each at its own place in the sweep list.
struct Bundle {
    struct Member {
        Edge* edge;
        uint32_t seq;
    };
    // In joining order, the first inline (most bundles never get a second);
    // members that left are skipped.
    Member first;
    std::vector<Member> rest;
    size_t head = 0;  // no active member before it
    // The members' direction window (an index in the sweep's windows, or -1), and
    // whether they have nearly parallel partners at all.
    int32_t window = -1;
    bool grouped = false;
    bool waiting = false;  // for its next representative (see promote)

    size_t size() const { return 1 + rest.size(); }
    const Member& at(size_t i) const { return i == 0 ? first : rest[i - 1]; }
    // Past the members that left; false when none is active.
    bool skip_gone() {
        while (head < size() && !at(head).edge->in_sweep) ++head;
        return head < size();
    }
};

// The bundle of each pair of ends, by open addressing: one slot per pair met,
// never removed, and no allocation per edge.
class BundleTable {
public:
    static constexpr uint32_t kNone = UINT32_MAX;

    BundleTable() : slots_(64) {}

    // The bundle of (low, high); `fresh` when the pair is new.
    uint32_t find_or_add(const Vertex* low, const Vertex* high, uint32_t fresh) {
        if (const Slot* s = recent(low, high)) return s->bundle;
        if (2 * (used_ + 1) > slots_.size()) grow();
        const uint32_t b = place(low, high, fresh);
        remember(low, high, b);
        return b;
    }

    // kNone when the pair was never met.
    uint32_t find(const Vertex* low, const Vertex* high) {
        if (const Slot* s = recent(low, high)) return s->bundle;
        for (size_t i = hash(low, high);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot& s = slots_[i];
            if (!s.low) return kNone;
            if (s.low == low && s.high == high) {
                remember(low, high, s.bundle);
                return s.bundle;
            }
        }
    }

private:
    struct Slot {
        const Vertex* low = nullptr;
        const Vertex* high = nullptr;
        uint32_t bundle = kNone;
    };

    // A pair's bundle never changes once given, so the last two pairs found are
    // kept apart: a vertex's array mostly alternates between the edges that
    // leave it and those that arrive, each group one bundle where stretches are
    // shared.
    const Slot* recent(const Vertex* low, const Vertex* high) const {
        for (const Slot& s : recent_)
            if (s.low == low && s.high == high && s.low) return &s;
        return nullptr;
    }
    void remember(const Vertex* low, const Vertex* high, uint32_t bundle) {
        recent_[1] = recent_[0];
        recent_[0] = Slot{low, high, bundle};
    }
    Slot recent_[2];

    size_t hash(const Vertex* low, const Vertex* high) const {
        uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(low)) * 0x9e3779b97f4a7c15ull;
        h ^= uint64_t(reinterpret_cast<uintptr_t>(high)) + 0x632be59bd9b4e019ull + (h << 6) + (h >> 2);
        h ^= h >> 29;
        return size_t((h * 0xbf58476d1ce4e5b9ull) >> 17) & (slots_.size() - 1);
    }

    uint32_t place(const Vertex* low, const Vertex* high, uint32_t fresh) {
        for (size_t i = hash(low, high);; i = (i + 1) & (slots_.size() - 1)) {
            Slot& s = slots_[i];
            if (!s.low) {
                s = Slot{low, high, fresh};
                ++used_;
                return fresh;
            }
            if (s.low == low && s.high == high) return s.bundle;
        }
    }

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        used_ = 0;
        for (const Slot& s : old)
            if (s.low) place(s.low, s.high, s.bundle);
    }

    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// The edges that start at one vertex (or end there) with many edges, by their
// direction from it (see DirectionGrid), instead of in the grid.
//
// Two edges that start at the same vertex never cross: edges_cross computes the
// offset a between their ends as the leaving edge's own direction, bit for bit, so
// the numerator of tf is d1x d1y - d1y d1x, exactly zero. Two that end at the same
// vertex give te's numerator exactly zero the same way, and an edge that starts
// where the leaving edge ends gives a = 0. So a leaving edge with an end at the
// hub meets none of its edges, save one that ends where it starts.
//
// Otherwise the test can pass only for a pair within 2^-26 radians of parallel,
// or for one whose segments come within the sum of their margins of each other
// (see crossing_reach): then the hub's edge runs through the leaving edge's box
// grown by the largest margin of the hub's edges, and its direction from the hub
// lies between those of the grown box's corners.
struct CrossingHub {
    CrossingHub(const Vertex* at, bool by_low, double lo, double hi, size_t edges)
        : at(at), by_low(by_low), grid(lo, hi, edges) {}
    const Vertex* at;
    bool by_low;  // its edges start at it; else they end there
    double margin = 0;  // the largest of its edges' margins
    DirectionGrid grid;
};

// A vertex where at least this many edges start (or end) is a hub; a sweep keeps
// at most kHubs of them, those with the most edges.
constexpr size_t kHubDegree = 64;
constexpr size_t kHubs = 4;
constexpr size_t kRefusedHubs = 4;  // candidates looked at in vain before giving up

// One crossing sweep. The sweep list is kept exactly as a plain walk keeps it;
// while the sweep is indexed, a leaving edge meets the active edges whose grown
// box overlaps its own (from the grid) and, when it has nearly parallel partners,
// those among them whose box does not but that lie nearly on its line (from the
// windows near its direction).
class CrossingSweep {
public:
    CrossingSweep(Context& ctx, Vertex* first, SweepTrace* trace);
    ~CrossingSweep();
    CrossingSweep(const CrossingSweep&) = delete;
    CrossingSweep& operator=(const CrossingSweep&) = delete;

    Vertex* run();

private:
    bool survey();
    void build_windows();
    int member_window(const Edge* e, uint32_t& id) const;
    void place(Bundle& bundle, const Edge* e);
    int windows_met(const Edge* e, uint32_t ids[6]) const;
    ParallelWindow* window(uint32_t id);
    void join(Edge* e);
    void leave_and_cross(Edge* e);
    void cross_indexed(const Edge* e, uint32_t b);
    void cross_window(const Edge* e, const Box& q, ParallelWindow& w);
    void test(const Edge* e, const ActiveGrid::Entry& f);
    void choose_hubs(std::vector<std::pair<size_t, const Vertex*>>& candidates, bool by_low);
    bool file_at_hub(Edge* e, const Box& box, uint32_t seq);
    void cross_hub(const Edge* e, const Box& q, CrossingHub& hub);
    void add_crossing(double x, double y);
    void represent(Edge* e, const Box& box, uint32_t seq, const Bundle& bundle);
    void promote(const Edge* e, uint32_t b);
    void promote_waiting();
    bool crosses_nothing_like_last(const Edge* e) const {
        return e->low == quiet_low_ && e->high == quiet_high_;
    }

    Context& ctx_;
    Vertex* first_;
    SweepTrace* trace_;
    SweepList list_;
    bool indexed_ = true;
    ActiveGrid grid_;
    ParallelGroups groups_;
    std::vector<ParallelWindow> windows_;  // by id
    uint32_t seq_ = 0;
    std::vector<Bundle> bundles_;
    BundleTable bundle_of_ends_;
    std::vector<Hit> hits_;
    size_t hits_found_ = 0;  // by the index, over the whole sweep
    std::vector<CrossingHub> hubs_;
    std::vector<Box> hub_boxes_;  // of the hubs' entries, by place in the list
    std::vector<ActiveGrid::Entry> hub_met_;
    Vertex* crossings_ = nullptr;
    Vertex** tail_ = &crossings_;
    // The ends of the last edge that left on the index and crossed nothing. The
    // other members of its bundle leave at the same vertex and cross nothing
    // either (see leave_and_cross).
    const Vertex* quiet_low_ = nullptr;
    const Vertex* quiet_high_ = nullptr;
    // Bundles whose representative left at the vertex being swept: their next
    // active member is entered once the vertex is done (see promote).
    std::vector<uint32_t> to_promote_;
};

CrossingSweep::CrossingSweep(Context& ctx, Vertex* first, SweepTrace* trace)
    : ctx_(ctx), first_(first), trace_(trace), grid_(0, 0, 0, 1) {
    indexed_ = survey();
}

CrossingSweep::~CrossingSweep() {
    if (trace_) trace_->indexed = indexed_;
}

// A plain walk making at most this many tests per edge costs less than the index.
constexpr int64_t kPlainTestsPerEdge = 16;

// Would the plain walk make many tests? Counted from the ends alone, without
// reading a coordinate. Then: are all ends of the edges the sweep meets in the
// range where the crossing margins hold? Sizes the grid and groups the nearly
// parallel edges.
bool CrossingSweep::survey() {
    int64_t active = 0;
    int64_t plain_tests = 0;
    int64_t joining = 0;
    for (const Vertex* v = first_; v; v = v->next) {
        for (const Edge* e : v->edges) {
            if (e->low == v) {
                ++active;
                ++joining;
            } else if (e->high == v) {
                active = std::max<int64_t>(active - 1, 0);
                plain_tests += active;
            }
        }
    }
    const bool always = trace_ && trace_->always_index;
    if (!always && plain_tests <= kPlainTestsPerEdge * joining) return false;

    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    double extent = 0;
    size_t edges = 0;
    std::vector<std::pair<size_t, const Vertex*>> starting, ending;  // hubs by their edges
    // Each edge is surveyed at its low, where it joins; one that leaves without
    // having joined takes the sweep to the list (see leave_and_cross).
    for (const Vertex* v = first_; v; v = v->next) {
        size_t lows = 0, highs = 0;
        for (const Edge* e : v->edges) {
            if (e->low != v) {
                highs += e->high == v;
                continue;
            }
            ++lows;
            if (!crossing_coordinates_covered(e->low) || !crossing_coordinates_covered(e->high)) return false;
            groups_.offer(e);
            Box box;
            if (crossing_reach(e, box) == Reach::Never) continue;
            lo = std::min(lo, box.ylo);
            hi = std::max(hi, box.yhi);
            extent += box.yhi - box.ylo;
            ++edges;
        }
        if (lows >= kHubDegree) starting.emplace_back(lows, v);
        if (highs >= kHubDegree) ending.emplace_back(highs, v);
    }
    groups_.build();
    build_windows();
    const double height = edges ? extent / static_cast<double>(edges) : 0;
    grid_ = ActiveGrid(lo, hi, height, 2 * edges + 1);
    choose_hubs(starting, true);
    choose_hubs(ending, false);
    return true;
}

// The hubs with the most edges while places are free, each over the directions
// of its edges.
void CrossingSweep::choose_hubs(std::vector<std::pair<size_t, const Vertex*>>& candidates, bool by_low) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    size_t refused = 0;
    for (const auto& candidate : candidates) {
        if (hubs_.size() == kHubs || refused == kRefusedHubs) return;
        const Vertex* v = candidate.second;
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        std::vector<double> angles;
        for (const Edge* e : v->edges) {
            double angle;
            if ((by_low ? e->low : e->high) != v || !direction_from(v, e, angle)) continue;
            lo = std::min(lo, angle);
            hi = std::max(hi, angle);
            angles.push_back(angle);
        }
        if (angles.size() >= kHubDegree && DirectionGrid::spread(angles, lo, hi))
            hubs_.emplace_back(v, by_low, lo, hi, angles.size());
        else
            ++refused;
    }
}

// Files the representative e at the hub at its low or high, if there is one.
bool CrossingSweep::file_at_hub(Edge* e, const Box& box, uint32_t seq) {
    for (CrossingHub& hub : hubs_) {
        if ((hub.by_low ? e->low : e->high) != hub.at) continue;
        double angle, margin;
        Box grown;
        if (!direction_from(hub.at, e, angle) || crossing_reach(e, grown, &margin) == Reach::Never)
            return false;
        hub.margin = std::max(hub.margin, margin);
        hub.grid.insert(e, angle, seq);
        if (hub_boxes_.size() <= seq)
            hub_boxes_.resize(std::max<size_t>(2 * hub_boxes_.size(), size_t(seq) + 1));
        hub_boxes_[seq] = box;
        if (trace_) ++trace_->hub_entries;
        return true;
    }
    return false;
}

// The window an edge is entered in while active: that of its key when it has a
// nearly parallel partner, that of its class when a group lies near the class.
// Returns 0 with the id, or -1 for none.
int CrossingSweep::member_window(const Edge* e, uint32_t& id) const {
    if (groups_.empty()) return -1;
    double key = 0;
    const int cls = ParallelGroups::direction(e, key);
    if (cls == -1 && groups_.group_of(key) != ParallelGroups::kNoGroup) {
        id = DirectionWindows::window_of(key);
        return 0;
    }
    if (cls >= 0 && !groups_.groups_near_class(cls).empty()) {
        id = DirectionWindows::class_window(cls);
        return 0;
    }
    return -1;
}

// The windows whose members a leaving edge with a window of its own meets: those
// near its direction, but not the window of its own class, whose members never
// cross it (edges of one class have a determinant of exactly zero).
int CrossingSweep::windows_met(const Edge* e, uint32_t ids[6]) const {
    double key = 0;
    const int cls = ParallelGroups::direction(e, key);
    return cls == -1 ? DirectionWindows::windows_near(key, ids)
                     : DirectionWindows::windows_near_class(cls, ids);
}

ParallelWindow* CrossingSweep::window(uint32_t id) {
    auto it = std::lower_bound(windows_.begin(), windows_.end(), id,
                               [](const ParallelWindow& w, uint32_t i) { return w.id < i; });
    return it != windows_.end() && it->id == id ? &*it : nullptr;
}

// One window for each direction window or class that has members, its grid (when
// it needs one) sized like the main grid over the members' extents across the
// frame.
void CrossingSweep::build_windows() {
    if (groups_.empty()) return;
    struct Extent {
        uint32_t id;
        Box span;
    };
    std::vector<Extent> extents;
    for (const Vertex* v = first_; v; v = v->next) {
        for (const Edge* e : v->edges) {
            Box box;
            uint32_t id;
            if (e->low != v || crossing_reach(e, box) == Reach::Never || member_window(e, id) != 0) continue;
            Extent x{id, Box{}};
            parallel_span(DirectionWindows::frame(id), e, x.span);
            extents.push_back(x);
        }
    }
    std::stable_sort(extents.begin(), extents.end(),
                     [](const Extent& a, const Extent& b) { return a.id < b.id; });
    for (size_t i = 0; i < extents.size();) {
        const double inf = std::numeric_limits<double>::infinity();
        size_t j = i;
        double lo = inf, hi = -inf, along_lo = inf, along_hi = -inf, extent = 0;
        size_t bounded = 0;
        for (; j < extents.size() && extents[j].id == extents[i].id; ++j) {
            const Box& b = extents[j].span;
            along_lo = std::min(along_lo, b.xlo);
            along_hi = std::max(along_hi, b.xhi);
            if (!(b.ylo > -inf && b.yhi < inf)) continue;  // not within the frame
            lo = std::min(lo, b.ylo);
            hi = std::max(hi, b.yhi);
            extent += b.yhi - b.ylo;
            ++bounded;
        }
        const double height = bounded ? extent / static_cast<double>(bounded) : 0;
        windows_.emplace_back(extents[i].id, j - i, lo, hi, height);
        windows_.back().along_lo = along_lo;
        windows_.back().along_hi = along_hi;
        i = j;
    }
}

Vertex* CrossingSweep::run() {
    for (Vertex* v = first_; v; v = v->next) {
        ctx_.tick();
        quiet_low_ = quiet_high_ = nullptr;
        for (Edge* e : v->edges) {
            if (e->low == v)
                join(e);
            else if (e->high == v)
                leave_and_cross(e);
        }
        promote_waiting();
    }
    return crossings_;
}

// Edges join at their low, reached once: only an edge entered twice in its low's
// array is appended again, while it is still in the list, which cuts the list
// after it. The index cannot follow; the list can.
void CrossingSweep::join(Edge* e) {
    if (indexed_ && (e->in_sweep || seq_ == UINT32_MAX)) indexed_ = false;
    list_.push_back(e);
    if (!indexed_) return;
    // crossing_reach is Never for an edge of length zero alone; the box itself
    // is wanted only by an edge that represents its bundle.
    if (e->high->x - e->low->x == 0 && e->high->y - e->low->y == 0) return;
    const uint32_t seq = seq_++;
    const uint32_t fresh = uint32_t(bundles_.size());
    const uint32_t b = bundle_of_ends_.find_or_add(e->low, e->high, fresh);
    Box box;
    if (b == fresh) {
        bundles_.push_back(Bundle{Bundle::Member{e, seq}, {}, 0});
        place(bundles_.back(), e);
        crossing_reach(e, box);
        if (indexed_) represent(e, box, seq, bundles_.back());
        return;
    }
    Bundle& bundle = bundles_[b];
    if (bundle.skip_gone()) {
        bundle.rest.push_back(Bundle::Member{e, seq});
        return;
    }
    // Every member has left: the bundle starts afresh, represented by e.
    bundle.first = Bundle::Member{e, seq};
    bundle.rest.clear();
    bundle.head = 0;
    bundle.waiting = false;
    crossing_reach(e, box);
    represent(e, box, seq, bundle);
}

// An edge with a window of its own has nearly parallel partners (or lies in a
// class near them), and only such an edge has any.
void CrossingSweep::place(Bundle& bundle, const Edge* e) {
    uint32_t id;
    if (member_window(e, id) != 0) return;
    bundle.grouped = true;
    const ParallelWindow* w = window(id);
    if (!w) {
        // Every member was met by the survey; should one not have been, the
        // sweep goes on with the list.
        indexed_ = false;
        return;
    }
    bundle.window = static_cast<int32_t>(w - windows_.data());
}

// Enters the bundle's representative in the grid and in its window.
void CrossingSweep::represent(Edge* e, const Box& box, uint32_t seq, const Bundle& bundle) {
    if (hubs_.empty() || !file_at_hub(e, box, seq)) grid_.insert(e, box, seq);
    if (bundle.window < 0) return;
    ParallelWindow& w = windows_[static_cast<size_t>(bundle.window)];
    Box span;
    parallel_span(w.frame, e, span);
    w.insert(e, span, seq);
}

// The leaving edge is tested against every edge still active, those that joined
// at the same vertex included, whether or not it was in the list itself.
//
// The members of a bundle leave at the same vertex v, their high. When one of
// them has left on the index and crossed nothing, the next one to leave at v
// would meet the same edges, bar those that left in between and those that
// joined at v: edges_cross reads nothing but the coordinates of the ends, which
// the two share, so it fails for each edge met again, and an edge that starts
// at v ends where the leaving one does (te comes out 0 exactly). Neither finds a
// crossing, so the tests are left out; only the bundle's representative moves
// on as it would.
void CrossingSweep::leave_and_cross(Edge* e) {
    list_.unlink(e);
    if (indexed_) {
        const uint32_t b = bundle_of_ends_.find(e->low, e->high);
        Box q;
        if (b != BundleTable::kNone || crossing_reach(e, q) == Reach::Never) {
            promote(e, b);
            if (crosses_nothing_like_last(e)) {
                if (trace_) ++trace_->repeats;
                return;
            }
            const size_t found = hits_found_;
            cross_indexed(e, b);
            if (hits_found_ == found) {
                quiet_low_ = e->low;
                quiet_high_ = e->high;
            }
            return;
        }
        // An edge that leaves before it joined (its low comes later in the list,
        // where the tolerant order is not transitive) may have met no survey: the
        // sweep goes on with the list.
        indexed_ = false;
    }
    for (Edge* f = list_.head(); f; f = f->sweep_next) {
        if (trace_) ++trace_->tests;
        double x, y;
        if (edges_cross(e, f, ctx_.eps, x, y)) add_crossing(x, y);
    }
}

// b is the bundle of e's ends.
void CrossingSweep::cross_indexed(const Edge* e, uint32_t b) {
    Box q;
    if (crossing_reach(e, q) == Reach::Never) return;
    hits_.clear();
    grid_.visit_overlapping(q, [&](const ActiveGrid::Entry& f) { test(e, f); });
    for (CrossingHub& hub : hubs_) cross_hub(e, q, hub);
    uint32_t ids[6];
    const int met = bundles_[b].grouped ? windows_met(e, ids) : 0;
    for (int i = 0; i < met; ++i)
        if (ParallelWindow* w = window(ids[i])) cross_window(e, q, *w);
    std::sort(hits_.begin(), hits_.end(), [](const Hit& a, const Hit& b) { return a.seq < b.seq; });
    for (const Hit& h : hits_) add_crossing(h.x, h.y);
    hits_found_ += hits_.size();
}

// The hub's entries whose box overlaps q, as the grid would report them, less
// those that cannot cross e (see CrossingHub). The windows below are wider than
// the rounding of every direction and sum (a few 2^-50) by far.
void CrossingSweep::cross_hub(const Edge* e, const Box& q, CrossingHub& hub) {
    const Vertex* h = hub.at;
    if (e->high == h || (hub.by_low && e->low == h)) return;
    // q grown by the hub's margin, rounded outwards.
    auto grow = [&](double lo, double hi, double& out_lo, double& out_hi) {
        const double slack = hub.margin * (1 + 0x1p-40) + 0x1p-50 * std::max(std::fabs(lo), std::fabs(hi));
        out_lo = lo - slack;
        out_hi = hi + slack;
    };
    Box g;
    grow(q.xlo, q.xhi, g.xlo, g.xhi);
    grow(q.ylo, q.yhi, g.ylo, g.yhi);
    hub_met_.clear();
    auto gather = [&](const ActiveGrid::Entry& f) { hub_met_.push_back(f); };
    constexpr double kSlack = 0x1p-40;
    // The arc of directions from the hub to the grown box: less than a half turn
    // when the hub lies outside it, found from the corners' offsets from the first.
    bool all = box_contains(g, h->x, h->y);
    if (!all) {
        const double cx[4] = {g.xlo, g.xhi, g.xlo, g.xhi};
        const double cy[4] = {g.ylo, g.ylo, g.yhi, g.yhi};
        const double p0 = pseudo_angle(cx[0] - h->x, cy[0] - h->y);
        double lo = 0, hi = 0;
        for (int k = 1; k < 4; ++k) {
            double d = pseudo_angle(cx[k] - h->x, cy[k] - h->y) - p0;
            if (d > 2) d -= 4;
            if (d < -2) d += 4;
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        if (hi - lo < 1.75) {
            hub.grid.visit_between(p0 + lo - kSlack, p0 + hi + kSlack, gather);
            // The directions within 2^-26 radians of e's, either way.
            const double p = pseudo_angle(e->high->x - e->low->x, e->high->y - e->low->y);
            constexpr double kParallel = 0x1p-24;
            hub.grid.visit_between(p - kParallel, p + kParallel, gather);
            hub.grid.visit_between(p + 2 - kParallel, p + 2 + kParallel, gather);
        } else {
            all = true;
        }
    }
    if (all) hub.grid.visit_between(0, 4, gather);
    // An entry met in two windows is tested once.
    std::sort(hub_met_.begin(), hub_met_.end(),
              [](const ActiveGrid::Entry& a, const ActiveGrid::Entry& b) { return a.seq < b.seq; });
    for (size_t i = 0; i < hub_met_.size(); ++i) {
        if (i > 0 && hub_met_[i].seq == hub_met_[i - 1].seq) continue;
        if (boxes_overlap(q, hub_boxes_[hub_met_[i].seq])) test(e, hub_met_[i]);
    }
}

// The nearly parallel partners whose box the grid did not report: those whose
// extent across the window's frame comes near enough to the leaving edge's for
// their distance along it (a pair further apart fails edges_cross).
void CrossingSweep::cross_window(const Edge* e, const Box& q, ParallelWindow& w) {
    Box span;
    parallel_span(w.frame, e, span);
    // The furthest along any member can lie, doubled for the rounding here.
    const double along = std::max(span.xhi, w.along_hi) - std::min(span.xlo, w.along_lo);
    const double reach = 2 * kAlongMargin * along;
    const double inf = std::numeric_limits<double>::infinity();
    const Box across{-inf, inf, span.ylo - reach, span.yhi + reach};
    w.visit_overlapping(across, [&](const ActiveGrid::Entry& f) {
        if (parallel_gap(span, f.box) > kAlongMargin * parallel_along(span, f.box)) return;
        Box box;
        crossing_reach(f.edge, box);
        if (!boxes_overlap(q, box)) test(e, f);
    });
}

// When the representative of a bundle leaves, the next active member takes its
// place (its entries die with the representative's membership), once the vertex
// v where it left is done. Till then only edges that leave at v are tested, and
// the bundle's members end at v as well: such a pair never crosses (te comes
// out 0 exactly, as the direction of the active edge is the difference of the
// leaving edge's high and its own low). Its other members mostly leave at v
// too, and with them the bundle, which then enters none of them.
void CrossingSweep::promote(const Edge* e, uint32_t b) {
    if (b == BundleTable::kNone) return;
    Bundle& bundle = bundles_[b];
    if (bundle.waiting || bundle.head == bundle.size() || bundle.at(bundle.head).edge != e) return;
    bundle.waiting = true;
    to_promote_.push_back(b);
}

// The first member still active, in joining order, of each bundle whose
// representative left: the member that promoting right away would have entered
// last, with the same box and place in the list.
void CrossingSweep::promote_waiting() {
    for (const uint32_t b : to_promote_) {
        Bundle& bundle = bundles_[b];
        if (!bundle.waiting) continue;  // it started afresh meanwhile
        bundle.waiting = false;
        if (!bundle.skip_gone()) {
            // Every member has left, at this vertex (their common high): no
            // member is met again, and a stretch given many times over would
            // otherwise hold every bundle's members to the end of the sweep.
            std::vector<Bundle::Member>().swap(bundle.rest);
            bundle.head = bundle.size();
            continue;
        }
        const Bundle::Member& next = bundle.at(bundle.head);
        Box box;
        crossing_reach(next.edge, box);
        represent(next.edge, box, next.seq, bundle);
    }
    to_promote_.clear();
}

void CrossingSweep::test(const Edge* e, const ActiveGrid::Entry& f) {
    if (trace_) ++trace_->tests;
    double x, y;
    if (!edges_cross(e, f.edge, ctx_.eps, x, y)) return;
    // The ends of an edge, which no crossing sweep changes, give its bundle: a
    // table of every edge's bundle by its place in the list would be written
    // for millions of pieces and read at the few crossings.
    const Bundle& bundle = bundles_[bundle_of_ends_.find(f.edge->low, f.edge->high)];
    for (size_t i = bundle.head; i < bundle.size(); ++i)
        if (bundle.at(i).edge->in_sweep) hits_.push_back(Hit{bundle.at(i).seq, x, y});
}

void CrossingSweep::add_crossing(double x, double y) {
    Vertex* c = ctx_.vertex_new(x, y);
    *tail_ = c;
    tail_ = &c->next;
}

}  // namespace

// Every pair of edges that are active together is tested once, when the first of
// the two leaves the sweep list: at its high vertex, against every edge still
// active, those that joined at the same vertex included.
Vertex* find_crossings(Context& ctx, Vertex* first, SweepTrace* trace) {
    // No determinant is beyond an infinite or not-a-number eps*eps.
    const double eps2 = ctx.eps * ctx.eps;
    if (!(eps2 < std::numeric_limits<double>::infinity())) {
        if (trace) trace->indexed = true;
        return nullptr;
    }
    CrossingSweep sweep(ctx, first, trace);
    return sweep.run();
}

Vertex* merge_vertex_lists(Vertex* main, Vertex* extra, double eps) {
    Vertex* out = nullptr;
    Vertex** tail = &out;
    while (main || extra) {
        Vertex* taken;
        if (!main || (extra && vertex_compare(extra, main, eps) == -1)) {
            taken = extra;
            extra = extra->next;
        } else {
            taken = main;
            main = main->next;
        }
        *tail = taken;
        tail = &taken->next;
    }
    *tail = nullptr;
    return out;
}

}  // namespace polyweave
