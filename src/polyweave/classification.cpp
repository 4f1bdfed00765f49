#include "polyweave/classification.hpp"

#include <algorithm>
#include <unordered_map>

namespace polyweave {

double edge_height(const Edge* e, double xm, double eps) {
    const double dx = e->high->x - e->low->x;
    if (dx == 0.0 || (eps > dx && dx > -eps)) return e->low->y * 0.5 + e->high->y * 0.5;
    return ((e->high->y - e->low->y) * (xm - e->low->x)) / dx + e->low->y;
}

int sweep_compare(const Edge* e, const Edge* s, double eps) {
    const double xm = std::max(e->low->x, s->low->x) * 0.5 + std::min(e->high->x, s->high->x) * 0.5;
    const double he = edge_height(e, xm, eps);
    const double hs = edge_height(s, xm, eps);
    if (he < hs) return -1;
    if (he > hs) return 1;
    return 0;
}

void sweep_insert(SweepList& sweep, Edge* e, double eps) {
    // An edge already active (possible only where the tolerant order is not
    // transitive) is moved, never linked in twice.
    sweep.unlink(e);
    Edge* s = sweep.head();
    while (s && sweep_compare(e, s, eps) == 1) s = s->sweep_next;
    sweep.insert_before(s, e);
}

void sort_sweep_list(SweepList& sweep, const EdgeArray& chain, double eps) {
    for (Edge* e : chain) sweep_insert(sweep, e, eps);
}

namespace {

uint64_t mix(uint64_t z) {
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// The hash of a set of (polygon, value) pairs is the wrapping sum of the mixes of
// its pairs, so changing one value updates it in constant time, whatever the
// number of polygons.
uint64_t pair_hash(int32_t polygon, int32_t value) {
    return mix(uint64_t(uint32_t(polygon)) << 32 | uint32_t(value));
}

// The crossing depth of every input polygon at the current point of the walk up
// one strip, and the sign it was entered with. The arrays are dense and made
// once; a reset undoes only the entries that changed, so a strip costs what its
// edges touch, not polygon_count.
//
// Two hashes are kept: one of the depths alone (what the oracle is asked about)
// and one of the signed depths (depth times entry sign), which is the whole state
// that decides what crossing the next edge does.
class DepthState {
public:
    explicit DepthState(int32_t polygon_count)
        : depths_(polygon_count, 0), entry_signs_(polygon_count, 0), touched_flag_(polygon_count, 0) {}

    void reset() {
        for (int32_t p : touched_) {
            depths_[p] = 0;
            entry_signs_[p] = 0;
            touched_flag_[p] = 0;
        }
        touched_.clear();
        depth_hash_ = signed_hash_ = 0;
        nonzero_ = 0;
    }

    // Crossing e moves each of its polygons one level in or out. Which way is told
    // by comparing e's direction with the direction of the edge that took the
    // polygon's depth off zero; the magnitude of a winding never matters.
    void cross(const Edge* e) {
        for (const Winding& w : e->windings.entries()) {
            if (w.value == 0) continue;
            const int8_t sign = w.value > 0 ? 1 : -1;
            const int32_t p = w.polygon;
            if (depths_[p] == 0)
                set_depth(p, 1, sign);
            else
                set_depth(p, sign == entry_signs_[p] ? depths_[p] + 1 : depths_[p] - 1, entry_signs_[p]);
        }
    }

    uint64_t depth_hash() const { return depth_hash_; }
    uint64_t signed_hash() const { return signed_hash_; }

    bool same_depths(const std::vector<DepthEntry>& key) const {
        if (key.size() != nonzero_) return false;
        for (const DepthEntry& d : key)
            if (depths_[d.polygon] != d.depth) return false;
        return true;
    }

    bool same_signed_depths(const std::vector<DepthEntry>& key) const {
        if (key.size() != nonzero_) return false;
        for (const DepthEntry& d : key)
            if (depths_[d.polygon] * entry_signs_[d.polygon] != d.depth) return false;
        return true;
    }

    // The non-zero depths by ascending polygon index, signed by their entry signs
    // or not.
    std::vector<DepthEntry> entries(bool signed_depths) const {
        std::vector<DepthEntry> out;
        out.reserve(nonzero_);
        for (int32_t p : touched_)
            if (depths_[p] != 0)
                out.push_back(DepthEntry{p, signed_depths ? depths_[p] * entry_signs_[p] : depths_[p]});
        std::sort(out.begin(), out.end(),
                  [](const DepthEntry& a, const DepthEntry& b) { return a.polygon < b.polygon; });
        return out;
    }

private:
    void set_depth(int32_t p, int32_t depth, int8_t sign) {
        if (!touched_flag_[p]) {
            touched_flag_[p] = 1;
            touched_.push_back(p);
        }
        const int32_t old = depths_[p];
        if (old != 0) {
            depth_hash_ -= pair_hash(p, old);
            signed_hash_ -= pair_hash(p, old * entry_signs_[p]);
            --nonzero_;
        }
        if (depth != 0) {
            depth_hash_ += pair_hash(p, depth);
            signed_hash_ += pair_hash(p, depth * sign);
            ++nonzero_;
        } else {
            sign = 0;  // a depth back at zero forgets how it was entered
        }
        depths_[p] = depth;
        entry_signs_[p] = sign;
    }

    std::vector<int32_t> depths_;
    std::vector<int8_t> entry_signs_;
    std::vector<uint8_t> touched_flag_;
    std::vector<int32_t> touched_;
    uint64_t depth_hash_ = 0;
    uint64_t signed_hash_ = 0;
    size_t nonzero_ = 0;
};

// Every state met in this call, interned: each distinct signed state gets an id,
// and each distinct depth state (a region as the oracle sees it) an entry that
// keeps the oracle's first answer for it. Both are found through the running
// hashes; a hash hit still compares the whole state, so two states never share
// an entry.
class StateTable {
public:
    static constexpr int8_t kUnknown = -1;

    StateTable() {
        regions_.push_back(Region{{}, kUnknown, -1});
        states_.push_back(State{{}, 0, -1});
        region_heads_.emplace(0, 0);
        state_heads_.emplace(0, 0);
    }

    static constexpr int32_t kEmpty = 0;  // all depths zero

    int32_t intern(const DepthState& s) {
        auto it = state_heads_.emplace(s.signed_hash(), -1).first;
        for (int32_t i = it->second; i >= 0; i = states_[i].next)
            if (s.same_signed_depths(states_[i].key)) return i;
        states_.push_back(State{s.entries(true), intern_region(s), it->second});
        it->second = int32_t(states_.size() - 1);
        return it->second;
    }

    int32_t region_of(int32_t state) const { return states_[state].region; }
    int8_t truth(int32_t region) const { return regions_[region].truth; }
    void set_truth(int32_t region, bool t) { regions_[region].truth = t ? 1 : 0; }
    const std::vector<DepthEntry>& depths(int32_t region) const { return regions_[region].key; }

private:
    struct Region {
        std::vector<DepthEntry> key;
        int8_t truth;
        int32_t next;  // older region with the same hash, or -1
    };
    struct State {
        std::vector<DepthEntry> key;  // signed depths
        int32_t region;
        int32_t next;
    };

    int32_t intern_region(const DepthState& s) {
        auto it = region_heads_.emplace(s.depth_hash(), -1).first;
        for (int32_t i = it->second; i >= 0; i = regions_[i].next)
            if (s.same_depths(regions_[i].key)) return i;
        regions_.push_back(Region{s.entries(false), kUnknown, it->second});
        it->second = int32_t(regions_.size() - 1);
        return it->second;
    }

    std::vector<Region> regions_;
    std::vector<State> states_;
    std::unordered_map<uint64_t, int32_t> region_heads_;
    std::unordered_map<uint64_t, int32_t> state_heads_;
};

// Remembers which state crossing an edge led to from a given state. The state
// below an edge mostly stays the same from one strip to the next, so most
// crossings are found here in constant time, without comparing whole states.
// A fixed number of slots, each overwritten by the latest transition that maps
// to it: a forgotten transition is only looked up again.
class TransitionCache {
public:
    explicit TransitionCache(size_t edges) {
        size_t n = 64;
        while (n < 2 * edges && n < (size_t(1) << 20)) n *= 2;
        slots_.resize(n);
        mask_ = n - 1;
    }

    int32_t find(int32_t from, const Edge* e) const {
        const Slot& slot = slots_[index(from, e)];
        return slot.edge == e && slot.from == from ? slot.to : -1;
    }

    void store(int32_t from, const Edge* e, int32_t to) { slots_[index(from, e)] = Slot{e, from, to}; }

private:
    struct Slot {
        const Edge* edge = nullptr;
        int32_t from = -1;
        int32_t to = -1;
    };

    size_t index(int32_t from, const Edge* e) const {
        return size_t(mix(uint64_t(reinterpret_cast<uintptr_t>(e)) ^ (uint64_t(uint32_t(from)) << 40 |
                                                                      uint64_t(uint32_t(from)) >> 24))) &
               mask_;
    }

    std::vector<Slot> slots_;
    size_t mask_ = 0;
};

size_t count_edges(const EdgeList& list) {
    size_t n = 0;
    for (const Edge* e = list.head(); e; e = e->next) ++n;
    return n;
}

class RegionClassifier {
public:
    RegionClassifier(Context& ctx, RegionOracle& oracle)
        : ctx_(ctx), oracle_(oracle), depth_(ctx.polygon_count), transitions_(count_edges(ctx.edge_list)) {}

    bool run();

private:
    bool classify_strip();
    void cross(const Edge* e);
    int evaluate();
    void pass_vertex(Vertex* v);

    Context& ctx_;
    RegionOracle& oracle_;
    DepthState depth_;
    StateTable states_;
    TransitionCache transitions_;
    int32_t state_ = StateTable::kEmpty;
    SweepList sweep_;
};

// The first vertex only seeds the sweep; every later vertex first has the strip
// just before it classified (the sweep list then spans exactly that strip), and
// then moves its edges into or out of the sweep.
bool RegionClassifier::run() {
    Vertex* first = ctx_.vertices;
    if (!first) return true;
    sort_sweep_list(sweep_, first->edges, ctx_.eps);
    for (Vertex* v = first->next; v; v = v->next) {
        if (!classify_strip()) return false;
        pass_vertex(v);
    }
    return true;
}

// Walks up the strip from the outside below the lowest edge. Every edge but the
// topmost is marked with the change of classification it makes; the region above
// the topmost edge is outside, so that edge closes whatever is open below it.
bool RegionClassifier::classify_strip() {
    depth_.reset();
    state_ = StateTable::kEmpty;
    int inside = 0;
    for (Edge* e = sweep_.head(); e; e = e->sweep_next) {
        if (!e->sweep_next) {
            e->side = inside > 0 ? -1 : 0;
            break;
        }
        cross(e);
        const int t = evaluate();
        if (t < 0) return false;
        if (t == inside) {
            e->side = 0;
        } else {
            inside = t;
            e->side = t > 0 ? 1 : -1;
        }
    }
    return true;
}

void RegionClassifier::cross(const Edge* e) {
    depth_.cross(e);
    int32_t next = transitions_.find(state_, e);
    if (next < 0) {
        next = states_.intern(depth_);
        transitions_.store(state_, e, next);
    }
    state_ = next;
}

// 1 or 0 for the region of the current state; -1 when the oracle failed. The
// oracle is asked only about a depth state not seen before in this call.
int RegionClassifier::evaluate() {
    const int32_t region = states_.region_of(state_);
    const int8_t known = states_.truth(region);
    if (known != StateTable::kUnknown) return known;
    const int answer = oracle_.inside(states_.depths(region));
    if (answer < 0) return -1;
    states_.set_truth(region, answer > 0);
    return answer > 0 ? 1 : 0;
}

// Edges starting at v join the sweep; edges ending at v leave it, and those that
// separate nothing are deleted from the graph. Deleting closes the gap in v's
// array, so the entry now at the same index is taken next.
void RegionClassifier::pass_vertex(Vertex* v) {
    size_t i = 0;
    while (i < v->edges.size()) {
        Edge* e = v->edges[i];
        if (e->low == v) {
            sweep_insert(sweep_, e, ctx_.eps);
            ++i;
            continue;
        }
        sweep_.unlink(e);
        if (e->side != 0) {
            ++i;
            continue;
        }
        ctx_.edge_delete(e);
        if (i < v->edges.size() && v->edges[i] == e) ++i;  // a duplicate entry stays
    }
}

}  // namespace

bool classify_regions(Context& ctx, RegionOracle& oracle) {
    RegionClassifier classifier(ctx, oracle);
    return classifier.run();
}

}  // namespace polyweave
