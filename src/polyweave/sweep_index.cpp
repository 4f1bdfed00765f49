#include "polyweave/sweep_index.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace polyweave {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Grows [min, max] of two coordinates by at least `margin`, also covering the
// rounding of the two sums themselves (at most half an ulp of the result each).
void grow(double a, double b, double margin, double& lo, double& hi) {
    const double low = std::min(a, b);
    const double high = std::max(a, b);
    const double slack = margin + 0x1p-50 * std::max(std::fabs(low), std::fabs(high));
    lo = low - slack;
    hi = high + slack;
}

void grow_box(const Edge* e, double margin, Box& box) {
    grow(e->low->x, e->high->x, margin, box.xlo, box.xhi);
    grow(e->low->y, e->high->y, margin, box.ylo, box.yhi);
}

}  // namespace

// vertex_on_edge passes when, all rounded, q = (eps*eps)*len2 > cross*cross,
// dot > 0 and len2 > dot. Exactly, that puts v at t = dot/len2 in (0, 1) along e
// and within |eps| of its line, so inside the box of e grown by |eps|.
//
// With rounding: every operation adds at most u = 2^-53 of its exact result and,
// below the normal range, an absolute 2^-1075. Call N the exact length of e and P
// the exact distance from low to v. Following the errors through gives, for a
// passing v, a distance from the line of at most |eps|(1 + 5u) + 5uP plus terms
// in 2^-537 (1 + (2|eps| + 2)/N) and 2^-1075/N, and t between -(5uP/N) and
// 1 + 5u + 5uP/N less like terms; P itself is at most (1 + 11u)(N + |eps|) plus
// the same small terms. So v lies within |eps|(1 + 16u) + 16uN + 1.01 (2^-537 (1 +
// (2|eps| + 2)/N) + 2^-1071/N) of the box. The margin below is that with room to
// spare, for N between max(|dx|, |dy|) and |dx| + |dy|.
//
// It needs q finite: an overflowing q is infinite and passes any finite cross,
// wherever v is. Everything that involves v and overflows makes the test fail.
// The caller has eps*eps positive and finite. Only a length of exactly zero
// (q = 0 > cross^2 never holds) and ends that are not numbers (q not a number)
// rule out every vertex whatever the order of evaluation.
Reach on_edge_reach(const Edge* e, double eps, Box& box, double* margin_out) {
    const double dx = e->high->x - e->low->x;
    const double dy = e->high->y - e->low->y;
    if (dx == 0 && dy == 0) return Reach::Never;
    const double len2 = dy * dy + dx * dx;
    const double q = (eps * eps) * len2;
    if (q != q) return Reach::Never;
    if (!(q < kInf)) return Reach::Unbounded;
    // q finite: both ends are finite, and dx, dy are not both zero.
    const double adx = std::fabs(dx);
    const double ady = std::fabs(dy);
    const double n_lo = std::max(adx, ady) * (1 - 0x1p-50);
    const double n_hi = (adx + ady) * (1 + 0x1p-50);
    const double a = std::fabs(eps);
    // The bound's last term, 0x1p-1060 * inv, is left out of the sum: the term
    // before it is at least 2^-530 (1 + 2 inv), so the last one (rounded to at
    // most 2^-1060 inv + 2^-1075) is always below half an ulp of the sum, and
    // adding it rounded back to the same bits (an infinite sum stays infinite).
    // Being below the normal range, it only made every call many times slower.
    double margin = a * (1 + 0x1p-40) + 0x1p-40 * n_hi;
    // The term in 2^-530 rounds away in the same way wherever n_lo >= 2^-100 and
    // |eps| <= 2^100: the rounded inv is then at most 2^100 and 2a + 2 at most
    // 2^101 (1 + u), so the term is below 2^-328, while the sum is at least
    // 2^-40 n_hi >= 2^-140, whose half ulp is at least 2^-193. Adding it gave
    // back the sum's own bits; the division it needed sat on every edge's way
    // into the grid.
    if (!(n_lo >= 0x1p-100 && a <= 0x1p100)) {
        const double inv = 1 / n_lo;  // infinite for the shortest edges: then so is the box
        margin += 0x1p-530 * (1 + (2 * a + 2) * inv);
    }
    margin *= 1 + 0x1p-40;  // the rounding of the sum above
    grow_box(e, margin, box);
    if (margin_out) *margin_out = margin;
    return Reach::Bounded;
}

