#include "polyweave/graph.hpp"

#include <algorithm>
#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace polyweave {

namespace {

size_t whole_large_pages(size_t bytes) { return (bytes + kLargePage - 1) & ~(kLargePage - 1); }

#if defined(__linux__) && defined(MADV_HUGEPAGE)
// Blocks on large pages are mapped apart from the heap: freed, they go back to
// the system at once, where a heap would keep their large pages resident for the
// next call's smaller blocks. The mapping is cut to a large-page boundary.
void* map_large_pages(size_t bytes) {
    const size_t span = bytes + kLargePage;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + kLargePage - 1) & ~uintptr_t(kLargePage - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    const uintptr_t end = aligned + bytes;
    if (start + span > end) munmap(reinterpret_cast<void*>(end), start + span - end);
    // Advice only: where the system declines, the block is faulted in page by page.
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}
#endif

}  // namespace

void* allocate_chunk(size_t bytes, size_t from) {
    if (bytes < from) return ::operator new(bytes);
    // Rounded up to whole large pages and mapped with one page to spare, a size this
    // close to the top of the range would wrap round to a small one.
    if (bytes > SIZE_MAX - 2 * kLargePage) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    return map_large_pages(whole_large_pages(bytes));
#else
    return ::operator new(bytes);
#endif
}

size_t chunk_bytes(size_t bytes, size_t from) { return bytes < from ? bytes : whole_large_pages(bytes); }

void free_chunk(void* chunk, size_t bytes, size_t from) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= from) {
        munmap(chunk, whole_large_pages(bytes));
        return;
    }
#endif
    (void)from;
    ::operator delete(chunk);
}

std::vector<Winding>& Windings::own() {
    Shared* s = shared();
    if (!s) {
        s = new Shared;
        if (word_ != 0) s->entries.push_back(single());
        word_ = uint64_t(reinterpret_cast<uintptr_t>(s));
    } else if (s->sharers > 1) {
        Shared* copy = new Shared{s->entries, 1};
        --s->sharers;
        s = copy;
        word_ = uint64_t(reinterpret_cast<uintptr_t>(s));
    }
    return s->entries;
}

int32_t Windings::at(int32_t polygon) const {
    for (const Winding& w : entries())
        if (w.polygon == polygon) return w.value;
    return 0;
}

void Windings::set(int32_t polygon, int32_t value) {
    // A single entry stays packed; one for a negative polygon index goes into a
    // block of its own.
    if (!shared() && (word_ == 0 || single().polygon == polygon) && (value == 0 || polygon >= 0)) {
        word_ = value != 0 ? pack(polygon, value) : 0;
        return;
    }
    const View now = entries();
    const Winding* found = std::lower_bound(now.begin(), now.end(), polygon,
                                            [](const Winding& w, int32_t p) { return w.polygon < p; });
    const bool present = found != now.end() && found->polygon == polygon;
    if (!present && value == 0) return;
    const auto at = found - now.begin();
    std::vector<Winding>& entries = own();
    auto it = entries.begin() + at;
    if (present) {
        if (value == 0)
            entries.erase(it);
        else
            it->value = value;
    } else {
        entries.insert(it, Winding{polygon, value});
    }
}

