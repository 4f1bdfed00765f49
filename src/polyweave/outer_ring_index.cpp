#include "polyweave/outer_ring_index.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "polyweave/hole_joining.hpp"

namespace polyweave {

namespace {

using Label = unsigned __int128;
const Label kLabelTop = Label(1) << 64;  // one past the largest label

// An edge listed in more strips than this goes to the list every search reads, so
// an edge costs a few entries whatever its length.
constexpr size_t kLongSpan = 8;
// A tolerance band across more strips than this is searched by the full scan.
constexpr size_t kMaxSearchStrips = 8;
// An edge more than this many times as wide as the ring's mean edge is read by
// every search of its strips instead of being kept in abscissa order.
constexpr double kWideEdge = 8.0;

// A value moved outwards by more than its own rounding error in the few
// operations that follow (each off by at most 2^-53 of its result).
double widened(double v, double direction) { return v + direction * (std::fabs(v) * 0x1p-48 + 0x1p-1000); }

// The abscissae at which bridge_candidate can meet the edge f -> g. A horizontal
// edge never passes clearly from one side of the band to the other (its ends are
// at one height), so only f itself can count, at f's own abscissa. Any other edge
// gives f's abscissa or a crossing interpolated between its ends, which the
// rounding can move past an end by a few units in the last place of the larger
// end: the bounds are widened by far more than that.
void candidate_bounds(const Vertex* f, const Vertex* g, double* lo, double* hi) {
    if (f->y == g->y) {
        *lo = *hi = f->x;
        return;
    }
    const double margin = (std::fabs(f->x) + std::fabs(g->x)) * 0x1p-48 + 0x1p-1000;
    *lo = std::min(f->x, g->x) - margin;
    *hi = std::max(f->x, g->x) + margin;
}

}  // namespace

bool bridge_candidate(const Vertex* f, const Vertex* g, double ey, double eps, double* c) {
    if (ey - eps <= f->y && f->y <= ey + eps) {
        *c = f->x;
        return true;
    }
    if ((f->y > ey + eps && g->y < ey - eps * 2) || (f->y < ey - eps && g->y > ey + eps * 2)) {
        *c = ((ey - f->y) / (g->y - f->y)) * (g->x - f->x) + f->x;
        if (!std::isfinite(*c)) {
            // Near the top of the double range the differences overflow. The
            // crossing still lies between f and g: interpolate with halved
            // differences, whose ratio stays in (0, 1).
            const double t = (ey * 0.5 - f->y * 0.5) / (g->y * 0.5 - f->y * 0.5);
            *c = (1.0 - t) * f->x + t * g->x;
        }
        return true;
    }
    return false;
}

void VertexIds::reserve(size_t n) {
    size_t slots = 16;
    while (slots < 2 * n) slots *= 2;
    if (slots > slots_.size()) rehash(slots);
}

VertexIds::Id* VertexIds::find(const Vertex* v) {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t i = slot_of(v);; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.key == v) return &s.id;
        if (!s.key) return nullptr;
    }
}

std::pair<VertexIds::Id*, bool> VertexIds::emplace(const Vertex* v, Id id) {
    if (2 * (used_ + 1) > slots_.size()) rehash(std::max<size_t>(16, 2 * slots_.size()));
    const size_t mask = slots_.size() - 1;
    for (size_t i = slot_of(v);; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.key == v) return {&s.id, false};
        if (!s.key) {
            s = Slot{v, id};
            ++used_;
            return {&s.id, true};
        }
    }
}