bool crossing_coordinates_covered(const Vertex* v) {
    auto covered = [](double c) {
        const double a = std::fabs(c);
        return c == 0 || (a >= 0x1p-400 && a <= 0x1p400);
    };
    return covered(v->x) && covered(v->y);
}

// edges_cross passes when the rounded determinant D' is beyond eps*eps and the
// rounded tf, te lie in (0, 1). With coordinates zero or between 2^-400 and 2^400,
// every difference is zero or at least 2^-452 and every product of two is zero or
// normal, so each rounded quantity is within a relative 4u of its exact value
// (u = 2^-53) and nothing overflows. With a = e.high - f.low, d1 and d2 the
// directions of e and f, the identity a D = nf d2 + ne d1 of the exact numerators
// holds for the rounded ones up to a residual whose y part is at most 3(4u)|a|
// |d1||d2| / |D'|; the point f.low + tf d2 lies in the box of f and e.high - te d1
// in that of e (both within 3u of the lengths), and the two differ by that
// residual. When the directions differ by at least 2^-26 radians (mod pi), |D'| is
// at least 9.4e-9 |d1||d2|, which bounds |a| by (1 + 3e-7)(|d1| + |d2|) and the
// gap between the boxes, in y and in x, by 1.5e-7 (|d1| + |d2|). A margin of
// 2^-20 (9.5e-7) times each edge's own length covers it.
Reach crossing_reach(const Edge* e, Box& box, double* margin) {
    const double dx = e->high->x - e->low->x;
    const double dy = e->high->y - e->low->y;
    if (dx == 0 && dy == 0) return Reach::Never;  // the determinant is zero
    const double n_hi = (std::fabs(dx) + std::fabs(dy)) * (1 + 0x1p-50);
    grow_box(e, 0x1p-20 * n_hi, box);
    if (margin) *margin = 0x1p-20 * n_hi;
    return Reach::Bounded;
}

bool DirectionGrid::spread(const std::vector<double>& angles, double lo, double hi) {
    constexpr size_t kSlices = 64;
    if (!(hi > lo)) return false;
    size_t counts[kSlices] = {};
    const double scale = kSlices / (hi - lo);
    for (double a : angles) {
        const double t = (a - lo) * scale;
        const size_t k = t > 0 ? std::min(kSlices - 1, static_cast<size_t>(std::min(t, 64.0))) : 0;
        if (8 * ++counts[k] > angles.size()) return false;
    }
    return true;
}

ActiveGrid::ActiveGrid(double lo, double hi, double height, size_t max_buckets, bool levelled) : lo_(lo) {
    const double range = hi - lo;
    Level base{0, 1, {}};
    if (range > 0 && range < kInf && height > 0 && max_buckets > 1) {
        const double wanted = std::ceil(range / height);
        const double count = std::min(wanted, static_cast<double>(max_buckets));
        if (count > 1) {
            base.count = static_cast<size_t>(count);
            base.scale = static_cast<double>(base.count) / range;
            if (!(base.scale < kInf)) {
                base.count = 1;
                base.scale = 0;
            }
        }
    }
    if (!(lo_ > -kInf && lo_ < kInf)) {
        lo_ = 0;
        base.count = 1;
        base.scale = 0;
    }
    base.buckets.resize(base.count);
    levels_.push_back(std::move(base));
    if (!levelled) return;
    // Each coarser level has kSpread times fewer buckets over the same range, so a
    // long edge spans a few of them; the last has one bucket for the rest.
    while (levels_.back().count > kSpread) {
        Level next{0, (levels_.back().count + kSpread - 1) / kSpread, {}};
        next.scale = static_cast<double>(next.count) / range;
        next.buckets.resize(next.count);
        levels_.push_back(std::move(next));
    }
    if (levels_.back().count > 1) levels_.push_back(Level{0, 1, std::vector<Bucket>(1)});
}

