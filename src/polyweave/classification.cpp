#include "polyweave/classification.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <unordered_map>

namespace polyweave {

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

// A state's key: its signed depths by ascending polygon, as bytes. Each entry is
// the step from the polygon before (one less than the difference, modulo 2^32)
// and the signed depth folded to an unsigned one (0, -1, 1, -2, ... as 0, 1, 2,
// 3, ...), each a variable-length integer of seven bits a byte. Where hundreds of
// polygons overlap, the steps and depths are small, and an entry takes two bytes
// instead of eight; millions of such states are what the table holds.
class KeyReader {
public:
    KeyReader(const uint8_t* bytes, uint32_t entries) : at_(bytes), left_(entries) {}
    bool done() const { return left_ == 0; }
    // The next entry: its polygon and signed depth.
    void next(int32_t& polygon, int32_t& signed_depth) {
        uint32_t step, folded;
        // Mostly both fit in a byte each.
        if (!((at_[0] | at_[1]) & 0x80)) {
            step = at_[0];
            folded = at_[1];
            at_ += 2;
        } else {
            step = read();
            folded = read();
        }
        polygon_ += step + 1;
        signed_depth = static_cast<int32_t>((folded >> 1) ^ (0u - (folded & 1)));
        polygon = static_cast<int32_t>(polygon_);
        --left_;
    }

private:
    uint32_t read() {
        uint32_t v = 0;
        for (int shift = 0;; shift += 7) {
            const uint8_t b = *at_++;
            v |= uint32_t(b & 0x7f) << shift;
            if (!(b & 0x80)) return v;
        }
    }
    const uint8_t* at_;
    uint32_t left_;
    uint32_t polygon_ = ~uint32_t(0);
};

// At most five bytes each for the step and the depth.
constexpr size_t kMaxEntryBytes = 10;

uint8_t* put_varint(uint8_t* out, uint32_t v) {
    while (v >= 0x80) {
        *out++ = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    *out++ = static_cast<uint8_t>(v);
    return out;
}

// Writes the key of these signed depths (ascending polygons) at out; returns its end.
uint8_t* encode_key(const DepthEntry* first, const DepthEntry* last, uint8_t* out) {
    uint32_t previous = ~uint32_t(0);
    for (const DepthEntry* d = first; d != last; ++d) {
        const uint32_t polygon = static_cast<uint32_t>(d->polygon);
        const uint32_t depth = static_cast<uint32_t>(d->depth);
        out = put_varint(out, polygon - previous - 1);
        out = put_varint(out, (depth << 1) ^ (0u - (depth >> 31)));
        previous = polygon;
    }
    return out;
}

// The crossing depth of every input polygon at the current point of the walk up
// one strip, and the sign it was entered with. The arrays are dense and made
// once. The polygons of non-zero depth are also listed (a polygon whose depth
// goes back to zero leaves the list at once), so a reset and a copy of the state
// cost its own size, however many polygons the walk has passed since the last
// reset.
//
// Two hashes are kept: one of the depths alone (what the oracle is asked about)
// and one of the signed depths (depth times entry sign), which is the whole state
// that decides what crossing the next edge does.
class DepthState {
public:
    explicit DepthState(int32_t polygon_count)
        : depths_(polygon_count, 0), entry_signs_(polygon_count, 0), place_(polygon_count, -1) {}

    void reset() {
        for (int32_t p : nonzero_) {
            depths_[p] = 0;
            entry_signs_[p] = 0;
            place_[p] = -1;
        }
        nonzero_.clear();
        depth_hash_ = signed_hash_ = 0;
    }

    // Crossing e moves each of its polygons one level in or out. Which way is told
    // by comparing e's direction with the direction of the edge that took the
    // polygon's depth off zero; the magnitude of a winding never matters.
    void cross(const Edge* e) {
        for (const Winding& w : e->windings.entries()) {
            const int8_t sign = w.value > 0 ? 1 : -1;
            const int32_t p = w.polygon;
            if (depths_[p] == 0)
                set_depth(p, 1, sign);
            else
                set_depth(p, sign == entry_signs_[p] ? depths_[p] + 1 : depths_[p] - 1, entry_signs_[p]);
        }
    }

    // Sets the depths to a remembered signed state (depth times entry sign).
    void load(KeyReader key) {
        reset();
        int32_t p, d;
        while (!key.done()) {
            key.next(p, d);
            set_depth(p, d > 0 ? d : -d, d > 0 ? 1 : -1);
        }
    }

    uint64_t depth_hash() const { return depth_hash_; }
    uint64_t signed_hash() const { return signed_hash_; }

    size_t size() const { return nonzero_.size(); }

    // Do the depths equal the magnitudes of these signed depths?
    bool same_depths(KeyReader key, size_t n) const {
        if (n != nonzero_.size()) return false;
        int32_t p, d;
        while (!key.done()) {
            key.next(p, d);
            if (depths_[p] != (d > 0 ? d : -d)) return false;
        }
        return true;
    }

    bool same_signed_depths(KeyReader key, size_t n) const {
        if (n != nonzero_.size()) return false;
        int32_t p, d;
        while (!key.done()) {
            key.next(p, d);
            if (depths_[p] * entry_signs_[p] != d) return false;
        }
        return true;
    }

    // The non-zero depths, signed by their entry signs, by ascending polygon index.
    void signed_entries(DepthEntry* out) const {
        DepthEntry* o = out;
        for (int32_t p : nonzero_) *o++ = DepthEntry{p, depths_[p] * entry_signs_[p]};
        std::sort(out, o, [](const DepthEntry& a, const DepthEntry& b) { return a.polygon < b.polygon; });
    }

private:
    void set_depth(int32_t p, int32_t depth, int8_t sign) {
        const int32_t old = depths_[p];
        if (old != 0) {
            depth_hash_ -= pair_hash(p, old);
            signed_hash_ -= pair_hash(p, old * entry_signs_[p]);
        } else {
            place_[p] = int32_t(nonzero_.size());
            nonzero_.push_back(p);
        }
        if (depth != 0) {
            depth_hash_ += pair_hash(p, depth);
            signed_hash_ += pair_hash(p, depth * sign);
        } else {
            sign = 0;  // a depth back at zero forgets how it was entered
            const int32_t last = nonzero_.back();
            nonzero_[size_t(place_[p])] = last;
            place_[last] = place_[p];
            nonzero_.pop_back();
            place_[p] = -1;
        }
        depths_[p] = depth;
        entry_signs_[p] = sign;
    }

    std::vector<int32_t> depths_;
    std::vector<int8_t> entry_signs_;
    std::vector<int32_t> place_;  // in nonzero_, -1 for a depth of zero
    std::vector<int32_t> nonzero_;  // the polygons of non-zero depth, in no order
    uint64_t depth_hash_ = 0;
    uint64_t signed_hash_ = 0;
};

// Heads of hash chains by 64-bit hash: open addressing with linear probing, the
// hash itself (already well mixed) choosing the slot. A chain, once started,
// never becomes empty, so a head of -1 marks a free slot.
class ChainHeads {
public:
    ChainHeads() { slots_.assign(64, Slot{0, -1}); }

    // The head of the chain of `hash`, -1 when there is none yet; the caller
    // sets it to the new chain's first entry before asking again.
    int32_t& head(uint64_t hash) {
        if (2 * (used_ + 1) > slots_.size()) grow();
        size_t i = size_t(hash) & (slots_.size() - 1);
        for (;; i = (i + 1) & (slots_.size() - 1)) {
            Slot& s = slots_[i];
            if (s.head < 0) {
                s.hash = hash;
                ++used_;
                return s.head;
            }
            if (s.hash == hash) return s.head;
        }
    }

private:
    struct Slot {
        uint64_t hash;
        int32_t head;
    };

    void grow() {
        std::vector<Slot> old(2 * slots_.size(), Slot{0, -1});
        old.swap(slots_);
        for (const Slot& s : old) {
            if (s.head < 0) continue;
            size_t i = size_t(s.hash) & (slots_.size() - 1);
            while (slots_[i].head >= 0) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// Every state met in this call, interned: each distinct signed state gets an id,
// and each distinct depth state (a region as the oracle sees it) an entry that
// keeps the oracle's first answer for it. Both are found through the running
// hashes; a hash hit still compares the whole state, so two states never share
// an entry.
//
// A sweep over many overlapping polygons meets millions of small states, so the
// keys are packed into large shared chunks instead of a vector each, and a region
// keeps no key of its own: its depths are the magnitudes of the signed depths of
// the state that first reached it.
class StateTable {
public:
    static constexpr int8_t kUnknown = -1;

    StateTable() {
        regions_.push_back(Region{0, kUnknown, -1});
        states_.push_back(State{nullptr, 0, 0, -1});
        region_heads_.head(0) = 0;
        state_heads_.head(0) = 0;
    }

    static constexpr int32_t kEmpty = 0;  // all depths zero

    int32_t intern(const DepthState& s) {
        int32_t& head = state_heads_.head(s.signed_hash());
        for (int32_t i = head; i >= 0; i = states_[i].next)
            if (s.same_signed_depths(reader(states_[i]), states_[i].size)) return i;
        const int32_t id = int32_t(states_.size());
        entries_.resize(s.size());
        s.signed_entries(entries_.data());
        const uint8_t* key = keep(entries_);
        states_.push_back(State{key, uint32_t(s.size()), 0, head});
        head = id;
        states_[size_t(id)].region = intern_region(s, id);
        return id;
    }

    int32_t region_of(int32_t state) const { return states_[state].region; }
    KeyReader signed_depths(int32_t state) const { return reader(states_[state]); }
    int8_t truth(int32_t region) const { return regions_[region].truth; }
    void set_truth(int32_t region, bool t) { regions_[region].truth = t ? 1 : 0; }

    // The depths of the region, by ascending polygon index, into `out`.
    void depths(int32_t region, std::vector<DepthEntry>& out) const {
        KeyReader key = reader(states_[regions_[region].state]);
        out.clear();
        int32_t p, d;
        while (!key.done()) {
            key.next(p, d);
            out.push_back(DepthEntry{p, d > 0 ? d : -d});
        }
    }

private:
    struct Region {
        int32_t state;  // the first state with these depths
        int8_t truth;
        int32_t next;  // older region with the same hash, or -1
    };
    struct State {
        const uint8_t* key;  // signed depths by ascending polygon (see KeyReader)
        uint32_t size;  // entries in the key
        int32_t region;
        int32_t next;
    };
    static KeyReader reader(const State& s) { return KeyReader(s.key, s.size); }

    int32_t intern_region(const DepthState& s, int32_t state) {
        int32_t& head = region_heads_.head(s.depth_hash());
        for (int32_t i = head; i >= 0; i = regions_[i].next) {
            const State& first = states_[regions_[i].state];
            if (s.same_depths(reader(first), first.size)) return i;
        }
        regions_.push_back(Region{state, kUnknown, head});
        head = int32_t(regions_.size() - 1);
        return head;
    }

    // The key of these signed depths, where it stays for the table's life: written
    // at the end of the last chunk when the longest key of that many entries fits
    // there, and the chunk then takes only the bytes written.
    const uint8_t* keep(const std::vector<DepthEntry>& entries) {
        const size_t most = entries.size() * kMaxEntryBytes;
        if (most > chunk_left_) {
            const size_t size = std::max(most, kChunk);
            chunks_.push_back(std::make_unique<uint8_t[]>(size));
            chunk_next_ = chunks_.back().get();
            chunk_left_ = size;
        }
        uint8_t* out = chunk_next_;
        const size_t n = size_t(encode_key(entries.data(), entries.data() + entries.size(), out) - out);
        chunk_next_ += n;
        chunk_left_ -= n;
        return out;
    }

    static constexpr size_t kChunk = size_t(1) << 19;

    std::vector<Region> regions_;
    std::vector<State> states_;
    ChainHeads region_heads_;
    ChainHeads state_heads_;
    std::vector<std::unique_ptr<uint8_t[]>> chunks_;
    uint8_t* chunk_next_ = nullptr;
    size_t chunk_left_ = 0;
    std::vector<DepthEntry> entries_;  // scratch of intern
};

// Remembers which state crossing an edge led to from a given state. The state
// below an edge mostly stays the same from one strip to the next, so most
// crossings are found here in constant time, without comparing whole states.
// Slots each overwritten by the latest transition that maps to them: a forgotten
// transition is only looked up again. The table starts small and, while there are
// many more transitions than slots, is made larger (and empty) up to a million.
//
// Where the sweep meets each transition only once (the member's own record of
// its last crossing already covers a state that stays), nearly every look-up
// misses, and a large table costs a cache miss per crossing for nothing. So the
// hits are counted over rounds of look-ups, and after a round that hardly hit
// the table rests for a while: it answers "not known" without being read and
// stores nothing. A transition, once stored, stays true, so resting only costs
// recomputations.
class TransitionCache {
public:
    TransitionCache() { resize(1024); }

    int32_t find(int32_t from, const Edge* e) {
        if (resting_ > 0) {
            --resting_;
            return -1;
        }
        const Slot& slot = slots_[index(from, e)];
        const bool hit = slot.edge == e && slot.from == from;
        hits_ += hit;
        if (++lookups_ == kRound) end_round();
        return hit ? slot.to : -1;
    }

    void store(int32_t from, const Edge* e, int32_t to) {
        if (resting_ > 0) return;
        if (++stores_ > 2 * slots_.size() && slots_.size() < kMaxSlots) resize(2 * slots_.size());
        slots_[index(from, e)] = Slot{e, from, to};
    }

private:
    struct Slot {
        const Edge* edge = nullptr;
        int32_t from = -1;
        int32_t to = -1;
    };

    static constexpr uint32_t kRound = 1024;
    static constexpr uint32_t kRest = 16 * kRound;

    // A round with fewer than one hit in 64 look-ups is followed by a rest.
    void end_round() {
        if (64 * hits_ < lookups_) resting_ = kRest;
        hits_ = lookups_ = 0;
    }

    size_t index(int32_t from, const Edge* e) const {
        return size_t(mix(uint64_t(reinterpret_cast<uintptr_t>(e)) ^
                          (uint64_t(uint32_t(from)) << 40 | uint64_t(uint32_t(from)) >> 24))) &
               mask_;
    }

    void resize(size_t n) {
        slots_.assign(n, Slot{});
        mask_ = n - 1;
        stores_ = 0;
    }

    static constexpr size_t kMaxSlots = size_t(1) << 20;

    std::vector<Slot> slots_;
    size_t mask_ = 0;
    size_t stores_ = 0;
    uint32_t lookups_ = 0;
    uint32_t hits_ = 0;
    uint32_t resting_ = 0;
};

// The box of an edge, kept with it in the sweep so that the insertion walk can
// pass members that lie clearly below the new edge without computing heights.
//
// Where the x-ranges of two edges overlap, the middle of the shared range lies in
// both, and there each computed height lies within its edge's y-range up to a few
// rounding errors of the size of its end heights (the slope factor stays within
// [0, 1], and a vertical edge stands at the middle of its ends). So an edge whose
// lowest end, less a generous bound on those errors, is above the other's highest
// end plus its bound compares above it, whatever the exact heights. The bound
// holds only while no product or quotient in a height underflows or overflows,
// which coordinates between 1e-100 and 1e100 in size (or 0) guarantee; other edges
// are always compared in full.
struct Extent {
    double low_x;
    double high_x;
    double bottom;  // lowest end less the rounding allowance
    double top;  // highest end plus the rounding allowance
    bool tame;  // every coordinate 0 or between 1e-100 and 1e100 in size, low_x <= high_x

    explicit Extent(const Edge* e) : low_x(e->low->x), high_x(e->high->x) {
        const double slack = 1e-14 * (std::fabs(e->low->y) + std::fabs(e->high->y));
        bottom = std::min(e->low->y, e->high->y) - slack;
        top = std::max(e->low->y, e->high->y) + slack;
        tame = tame_value(e->low->x) && tame_value(e->low->y) && tame_value(e->high->x) &&
               tame_value(e->high->y) && low_x <= high_x;
    }

    static bool tame_value(double c) {
        const double a = std::fabs(c);
        return c == 0.0 || (a >= 1e-100 && a <= 1e100);
    }
};

// True only when sweep_compare(e, s) is certainly +1.
bool clearly_above(const Extent& e, const Extent& s) {
    return e.tame && s.tame && e.low_x <= s.high_x && s.low_x <= e.high_x && e.bottom > s.top;
}

// The sweep list of the classification, bottom to top, and for each member what
// the walk up the strip met just below it: the state and the classification of the
// region there. Between two positions the list changes only at the vertex just
// passed, so below the lowest change the next walk would repeat the last one, and
// once its state below a member matches the recorded one with no change further
// up, so would the rest. The list keeps what is needed to walk only in between:
// the lowest position changed, and a mark on every member that has to be walked
// (a new member, the member above a removed one, and a new top member).
//
// The members are kept in short blocks, each with the combined extent of its
// edges, so that a change moves only the members of one block and the insertion
// walk passes whole blocks that lie clearly below the new edge. Every edge in the
// list names its block, so an edge that leaves is found without a search.
class ActiveEdges {
public:
    struct Member {
        Edge* edge;
        int32_t state_below;
        int32_t state_above;  // reached from state_below by crossing the edge; -1 not yet
        int8_t inside_below;
        bool marked;
    };

    // A member by the place of its block in the list and its place in the block.
    struct Position {
        size_t block;
        size_t offset;
    };

    ActiveEdges() = default;
    ActiveEdges(const ActiveEdges&) = delete;
    ActiveEdges& operator=(const ActiveEdges&) = delete;
    // Edges still in the sweep (an attempt abandoned midway) forget their block.
    ~ActiveEdges() {
        for (uint32_t id : order_)
            for (Edge* e : pool_[id].edges) e->sweep_block = Edge::kNoSweepBlock;
    }

    size_t size() const { return size_; }
    bool changed() const { return lowest_change_ != kUnchanged; }
    size_t lowest_change() const { return lowest_change_; }
    bool marks_left() const { return marks_ != 0; }

    Member& at(Position p) { return block(p.block).members[p.offset]; }
    bool is_last(Position p) const {
        return p.block + 1 == order_.size() && p.offset + 1 == block(p.block).members.size();
    }
    void advance(Position& p) const {
        if (++p.offset == block(p.block).members.size()) {
            ++p.block;
            p.offset = 0;
        }
    }
    // The position of member `index` (< size()).
    Position locate(size_t index) const {
        size_t b = 0;
        while (index >= block(b).members.size()) index -= block(b++).members.size();
        return Position{b, index};
    }

    // The insertion rule: directly before the first member that e is not above. An
    // edge already in the list is moved; returns true for such an edge.
    bool insert(Edge* e, double eps) {
        const bool again = remove(e);
        const Extent extent(e);
        size_t index = 0;
        Position p{0, 0};
        for (; p.block < order_.size(); ++p.block) {
            Block& b = block(p.block);
            const size_t n = b.members.size();
            if (!b.passed_by(extent)) {
                p.offset = first_not_below(e, extent, b, eps);
                if (p.offset < n) break;
            }
            index += n;
        }
        if (p.block == order_.size()) {
            if (order_.empty()) order_.push_back(new_block());
            p = Position{order_.size() - 1, block(order_.size() - 1).members.size()};
        } else {
            index += p.offset;
        }
        Block& b = block(p.block);
        b.members.insert(b.members.begin() + std::ptrdiff_t(p.offset),
                         Member{e, StateTable::kEmpty, -1, 0, true});
        b.extents.insert(b.extents.begin() + std::ptrdiff_t(p.offset), extent);
        b.edges.insert(b.edges.begin() + std::ptrdiff_t(p.offset), e);
        b.include(extent);
        e->sweep_block = order_[p.block];
        if (b.members.size() >= 2 * kBlockSize) split(p.block);
        ++size_;
        ++marks_;
        note_change(index);
        return again;
    }

    // Nothing when e is not in the list; returns whether it was.
    bool remove(Edge* e) {
        const uint32_t id = e->sweep_block;
        if (id == Edge::kNoSweepBlock) return false;
        size_t index = 0;
        size_t b = 0;
        for (; order_[b] != id; ++b) index += block(b).members.size();
        Block& holder = pool_[id];
        const auto found = std::find(holder.edges.begin(), holder.edges.end(), e);
        const size_t k = size_t(found - holder.edges.begin());
        if (holder.members[k].marked) --marks_;
        const Extent gone = holder.extents[k];
        holder.members.erase(holder.members.begin() + std::ptrdiff_t(k));
        holder.extents.erase(holder.extents.begin() + std::ptrdiff_t(k));
        holder.edges.erase(found);
        e->sweep_block = Edge::kNoSweepBlock;
        --size_;
        note_change(index + k);
        const Position after = close_gap(b, k, gone);
        if (index + k < size_)
            mark(after);
        else if (size_ > 0)
            mark(locate(size_ - 1));  // the new top member closes the strip instead
        return true;
    }

    // The walk has recorded this member.
    void walked(Member& m) {
        if (m.marked) {
            m.marked = false;
            --marks_;
        }
    }

    void walk_done() { lowest_change_ = kUnchanged; }

private:
    static constexpr size_t kUnchanged = ~size_t(0);
    static constexpr size_t kBlockSize = 16;

    struct Block {
        std::vector<Member> members;
        std::vector<Extent> extents;  // of the members, in the same order
        std::vector<Edge*> edges;  // the members' edges again, packed for finding one
        // Combined over the members: all tame, the largest low_x, the smallest
        // high_x and the largest top.
        bool tame = true;
        double max_low_x = -std::numeric_limits<double>::infinity();
        double min_high_x = std::numeric_limits<double>::infinity();
        double max_top = -std::numeric_limits<double>::infinity();

        void include(const Extent& x) {
            tame = tame && x.tame;
            max_low_x = std::max(max_low_x, x.low_x);
            min_high_x = std::min(min_high_x, x.high_x);
            max_top = std::max(max_top, x.top);
        }

        void summarise() {
            tame = true;
            max_low_x = -std::numeric_limits<double>::infinity();
            min_high_x = std::numeric_limits<double>::infinity();
            max_top = -std::numeric_limits<double>::infinity();
            for (const Extent& x : extents) include(x);
        }

        // Is the new edge clearly above every member?
        bool passed_by(const Extent& e) const {
            return tame && e.tame && e.low_x <= min_high_x && max_low_x <= e.high_x && e.bottom > max_top;
        }

        void clear() {
            members.clear();
            extents.clear();
            edges.clear();
            summarise();
        }
    };

    // The blocks live in a pool under ids that stay theirs while they are in the
    // list (an edge names its block by id); order_ lists them bottom to top.
    Block& block(size_t position) { return pool_[order_[position]]; }
    const Block& block(size_t position) const { return pool_[order_[position]]; }

    uint32_t new_block() {
        if (!free_ids_.empty()) {
            const uint32_t id = free_ids_.back();
            free_ids_.pop_back();
            return id;
        }
        pool_.emplace_back();
        return uint32_t(pool_.size() - 1);
    }

    void release_block(uint32_t id) {
        pool_[id].clear();
        free_ids_.push_back(id);
    }

    // The first member of the block that e is not above, or the block's size. The
    // members clearly below e are passed by their extents alone.
    static size_t first_not_below(const Edge* e, const Extent& extent, const Block& b, double eps) {
        const Extent* extents = b.extents.data();
        const Edge* const* edges = b.edges.data();
        const size_t n = b.edges.size();
        size_t k = 0;
        for (; k < n; ++k)
            if (!clearly_above(extent, extents[k]) && sweep_compare(e, edges[k], eps) != 1) break;
        return k;
    }

    // The upper half of the block at position b becomes a block of its own.
    void split(size_t b) {
        const uint32_t id = new_block();
        Block& lower = block(b);
        Block& upper = pool_[id];
        const auto half = std::ptrdiff_t(kBlockSize);
        upper.members.assign(lower.members.begin() + half, lower.members.end());
        upper.extents.assign(lower.extents.begin() + half, lower.extents.end());
        upper.edges.assign(lower.edges.begin() + half, lower.edges.end());
        lower.members.erase(lower.members.begin() + half, lower.members.end());
        lower.extents.erase(lower.extents.begin() + half, lower.extents.end());
        lower.edges.erase(lower.edges.begin() + half, lower.edges.end());
        for (Edge* e : upper.edges) e->sweep_block = id;
        lower.summarise();
        upper.summarise();
        order_.insert(order_.begin() + std::ptrdiff_t(b + 1), id);
    }

    // After the removal of member k, of extent `gone`, from the block at position
    // b: an empty block goes, and a block that fits into its successor together
    // with it takes it in. Returns the position of the member that followed the
    // removed one (past the last block when there is none).
    //
    // The block's combined extent is only read through comparisons, so it need only
    // keep its value: a removed member that was tame and lies strictly inside each
    // bound leaves every bound to the others, and the bounds stand as they are.
    Position close_gap(size_t b, size_t k, const Extent& gone) {
        Block& holder = block(b);
        if (holder.members.empty()) {
            release_block(order_[b]);
            order_.erase(order_.begin() + std::ptrdiff_t(b));
            return Position{b, 0};
        }
        if (b + 1 < order_.size() && holder.members.size() + block(b + 1).members.size() <= kBlockSize) {
            Block& next = block(b + 1);
            holder.members.insert(holder.members.end(), next.members.begin(), next.members.end());
            holder.extents.insert(holder.extents.end(), next.extents.begin(), next.extents.end());
            holder.edges.insert(holder.edges.end(), next.edges.begin(), next.edges.end());
            for (Edge* e : next.edges) e->sweep_block = order_[b];
            release_block(order_[b + 1]);
            order_.erase(order_.begin() + std::ptrdiff_t(b + 1));
            holder.summarise();
            return Position{b, k};
        }
        if (!(gone.tame && gone.low_x < holder.max_low_x && gone.high_x > holder.min_high_x &&
              gone.top < holder.max_top))
            holder.summarise();
        return k < holder.members.size() ? Position{b, k} : Position{b + 1, 0};
    }

    void note_change(size_t i) { lowest_change_ = std::min(lowest_change_, i); }

    void mark(Position p) {
        Member& m = at(p);
        if (m.marked) return;
        m.marked = true;
        ++marks_;
    }

    std::vector<Block> pool_;
    std::vector<uint32_t> free_ids_;
    std::vector<uint32_t> order_;
    size_t size_ = 0;
    size_t lowest_change_ = kUnchanged;
    size_t marks_ = 0;
};

class RegionClassifier {
public:
    RegionClassifier(Context& ctx, RegionOracle& oracle)
        : ctx_(ctx), oracle_(oracle), depth_(ctx.polygon_count) {}

    bool run();

private:
    bool classify_strip();
    int32_t cross(int32_t state, const Edge* e);
    int evaluate(int32_t state);
    void pass_vertex(Vertex* v);

    Context& ctx_;
    RegionOracle& oracle_;
    DepthState depth_;
    int32_t depth_state_ = StateTable::kEmpty;  // the state depth_ holds
    StateTable states_;
    TransitionCache transitions_;
    ActiveEdges active_;
    std::vector<DepthEntry> question_;  // the depths the oracle is asked about
};

// The first vertex only seeds the sweep; every later vertex first has the strip
// just before it classified (the sweep list then spans exactly that strip), and
// then moves its edges into or out of the sweep.
bool RegionClassifier::run() {
    Vertex* first = ctx_.vertices;
    if (!first) return true;
    for (Edge* e : first->edges) active_.insert(e, ctx_.eps);
    for (Vertex* v = first->next; v; v = v->next) {
        ctx_.tick();
        if (!classify_strip()) return false;
        pass_vertex(v);
        // An open branch abandons the attempt: its sides are never read, and the
        // oracle is asked nothing more in it (see run_pipeline).
        if (ctx_.unresolved()) return true;
    }
    return true;
}

// Walks up the strip from the outside below the lowest edge. Every edge but the
// topmost is marked with the change of classification it makes; the region above
// the topmost edge is outside, so that edge closes whatever is open below it.
//
// The walk starts one member below the lowest change (that member may have become
// or stopped being the top one) with the state recorded there, and stops at the
// first member above every marked one whose recorded state and classification
// below are the ones reached: from there on the walk would meet the same edges in
// the same states, write the same sides and ask nothing, since every state it
// would reach was answered when it was recorded.
bool RegionClassifier::classify_strip() {
    if (!active_.changed()) return true;
    if (active_.size() == 0) {
        active_.walk_done();
        return true;
    }
    const size_t start = active_.lowest_change() > 0 ? active_.lowest_change() - 1 : 0;
    ActiveEdges::Position p = active_.locate(std::min(start, active_.size() - 1));
    int32_t state = StateTable::kEmpty;
    int inside = 0;
    if (start > 0) {
        state = active_.at(p).state_below;
        inside = active_.at(p).inside_below;
    }
    for (bool first = true;; first = false, active_.advance(p)) {
        ActiveEdges::Member& m = active_.at(p);
        if (!first && !m.marked && !active_.marks_left() && m.state_below == state &&
            m.inside_below == inside)
            break;
        if (m.state_below != state) {
            m.state_below = state;
            m.state_above = -1;
        }
        m.inside_below = int8_t(inside);
        active_.walked(m);
        Edge* e = m.edge;
        if (active_.is_last(p)) {
            e->side = inside > 0 ? -1 : 0;
            break;
        }
        if (m.state_above < 0) m.state_above = cross(state, e);
        state = m.state_above;
        const int t = evaluate(state);
        if (t < 0) return false;
        if (t == inside) {
            e->side = 0;
        } else {
            inside = t;
            e->side = t > 0 ? 1 : -1;
        }
    }
    active_.walk_done();
    return true;
}

// The state reached from `state` by crossing e. The depths themselves are only
// brought to `state` when the transition is not remembered.
int32_t RegionClassifier::cross(int32_t state, const Edge* e) {
    int32_t next = transitions_.find(state, e);
    if (next >= 0) return next;
    if (depth_state_ != state) depth_.load(states_.signed_depths(state));
    depth_.cross(e);
    next = states_.intern(depth_);
    transitions_.store(state, e, next);
    depth_state_ = next;
    return next;
}

// 1 or 0 for the region of the state; -1 when the oracle failed. The oracle is
// asked only about a depth state not seen before in this call.
int RegionClassifier::evaluate(int32_t state) {
    const int32_t region = states_.region_of(state);
    const int8_t known = states_.truth(region);
    if (known != StateTable::kUnknown) return known;
    states_.depths(region, question_);
    const int answer = oracle_.inside(question_);
    if (answer < 0) return -1;
    states_.set_truth(region, answer > 0);
    return answer > 0 ? 1 : 0;
}

// Edges starting at v join the sweep; edges ending at v leave it, and those that
// separate nothing are deleted from the graph. Deleting closes the gap in v's
// array, so the entry now at the same index is taken next.
//
// Where the tolerant order is not transitive, an edge's high can come before its
// low: the edge then joins at its high (as an edge of the first vertex) and again
// at its low, or leaves at its high before it ever joined. Either way the strips
// it spans were classified without it: open branches.
void RegionClassifier::pass_vertex(Vertex* v) {
    size_t i = 0;
    while (i < v->edges.size()) {
        Edge* e = v->edges[i];
        if (e->low == v) {
            if (active_.insert(e, ctx_.eps)) ctx_.open_branch(OpenBranch::MetTwice);
            ++i;
            continue;
        }
        if (!active_.remove(e)) ctx_.open_branch(OpenBranch::NoSide);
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