void VertexIds::rehash(size_t slots) {
    std::vector<Slot> old(slots, Slot{nullptr, 0});
    old.swap(slots_);
    shift_ = 64;
    for (size_t n = slots; n > 1; n /= 2) --shift_;
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (!s.key) continue;
        size_t i = slot_of(s.key);
        while (slots_[i].key) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

OuterRingIndex::OuterRingIndex(const Ring* outer) : first_(outer->first) {
    size_t n = 0;
    for (Vertex* v = first_; v; v = v->ring_next) ++n;
    nodes_.reserve(2 * n);
    ids_.reserve(2 * n);
    const Label step = kLabelTop / (n + 1);
    Id prev = kNone;
    for (Vertex* v = first_; v; v = v->ring_next) {
        const Id id = add_node(v);
        nodes_[id].label = uint64_t(step * (id + 1));
        nodes_[id].prev = prev;
        if (prev != kNone) nodes_[prev].next = id;
        prev = id;
    }

    // Strips cut at every so many distinct heights, about the square root of the
    // number of vertices of them.
    std::vector<double> heights;
    for (const Vertex* v = first_; v; v = v->ring_next) heights.push_back(v->y);
    for (const Ring* hole = outer->children; hole; hole = hole->next)
        for (const Vertex* v = hole->first; v; v = v->ring_next) heights.push_back(v->y);
    strips_usable_ = std::all_of(heights.begin(), heights.end(), [](double y) { return std::isfinite(y); });
    if (!strips_usable_) return;
    const size_t wanted = std::max<size_t>(1, size_t(std::sqrt(double(heights.size()))));
    std::sort(heights.begin(), heights.end());
    heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
    const size_t every = (heights.size() + wanted - 1) / wanted;
    for (size_t i = 0; i < heights.size(); i += every) bounds_.push_back(heights[i]);
    strips_.resize(bounds_.size());
    // The usual width is taken over the edges of the ring and of its holes, which
    // the bridges bring into it.
    double total_width = 0.0;
    size_t counted = 0;
    auto count_widths = [&](const Ring* ring) {
        for (const Vertex* f = ring->first; f; f = f->ring_next) {
            const Vertex* g = f->ring_next ? f->ring_next : ring->first;
            const double w = std::fabs(g->x - f->x);
            if (f->y != g->y && std::isfinite(w)) {
                total_width += w;
                ++counted;
            }
        }
    };
    count_widths(outer);
    for (const Ring* hole = outer->children; hole; hole = hole->next) count_widths(hole);
    wide_ = counted ? kWideEdge * total_width / double(counted) : 0.0;
    for (Id id = 0; id < nodes_.size(); ++id) index_edge(id);
}

OuterRingIndex::Id OuterRingIndex::add_node(Vertex* v) {
    const Id id = Id(nodes_.size());
    nodes_.push_back(Node{v, 0, kNone, kNone, kNone});
    seen_.push_back(0);
    ids_.emplace(v, id);
    if (v->copy_of) {
        auto it = copies_of_.emplace(v->copy_of, id);
        if (!it.second) {
            nodes_[id].next_copy = *it.first;
            *it.first = id;
        }
    }
    return id;
}

void OuterRingIndex::linked_after(Vertex* at, const std::vector<Vertex*>& sequence) {
    if (sequence.empty()) return;
    const Id* known = ids_.find(at);
    if (!known) throw std::out_of_range("vertex not on the outer ring");
    const Id a = *known;
    const Id first_new = Id(nodes_.size());
    for (Vertex* v : sequence) add_node(v);
    link_chain(a, first_new, sequence.size());
    index_edge(a);  // it now ends at the first new vertex
    for (Id id = first_new; id < nodes_.size(); ++id) index_edge(id);
}

// Links the new nodes first_new .. first_new + count - 1 in after `at` and labels
// them. They share the gap after `at` evenly; when it is too narrow, the smallest
// aligned range of labels around `at` that is sparse enough, counting the new nodes,
// is respread evenly (a denser range is allowed the smaller it is, so respreading
// costs amortised logarithmic time per node).
void OuterRingIndex::link_chain(Id at, Id first_new, size_t count) {
    const Id after = nodes_[at].next;
    const Label low = nodes_[at].label;
    const Label high = after == kNone ? kLabelTop : Label(nodes_[after].label);
    Id last_new = at;
    for (Id id = first_new; id < first_new + count; ++id) {
        nodes_[last_new].next = id;
        nodes_[id].prev = last_new;
        last_new = id;
    }
    nodes_[last_new].next = after;
    if (after != kNone) nodes_[after].prev = last_new;

    if (high - low > count) {
        const Label step = (high - low) / (count + 1);
        for (size_t k = 0; k < count; ++k) nodes_[first_new + k].label = uint64_t(low + step * (k + 1));
        return;
    }
    for (unsigned bits = 1;; ++bits) {
        const Label size = Label(1) << bits;
        const Label base = (low >> bits) << bits;
        Id first = at;
        size_t total = 1 + count;
        while (nodes_[first].prev != kNone && nodes_[nodes_[first].prev].label >= base) {
            first = nodes_[first].prev;
            ++total;
        }
        Id last = last_new;
        while (nodes_[last].next != kNone && nodes_[nodes_[last].next].label < base + size) {
            last = nodes_[last].next;
            ++total;
        }
        if (bits >= 64 || double(total) <= std::pow(4.0 / 3.0, double(bits))) {
            spread_labels(first, last, base, size, total);
            return;
        }
    }
}

void OuterRingIndex::spread_labels(Id first, Id last, Label base, Label size, size_t total) {
    const Label step = size / total;
    Label label = base;
    for (Id id = first;; id = nodes_[id].next) {
        nodes_[id].label = uint64_t(label);
        label += step;
        if (id == last) break;
    }
}

size_t OuterRingIndex::strip_of(double y) const {
    const auto above = std::upper_bound(bounds_.begin(), bounds_.end(), y);
    return above == bounds_.begin() ? 0 : size_t(above - bounds_.begin()) - 1;
}

// Lists the edge that starts at node id (the closing edge for the last vertex) in
// the strips its height range meets. An edge whose end changes is listed again;
// the old entries stay, and every search tests the edge as it is then.
void OuterRingIndex::index_edge(Id id) {
    if (!strips_usable_) return;
    const Vertex* f = nodes_[id].v;
    const Vertex* g = f->ring_next ? f->ring_next : first_;
    const double low = std::min(f->y, g->y);
    const double high = std::max(f->y, g->y);
    if (!std::isfinite(low) || !std::isfinite(high)) {
        long_edges_.push_back(id);
        return;
    }
    const size_t s0 = strip_of(low);
    const size_t s1 = strip_of(high);
    Entry entry{0.0, 0.0, id};
    candidate_bounds(f, g, &entry.lo, &entry.hi);
    if (s1 - s0 >= kLongSpan || !std::isfinite(entry.lo) || !std::isfinite(entry.hi)) {
        long_edges_.push_back(id);
        return;
    }
    const bool wide = f->y != g->y && std::fabs(g->x - f->x) > wide_;
    for (size_t s = s0; s <= s1; ++s) list_in_strip(strips_[s], entry, wide);
}

// New entries wait in `recent` until there are about as many as the square root of
// the sorted ones; then they are sorted and merged in, which costs about the square
// root of the strip's size per entry, as does reading `recent` in every search.
void OuterRingIndex::list_in_strip(Strip& strip, const Entry& entry, bool wide) {
    if (wide) {
        strip.wide.push_back(entry.id);
        return;
    }
    strip.width = std::max(strip.width, widened(entry.hi - entry.lo, 1.0));
    strip.recent.push_back(entry);
    if (strip.recent.size() * strip.recent.size() <= strip.sorted.size() + 64) return;
    auto by_lo = [](const Entry& a, const Entry& b) { return a.lo < b.lo; };
    std::sort(strip.recent.begin(), strip.recent.end(), by_lo);
    const size_t middle = strip.sorted.size();
    strip.sorted.insert(strip.sorted.end(), strip.recent.begin(), strip.recent.end());
    std::inplace_merge(strip.sorted.begin(), strip.sorted.begin() + std::ptrdiff_t(middle),
                       strip.sorted.end(), by_lo);
    strip.recent.clear();
}

// Every candidate crossing lies on an edge whose height range meets the band
// [ey - eps, ey + eps]: a vertex in the band, or an edge from above it to below it.
OuterRingIndex::Answer OuterRingIndex::find_bridge_end(const Vertex* d, double eps, Vertex** f_out,
                                                       double* c_out) const {
    const double ey = d->y;
    if (!strips_usable_ || !(eps >= 0.0) || !std::isfinite(eps) || !std::isfinite(ey))
        return Answer::ScanNeeded;
    const size_t s0 = strip_of(ey - eps);
    const size_t s1 = strip_of(ey + eps);
    if (s1 - s0 > kMaxSearchStrips) return Answer::ScanNeeded;
    if (++search_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0);
        search_ = 1;
    }
    Id best = kNone;
    double best_c = 0.0;
    auto consider = [&](Id id) {
        if (seen_[id] == search_) return;
        seen_[id] = search_;
        const Vertex* f = nodes_[id].v;
        const Vertex* g = f->ring_next ? f->ring_next : first_;
        double c;
        if (!bridge_candidate(f, g, ey, eps, &c) || !(c < d->x)) return;
        // The scan keeps the first of equal crossings in ring order.
        if (best == kNone || c > best_c || (c == best_c && nodes_[id].label < nodes_[best].label)) {
            best = id;
            best_c = c;
        }
    };
    // The order in which edges are considered changes nothing: the best is the
    // greatest crossing and, among equal ones, the smallest label. So the lists read
    // in full come first, and then the sorted entries of each strip are walked from
    // the last one that starts left of d, down to where an entry starting further
    // left cannot reach the best crossing found: every entry below it starts still
    // further left and is no wider than the strip's width.
    for (Id id : long_edges_) consider(id);
    for (size_t s = s0; s <= s1; ++s) {
        for (Id id : strips_[s].wide) consider(id);
        for (const Entry& e : strips_[s].recent) consider(e.id);
    }
    for (size_t s = s0; s <= s1; ++s) {
        const Strip& strip = strips_[s];
        auto end = std::lower_bound(strip.sorted.begin(), strip.sorted.end(), d->x,
                                    [](const Entry& e, double x) { return e.lo < x; });
        while (end != strip.sorted.begin()) {
            --end;
            if (best != kNone) {
                const double reach = widened(end->lo + strip.width, 1.0);
                if (reach < best_c) break;
            }
            consider(end->id);
        }
    }
    if (best == kNone) return Answer::NoCrossing;
    *f_out = nodes_[best].v;
    *c_out = best_c;
    return Answer::Found;
}