uint32_t ActiveGrid::new_chunk() {
    uint32_t c;
    if (!free_chunks_.empty()) {
        c = free_chunks_.back();
        free_chunks_.pop_back();
    } else {
        c = static_cast<uint32_t>(chunks_.size());
        chunks_.emplace_back();
    }
    chunks_[c].count = 0;
    chunks_[c].next = kNone;
    return c;
}

void ActiveGrid::insert(Edge* e, const Box& box, uint32_t seq) {
    size_t k = 0;
    size_t first = levels_[0].bucket_of(box.ylo, lo_);
    size_t last = levels_[0].bucket_of(box.yhi, lo_);
    while (last > first && last - first >= kSpread && k + 1 < levels_.size()) {
        ++k;
        first = levels_[k].bucket_of(box.ylo, lo_);
        last = levels_[k].bucket_of(box.yhi, lo_);
    }
    if (k > 0) coarse_ = true;
    std::vector<Bucket>& buckets = levels_[k].buckets;
    const Entry entry{e, box, seq, static_cast<uint32_t>(first)};
    for (size_t b = first; b <= last; ++b) {
        Bucket& bucket = buckets[b];
        if (bucket.tail == kNone || chunks_[bucket.tail].count == kChunk) {
            const uint32_t c = new_chunk();
            if (bucket.tail == kNone)
                bucket.head = c;
            else
                chunks_[bucket.tail].next = c;
            bucket.tail = c;
        }
        Chunk& tail = chunks_[bucket.tail];
        tail.entries[tail.count++] = entry;
    }
}

// The pseudo-angle dy / (dx + |dy|) of the direction turned to dx > 0 grows with
// the angle at a rate between 1/2 and 1, so nearness in the key is nearness in the
// angle, within a factor of two; it runs over (-1, 1], and its ends meet at the
// vertical. Rounding moves it by a few u.
int ParallelGroups::direction(const Edge* e, double& key) {
    double dx = e->high->x - e->low->x;
    double dy = e->high->y - e->low->y;
    if (dx == 0 && dy == 0) return -2;
    if (dy == 0) return 0;
    if (dx == dy) return 1;
    if (dx == 0) return 2;
    if (dx == -dy) return 3;
    if (dx < 0) {
        dx = -dx;
        dy = -dy;
    }
    key = dy / (dx + std::fabs(dy));
    return -1;
}

namespace {

// The keys of the classes: horizontal, rising diagonal, vertical, falling diagonal.
constexpr double kClassKey[ParallelGroups::kClasses] = {0.0, 0.5, 1.0, -0.5};

// Directions closer than 2^-26 radians must share a group; their keys are then
// closer than this (the key grows no faster than the angle), rounding included.
constexpr double kNearKey = 0x1p-26 + 0x1p-40;

}  // namespace