void Windings::add(const Windings& other) {
    const View theirs = other.entries();
    if (theirs.empty()) return;
    // Merging the many copies of a shared stretch adds one polygon at a time: in
    // place, without building the sum apart.
    if (theirs.size() == 1) {
        // A copy, since other may be this very object and own() resets the inline entry.
        const Winding w = theirs[0];
        std::vector<Winding>& entries = own();
        auto it = std::lower_bound(entries.begin(), entries.end(), w.polygon,
                                   [](const Winding& a, int32_t p) { return a.polygon < p; });
        if (it == entries.end() || it->polygon != w.polygon) {
            entries.insert(it, w);
            return;
        }
        const int32_t v =
            static_cast<int32_t>(static_cast<uint32_t>(it->value) + static_cast<uint32_t>(w.value));
        if (v != 0)
            it->value = v;
        else
            entries.erase(it);
        return;
    }
    const View mine = entries();
    std::vector<Winding> sum;
    sum.reserve(mine.size() + theirs.size());
    auto a = mine.begin();
    auto b = theirs.begin();
    // Both sides are sorted, so one pass merges them: {1:2, 4:1} plus {1:-2, 3:1} gives {3:1,
    // 4:1}, the cancelled polygon 1 being left out. The sum is finished before own() is called, as
    // both views may look into the storage it replaces.
    while (a != mine.end() || b != theirs.end()) {
        if (b == theirs.end() || (a != mine.end() && a->polygon < b->polygon)) {
            sum.push_back(*a++);
        } else if (a == mine.end() || b->polygon < a->polygon) {
            sum.push_back(*b++);
        } else {
            // Wrap-around in 32 bits is defined through unsigned arithmetic.
            int32_t v =
                static_cast<int32_t>(static_cast<uint32_t>(a->value) + static_cast<uint32_t>(b->value));
            if (v != 0) sum.push_back(Winding{a->polygon, v});
            ++a;
            ++b;
        }
    }
    own().swap(sum);
}

void Windings::add_all(const std::vector<const Windings*>& others) {
    if (others.empty()) return;
    if (others.size() == 1) {
        add(*others.front());
        return;
    }
    const View mine = entries();
    // Sized once: hundreds of copies of a stretch merged into one edge add an
    // entry or two each.
    size_t total = mine.size();
    for (const Windings* w : others) total += w->entries().size();
    std::vector<Winding> all;
    all.reserve(total);
    all.insert(all.end(), mine.begin(), mine.end());
    for (const Windings* w : others)
        for (const Winding& entry : w->entries()) all.push_back(entry);
    // Entries of one polygon are summed, and the 32-bit sums wrap, so the order
    // among them does not matter: no sort needs to be stable.
    auto by_polygon = [](const Winding& a, const Winding& b) { return a.polygon < b.polygon; };
    if (!std::is_sorted(all.begin(), all.end(), by_polygon)) std::sort(all.begin(), all.end(), by_polygon);
    std::vector<Winding> sum;
    sum.reserve(all.size());
    for (size_t i = 0; i < all.size();) {
        uint32_t v = 0;
        size_t j = i;
        for (; j < all.size() && all[j].polygon == all[i].polygon; ++j)
            v += static_cast<uint32_t>(all[j].value);
        if (v != 0) sum.push_back(Winding{all[i].polygon, static_cast<int32_t>(v)});
        i = j;
    }
    own().swap(sum);
}

void EdgeList::push_back(Edge* e) {
    e->next = nullptr;
    e->prev = tail_;
    if (tail_)
        tail_->next = e;
    else
        head_ = e;
    tail_ = e;
}

void EdgeList::insert_after(Edge* pos, Edge* e) {
    e->prev = pos;
    e->next = pos->next;
    if (pos->next)
        pos->next->prev = e;
    else
        tail_ = e;
    pos->next = e;
}

void EdgeList::unlink(Edge* e) {
    // An edge that is not in the list (deleted already) has no back link and is
    // not the head: leave the list alone rather than cut it off at e.
    if (!e->prev && head_ != e) return;
    if (e->prev)
        e->prev->next = e->next;
    else
        head_ = e->next;
    if (e->next)
        e->next->prev = e->prev;
    else
        tail_ = e->prev;
    e->next = e->prev = nullptr;
}