void OuterRingIndex::consider_twins(Id k, Vertex* d, Id* best_k, Vertex** best_d) const {
    const Vertex* kv = nodes_[k].v;
    if (!is_shared(kv) || !are_twins(kv, d)) return;
    if (*best_k == kNone || nodes_[k].label < nodes_[*best_k].label) {
        *best_k = k;
        *best_d = d;
    }
}

// The twins of d on the outer ring are the vertex d copies, the outer copies of d,
// and the outer copies of the vertex d copies. Going through the hole in ring order
// and replacing only by an earlier outer vertex keeps, for the winning k, the first
// d of the hole.
bool OuterRingIndex::find_twins(const Ring* hole, Vertex** k_out, Vertex** d_out) const {
    Id best = kNone;
    Vertex* best_d = nullptr;
    auto copies = [&](const Vertex* original, Vertex* d) {
        const Id* latest = copies_of_.find(original);
        if (!latest) return;
        for (Id k = *latest; k != kNone; k = nodes_[k].next_copy) consider_twins(k, d, &best, &best_d);
    };
    for (Vertex* d = hole->first; d; d = d->ring_next) {
        if (d->copy_of) {
            const Id* original = ids_.find(d->copy_of);
            if (original) consider_twins(*original, d, &best, &best_d);
            copies(d->copy_of, d);
        }
        copies(d, d);
    }
    if (best == kNone) return false;
    *k_out = nodes_[best].v;
    *d_out = best_d;
    return true;
}

}  // namespace polyweave