// The order of sorting by (key, edge address), which is a total order on the
// distinct entries, so any sort that keeps it gives the same sequence. Tens of
// thousands of keys are sorted by the bits of the key, radix by radix, and then
// the short runs of equal keys (a zero of either sign included) by address.
// A key that is not a number has no place in that order: then the comparison
// sort runs as it always did.
void ParallelGroups::sort_by_key(std::vector<Key>& keys) {
    auto by_key = [](const Key& a, const Key& b) {
        if (a.key != b.key) return a.key < b.key;
        return std::less<const Edge*>()(a.edge, b.edge);
    };
    const size_t n = keys.size();
    if (n < kRadixFrom) {
        std::sort(keys.begin(), keys.end(), by_key);
        return;
    }
    // The bits of a double, turned so that unsigned order is numeric order: a
    // negative one has every bit flipped, a positive one its sign bit set.
    struct Item {
        uint64_t bits;
        uint32_t at;
    };
    std::vector<Item> items(n);
    for (size_t i = 0; i < n; ++i) {
        const double k = keys[i].key;
        if (k != k) {
            std::sort(keys.begin(), keys.end(), by_key);
            return;
        }
        uint64_t b;
        std::memcpy(&b, &k, sizeof b);
        items[i] = Item{b >> 63 ? ~b : b | (uint64_t(1) << 63), uint32_t(i)};
    }
    // Least significant byte first; a byte that every key shares moves nothing.
    std::vector<size_t> counts(8 * 256, 0);
    for (const Item& it : items)
        for (int d = 0; d < 8; ++d) ++counts[size_t(d) * 256 + ((it.bits >> (8 * d)) & 0xff)];
    std::vector<Item> other(n);
    for (int d = 0; d < 8; ++d) {
        size_t* count = &counts[size_t(d) * 256];
        const uint64_t first = (items[0].bits >> (8 * d)) & 0xff;
        if (count[first] == n) continue;
        size_t start = 0;
        for (int b = 0; b < 256; ++b) {
            const size_t c = count[b];
            count[b] = start;
            start += c;
        }
        for (const Item& it : items) other[count[(it.bits >> (8 * d)) & 0xff]++] = it;
        items.swap(other);
    }
    std::vector<Key> sorted(n);
    for (size_t i = 0; i < n; ++i) sorted[i] = keys[items[i].at];
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && sorted[j].key == sorted[i].key) ++j;
        if (j - i > 1)
            std::sort(sorted.begin() + std::ptrdiff_t(i), sorted.begin() + std::ptrdiff_t(j), by_key);
        i = j;
    }
    keys.swap(sorted);
}

void ParallelGroups::offer(const Edge* e) {
    double key = 0;
    const int cls = direction(e, key);
    if (cls == -1)
        keys_.push_back(Key{key, e, -1});
    else if (cls >= 0)
        class_present_[cls] = true;
}

// Chains the sorted keys: neighbours within kNearKey share a group, and the chain
// closes over the vertical. A group matters when it has two edges, or an edge and
// a class direction.
void ParallelGroups::build() {
    auto by_key = [](const Key& a, const Key& b) {
        if (a.key != b.key) return a.key < b.key;
        return std::less<const Edge*>()(a.edge, b.edge);
    };
    sort_by_key(keys_);
    keys_.erase(
        std::unique(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) { return a.edge == b.edge; }),
        keys_.end());
    if (keys_.empty()) return;
    const size_t edges = keys_.size();
    for (int c = 0; c < kClasses; ++c)
        if (class_present_[c]) keys_.push_back(Key{kClassKey[c], nullptr, c});
    std::sort(keys_.begin() + static_cast<std::ptrdiff_t>(edges), keys_.end(), by_key);
    std::inplace_merge(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(edges), keys_.end(),
                       by_key);

    const size_t n = keys_.size();
    std::vector<size_t> chain(n, 0);
    size_t chains = 1;
    for (size_t i = 1; i < n; ++i) {
        if (keys_[i].key - keys_[i - 1].key > kNearKey) ++chains;
        chain[i] = chains - 1;
    }
    if (chains > 1 && keys_[0].key + 2 - keys_[n - 1].key <= kNearKey) {
        const size_t last = chain[n - 1];
        for (size_t i = n; i-- > 0 && chain[i] == last;) chain[i] = 0;
        --chains;
    }

    std::vector<int> edges_in(chains, 0);
    std::vector<unsigned> classes_in(chains, 0);
    for (size_t i = 0; i < n; ++i) {
        if (keys_[i].edge)
            ++edges_in[chain[i]];
        else
            classes_in[chain[i]] |= 1u << keys_[i].cls;
    }
    std::vector<int> group(chains, kNoGroup);
    for (size_t c = 0; c < chains; ++c) {
        if (edges_in[c] >= 2 || (edges_in[c] >= 1 && classes_in[c] != 0)) {
            group[c] = group_count_++;
            class_near_.emplace_back();
            for (int k = 0; k < kClasses; ++k) {
                if (classes_in[c] & (1u << k)) {
                    class_near_.back().push_back(k);
                    near_class_[k].push_back(group[c]);
                }
            }
        }
    }
    for (size_t i = 0; i < n;) {
        size_t j = i;
        while (j + 1 < n && chain[j + 1] == chain[i]) ++j;
        if (group[chain[i]] != kNoGroup) spans_.push_back(Span{keys_[i].key, keys_[j].key, group[chain[i]]});
        i = j + 1;
    }
    keys_.clear();
    keys_.shrink_to_fit();
    index_spans();
}