void SweepList::push_back(Edge* e) {
    // With A, B, C in the list, appending A again leaves A alone; B and C get in_sweep cleared, so
    // they count as gone elsewhere too.
    if (e->in_sweep) {
        // A singly linked list would set tail.next = e and e.next = null: every
        // member after e falls off the list. Keep that behaviour.
        for (Edge* f = e->sweep_next; f;) {
            Edge* n = f->sweep_next;
            f->in_sweep = false;
            f->sweep_next = f->sweep_prev = nullptr;
            f = n;
        }
        e->sweep_next = nullptr;
        tail_ = e;
        return;
    }
    e->in_sweep = true;
    e->sweep_next = nullptr;
    e->sweep_prev = tail_;
    if (tail_)
        tail_->sweep_next = e;
    else
        head_ = e;
    tail_ = e;
}

void SweepList::insert_before(Edge* pos, Edge* e) {
    if (!pos) {
        push_back(e);
        return;
    }
    if (e->in_sweep) {
        // An edge met again at its other end, when the tolerant order put its high
        // first: linking it in twice would tie the list into a loop, so it moves.
        if (pos == e) return;
        // Must come before pos->sweep_prev is read: if e stands right before pos, that link still
        // names e and would tie e to itself.
        unlink(e);
    }
    e->in_sweep = true;
    e->sweep_next = pos;
    e->sweep_prev = pos->sweep_prev;
    if (pos->sweep_prev)
        pos->sweep_prev->sweep_next = e;
    else
        head_ = e;
    pos->sweep_prev = e;
}

void SweepList::unlink(Edge* e) {
    if (!e->in_sweep) return;
    if (e->sweep_prev)
        e->sweep_prev->sweep_next = e->sweep_next;
    else
        head_ = e->sweep_next;
    if (e->sweep_next)
        e->sweep_next->sweep_prev = e->sweep_prev;
    else
        tail_ = e->sweep_prev;
    e->sweep_next = e->sweep_prev = nullptr;
    // The crossing sweep's bundles and runs recognise departed members by this flag, so it must
    // change together with the links.
    e->in_sweep = false;
}

void SweepList::clear() {
    for (Edge* f = head_; f;) {
        Edge* n = f->sweep_next;
        f->in_sweep = false;
        f->sweep_next = f->sweep_prev = nullptr;
        f = n;
    }
    head_ = tail_ = nullptr;
}

Vertex* Context::vertex_new(double x, double y) {
    Vertex* v = vertex_pool_.make();
    v->x = x;
    v->y = y;
    return v;
}

// The copy goes right after v in the vertex list, so a later copy stands before an earlier one. It
// takes the coordinates and ring link of v but none of its edges.
Vertex* Context::vertex_copy(Vertex* v) {
    Vertex* c = vertex_pool_.make();
    c->next = v->next;
    v->next = c;
    c->ring_next = v->ring_next;
    c->copy_of = v;
    c->x = v->x;
    c->y = v->y;
    return c;
}

Edge* Context::edge_new(Vertex* low, Vertex* high) {
    Edge* e = edge_pool_.make();
    e->low = low;
    e->high = high;
    return e;
}

Ring* Context::ring_alloc() { return ring_pool_.make(); }

// Empties the context for another attempt with eps set to finer. Vertices, edges and rings made
// before go with their pools, so no pointer to one may be kept.
void Context::restart(double finer) {
    eps = finer;
    vertices = nullptr;
    edge_list = EdgeList();
    vertex_pool_.clear();
    edge_pool_.clear();
    ring_pool_.clear();
    open_branches = 0;
    first_open_branch = OpenBranch::SplitCapped;
    last_attempt = true;
    multi_wound = false;
    unclosed_multi_wound = 0;
}

// The edge keeps its ends and its place in the pool, and is not taken out of a sweep list; a sweep
// that holds it must unlink it separately.
void Context::edge_delete(Edge* e) {
    vertex_remove_edge(e->low, e);
    vertex_remove_edge(e->high, e);
    edge_list.unlink(e);
}

// Removes the first entry only, so an edge entered twice keeps one; a missing edge changes
// nothing.
void vertex_remove_edge(Vertex* v, Edge* e) {
    auto it = std::find(v->edges.begin(), v->edges.end(), e);
    if (it != v->edges.end()) v->edges.erase(it);
}

}  // namespace polyweave
