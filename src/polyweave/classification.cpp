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

// Mixes one (polygon, depth) pair into 64 bits. The hash of a depth state is the
// wrapping sum of the mixes of its non-zero pairs, so one depth change updates it
// in constant time, whatever the number of polygons.
uint64_t pair_hash(int32_t polygon, int32_t depth) {
    uint64_t z = (uint64_t(uint32_t(polygon)) << 32 | uint32_t(depth)) + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// The crossing depth of every input polygon at the current point of the walk up
// one strip. The arrays are dense and made once; a reset undoes only the entries
// that changed, so a strip costs what its edges touch, not polygon_count.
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
        hash_ = 0;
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
            if (depths_[p] == 0) {
                entry_signs_[p] = sign;
                set_depth(p, 1);
            } else {
                set_depth(p, sign == entry_signs_[p] ? depths_[p] + 1 : depths_[p] - 1);
            }
        }
    }

    uint64_t hash() const { return hash_; }

    bool equals(const std::vector<DepthEntry>& key) const {
        if (key.size() != nonzero_) return false;
        for (const DepthEntry& d : key)
            if (depths_[d.polygon] != d.depth) return false;
        return true;
    }

    // The non-zero depths by ascending polygon index.
    std::vector<DepthEntry> entries() const {
        std::vector<DepthEntry> out;
        out.reserve(nonzero_);
        for (int32_t p : touched_)
            if (depths_[p] != 0) out.push_back(DepthEntry{p, depths_[p]});
        std::sort(out.begin(), out.end(),
                  [](const DepthEntry& a, const DepthEntry& b) { return a.polygon < b.polygon; });
        return out;
    }

private:
    void set_depth(int32_t p, int32_t depth) {
        if (!touched_flag_[p]) {
            touched_flag_[p] = 1;
            touched_.push_back(p);
        }
        const int32_t old = depths_[p];
        if (old != 0) {
            hash_ -= pair_hash(p, old);
            --nonzero_;
        }
        if (depth != 0) {
            hash_ += pair_hash(p, depth);
            ++nonzero_;
        } else {
            entry_signs_[p] = 0;  // a depth back at zero forgets how it was entered
        }
        depths_[p] = depth;
    }

    std::vector<int32_t> depths_;
    std::vector<int8_t> entry_signs_;
    std::vector<uint8_t> touched_flag_;
    std::vector<int32_t> touched_;
    uint64_t hash_ = 0;
    size_t nonzero_ = 0;
};

// The oracle's first answer for every depth state met so far in this call. Found
// through the state's running hash; a hit still compares the whole state, so two
// states never share an answer.
class RegionMemo {
public:
    const bool* find(const DepthState& state) const {
        auto it = heads_.find(state.hash());
        if (it == heads_.end()) return nullptr;
        for (int32_t i = it->second; i >= 0; i = entries_[i].next)
            if (state.equals(entries_[i].key)) return &entries_[i].truth;
        return nullptr;
    }

    void add(std::vector<DepthEntry> key, uint64_t hash, bool truth) {
        auto it = heads_.emplace(hash, -1).first;
        entries_.push_back(Entry{std::move(key), truth, it->second});
        it->second = int32_t(entries_.size() - 1);
    }

private:
    struct Entry {
        std::vector<DepthEntry> key;
        bool truth;
        int32_t next;  // older entry with the same hash, or -1
    };
    std::unordered_map<uint64_t, int32_t> heads_;
    std::vector<Entry> entries_;
};

class RegionClassifier {
public:
    RegionClassifier(Context& ctx, RegionOracle& oracle)
        : ctx_(ctx), oracle_(oracle), depth_(ctx.polygon_count) {}

    bool run();

private:
    bool classify_strip();
    int evaluate();
    void pass_vertex(Vertex* v);

    Context& ctx_;
    RegionOracle& oracle_;
    DepthState depth_;
    RegionMemo memo_;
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
    int inside = 0;
    for (Edge* e = sweep_.head(); e; e = e->sweep_next) {
        if (!e->sweep_next) {
            e->side = inside > 0 ? -1 : 0;
            break;
        }
        depth_.cross(e);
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

// 1 or 0 for the current depth state; -1 when the oracle failed.
int RegionClassifier::evaluate() {
    if (const bool* known = memo_.find(depth_)) return *known ? 1 : 0;
    std::vector<DepthEntry> key = depth_.entries();
    const int answer = oracle_.inside(key);
    if (answer < 0) return -1;
    memo_.add(std::move(key), depth_.hash(), answer > 0);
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