// The spans' starts cut at the bounds -1 + 2k/K (exact doubles): where a key lies
// between two bounds, the first span starting beyond it lies between the first
// spans starting beyond each bound, so the search needs only that stretch.
void ParallelGroups::index_spans() {
    span_index_.clear();
    if (spans_.size() < kIndexFrom) return;
    span_index_.resize(kIndexSlices + 1);
    size_t at = 0;
    for (size_t k = 0; k <= kIndexSlices; ++k) {
        const double bound = slice_bound(k);
        while (at < spans_.size() && !(bound < spans_[at].lo)) ++at;
        span_index_[k] = uint32_t(at);
    }
}

int ParallelGroups::group_of(double key) const {
    auto starts_beyond = [](double k, const Span& s) { return k < s.lo; };
    auto from = spans_.begin();
    auto to = spans_.end();
    if (!span_index_.empty() && key >= -1 && key <= 1) {
        size_t k = std::min(static_cast<size_t>((key + 1) * (kIndexSlices / 2)), kIndexSlices - 1);
        while (k > 0 && key < slice_bound(k)) --k;
        while (k + 1 < kIndexSlices && key > slice_bound(k + 1)) ++k;
        from = spans_.begin() + std::ptrdiff_t(span_index_[k]);
        to = spans_.begin() + std::ptrdiff_t(span_index_[k + 1]);
    }
    auto it = std::upper_bound(from, to, key, starts_beyond);
    if (it == spans_.begin()) return kNoGroup;
    --it;
    return key <= it->hi ? it->group : kNoGroup;
}

namespace {

// The keys of a pair closer than 2^-26 radians are closer than kNearKey; the
// windows near a key reach a little further, for the rounding of the reach itself.
constexpr double kWindowReach = kNearKey * (1 + 0x1p-20) + 0x1p-50;
constexpr double kWindowWidth = 2.0 / DirectionWindows::kWindows;  // 2^-20

// Distance of two keys, whose ends meet at the vertical.
double key_distance(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, 2 - d);
}

int add_windows(double lo, double hi, uint32_t out[6], int n) {
    for (uint32_t w = DirectionWindows::window_of(lo); w <= DirectionWindows::window_of(hi); ++w)
        if (std::find(out, out + n, w) == out + n) out[n++] = w;
    return n;
}

}  // namespace

uint32_t DirectionWindows::window_of(double key) {
    const double t = (key + 1) * (1 / kWindowWidth);  // monotone in the key
    if (!(t > 0)) return 0;
    if (t >= static_cast<double>(kWindows)) return kWindows - 1;
    return static_cast<uint32_t>(t);
}

int DirectionWindows::windows_near(double key, uint32_t out[6]) {
    const double lo = key - kWindowReach;
    const double hi = key + kWindowReach;
    int n = add_windows(std::max(lo, -1.0), std::min(hi, 1.0), out, 0);
    if (lo < -1) n = add_windows(lo + 2, 1.0, out, n);
    if (hi > 1) n = add_windows(-1.0, hi - 2, out, n);
    for (int c = 0; c < ParallelGroups::kClasses; ++c)
        if (key_distance(key, kClassKey[c]) <= kWindowReach) out[n++] = class_window(c);
    return n;
}

int DirectionWindows::windows_near_class(int cls, uint32_t out[6]) {
    uint32_t near[6];
    const int count = windows_near(kClassKey[cls], near);
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (near[i] != class_window(cls)) out[n++] = near[i];
    return n;
}

// The direction of key c is (1 - |c|, c): its key is c / ((1 - |c|) + |c|). The
// middle keys of the windows and the keys of the classes are exact, so only the
// normalising rounds: |n| lies within 2^-50 of 1.
ParallelFrame DirectionWindows::frame(uint32_t window) {
    const double c = window >= kWindows ? kClassKey[window - kWindows]
                                        : (static_cast<double>(window) + 0.5) * kWindowWidth - 1;
    const double vx = 1 - std::fabs(c);
    const double vy = c;
    const double len = std::sqrt(vx * vx + vy * vy);
    return ParallelFrame{-vy / len, vx / len};
}

// Call n the frame's normal, u = (n.y, -n.x) its direction (|u| = |n|, within
// 2^-50 of 1), and for an edge g with direction d_g its sine s_g = |n.d_g| / |d_g|
// against the frame. The extents across and along are those of n.p and u.p over
// the two ends p, computed to within 3u |p| (u = 2^-53) and so within the slack
// below, 2^-48 times the larger |x| + |y| of the ends.
//
// Take edges_cross(e, f) passing, with Q = e.high, P = f.low, a = Q - P, d1, d2
// the directions of e and f, and D their determinant. The rounded tf lies in
// (0, 1), so the rounded numerator of tf is smaller than the rounded D, and with
// the rounding of each (a relative 4u of each product, inside the covered range)
// the exact cross product a x d1 is below |D| + 4u |d1| (|d2| + |a|). Dividing by
// |d1|: P lies within |d2| sin(e, f) + 4u (|d2| + |a|) of the line of e, and
// sin(e, f) <= (s_e + s_f) / |n|. The foot of P on that line lies within |a| of
// Q, and moves across the frame by s_e per unit along the line, so n.P lies
// within |n| times that distance plus |a| s_e of n.Q, which lies in the extent of
// e: the gap g between the across extents of e and f is at most
//     g <= (s_e + s_f) |d2| + 4u |n| (|d2| + |a|) + s_e |a|.
// With s the larger sine, and |a| <= A + |n.a| / |n| where A = |u.a| / |u| is
// the distance of Q and P along the frame (at most the along extent of the pair),
// and |n.a| <= g + s |d1| + s |d2| (Q and P each in their own across extent):
//     g (1 - r) <= (2s + 4.1u + 2s^2) |d2| + 2s^2 |d1| + r A,   r = s + 4.1u.
// For s <= 2^-18 that is g <= 2.001 s (|d1| + |d2|) + 1.001 s A. Each edge's
// across extent is grown by 2^-16 (4s) times its |dx| + |dy|, which covers the
// first term with room, and kAlongMargin, 2s, covers the second with the slack
// of the extents and the rounding of the comparison.
//
// The sine of an edge against the frame is checked here, so the bound holds
// whatever the key said: the computed |n.d| errs by at most 4u |d|, and
// |d| >= (|dx| + |dy|) / sqrt(2).
bool parallel_span(const ParallelFrame& frame, const Edge* e, Box& span) {
    const double ux = frame.ny;
    const double uy = -frame.nx;
    const Vertex* p = e->low;
    const Vertex* q = e->high;
    const double t0 = frame.nx * p->x + frame.ny * p->y;
    const double t1 = frame.nx * q->x + frame.ny * q->y;
    const double a0 = ux * p->x + uy * p->y;
    const double a1 = ux * q->x + uy * q->y;
    const double dx = q->x - p->x;
    const double dy = q->y - p->y;
    const double length = (std::fabs(dx) + std::fabs(dy)) * (1 + 0x1p-50);
    const double slack =
        0x1p-48 * std::max(std::fabs(p->x) + std::fabs(p->y), std::fabs(q->x) + std::fabs(q->y));
    const double grown = 0x1p-16 * length + slack;
    span.xlo = std::min(a0, a1) - slack;
    span.xhi = std::max(a0, a1) + slack;
    span.ylo = std::min(t0, t1) - grown;
    span.yhi = std::max(t0, t1) + grown;
    const double across = std::fabs(frame.nx * dx + frame.ny * dy);
    if (1.5 * across + 0x1p-45 * length <= 0x1p-18 * length) return true;
    span.ylo = -kInf;
    span.yhi = kInf;
    return false;
}

}  // namespace polyweave
