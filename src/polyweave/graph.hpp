// The planar graph of one clip call: vertices, edges, the lists that string them
// together, and the per-call context that owns them.
//
// Every record of a call lives in that call's Context (pools that die with it), so
// no phase frees anything by hand: "freeing" a vertex or an edge is unlinking it.
// Nothing here knows about Python.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

#include "common/uninitialized_storage.hpp"
#include "polyweave/call_control.hpp"

namespace polyweave {

struct Edge;
struct Vertex;

// One non-zero winding value of an edge, for the input polygon `polygon`.
struct Winding {
    int32_t polygon;
    int32_t value;
};

// The windings of an edge, stored sparsely: only the non-zero entries, ordered by
// ascending polygon index. An edge belongs to one or a few polygons, so a dense
// array per edge would make memory grow with edges x polygon count. Values are
// summed in 32 bits (no saturation, so opposite values still cancel); only the
// sign of a value ever enters the classification.
//
// The pieces cut from one edge all carry its windings until overlapping pieces
// are merged, so a copy shares the entries and a change copies them first: an
// edge cut into many pieces costs one set of entries, not one per piece. The
// count of sharers is not atomic: the edges of one call are never touched by
// another thread.
//
// The whole is one word, which keeps an edge record small where millions of
// pieces stand: zero for no entry; a single entry with a polygon index that is
// not negative (the windings of an edge as read) packed into it, tagged by its
// lowest bit; or else the address of the entries' shared block.
class Windings {
public:
    // The entries in ascending polygon order. A view of a single entry holds a
    // copy of it: its pointers live as long as the view.
    class View {
    public:
        View(const Winding* first, size_t count) : first_(first), count_(count) {}
        explicit View(Winding single) : first_(nullptr), count_(1), single_(single) {}
        const Winding* begin() const { return first_ ? first_ : &single_; }
        const Winding* end() const { return begin() + count_; }
        size_t size() const { return count_; }
        bool empty() const { return count_ == 0; }
        const Winding& operator[](size_t i) const { return begin()[i]; }

    private:
        const Winding* first_;
        size_t count_;
        Winding single_{0, 0};
    };

    Windings() = default;
    Windings(const Windings& other) : word_(other.word_) { retain(); }
    Windings& operator=(const Windings& other) {
        if (this != &other && word_ != other.word_) {
            release();
            word_ = other.word_;
            retain();
        }
        return *this;
    }
    ~Windings() { release(); }

    View entries() const {
        if (const Shared* s = shared()) return View(s->entries.data(), s->entries.size());
        if (word_ != 0) return View(single());
        return View(nullptr, 0);
    }
    bool empty() const { return word_ == 0 || (shared() && shared()->entries.empty()); }
    int32_t at(int32_t polygon) const;  // 0 when the polygon has no entry
    void set(int32_t polygon, int32_t value);
    void add(const Windings& other);  // element-wise sum; zero sums are dropped
    // The sum of this and all of `others` at once: what adding them one by one
    // gives (the 32-bit sums wrap, so their order does not matter), in time
    // linear in the entries and their sort.
    void add_all(const std::vector<const Windings*>& others);

private:
    struct Shared {
        std::vector<Winding> entries;
        uint32_t sharers = 1;
    };
    static constexpr uint64_t kSingle = 1;  // the tag of a packed entry
    // A packed entry: polygon (31 bits, not negative) above the tag, the value in
    // the upper half.
    static uint64_t pack(int32_t polygon, int32_t value) {
        return uint64_t(uint32_t(value)) << 32 | uint64_t(uint32_t(polygon)) << 1 | kSingle;
    }
    Winding single() const {
        return Winding{int32_t(uint32_t(word_ >> 1) & 0x7fffffffu), int32_t(uint32_t(word_ >> 32))};
    }
    Shared* shared() const {
        return word_ != 0 && !(word_ & kSingle) ? reinterpret_cast<Shared*>(uintptr_t(word_)) : nullptr;
    }
    void retain() {
        if (Shared* s = shared()) ++s->sharers;
    }
    void release() {
        if (Shared* s = shared())
            if (--s->sharers == 0) delete s;
        word_ = 0;
    }
    std::vector<Winding>& own();  // this edge's own entries, copied when shared

    uint64_t word_ = 0;
};

// Edges ending at a vertex, in the order the phases rely on: a new edge goes after
// the last entry, a removed one closes its gap.
//
// Most vertices end two edges (a corner of an outline), so two entries live in
// the record itself and only a vertex with more takes an array from the heap,
// which then doubles when full and never shrinks. The interface is the part of
// a vector's that the phases use.
class EdgeArray {
public:
    using value_type = Edge*;
    using iterator = Edge**;
    using const_iterator = Edge* const*;

    EdgeArray() = default;
    EdgeArray(std::initializer_list<Edge*> edges) {
        for (Edge* e : edges) push_back(e);
    }
    EdgeArray(const EdgeArray& other) {
        for (Edge* e : other) push_back(e);
    }
    EdgeArray& operator=(const EdgeArray& other) {
        if (this != &other) {
            clear();
            for (Edge* e : other) push_back(e);
        }
        return *this;
    }
    ~EdgeArray() {
        if (on_heap()) delete[] slots_.heap;
    }

    iterator begin() { return on_heap() ? slots_.heap : slots_.here; }
    iterator end() { return begin() + size_; }
    const_iterator begin() const { return on_heap() ? slots_.heap : slots_.here; }
    const_iterator end() const { return begin() + size_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Edge*& operator[](size_t i) { return begin()[i]; }
    Edge* operator[](size_t i) const { return begin()[i]; }

    Edge*& front() { return begin()[0]; }
    Edge*& back() { return begin()[size_ - 1]; }

    void push_back(Edge* e) {
        if (size_ == capacity_) grow();
        begin()[size_++] = e;
    }
    void pop_back() { --size_; }
    // Room for n entries without growing again.
    void reserve(size_t n) {
        while (capacity_ < n) grow();
    }
    // Closes the gap; returns the position of the entry that followed.
    iterator erase(iterator at) { return erase(at, at + 1); }
    iterator erase(iterator first, iterator last) {
        std::copy(last, end(), first);
        size_ -= uint32_t(last - first);
        return first;
    }
    void clear() { size_ = 0; }
    // Exchanges the entries, a heap array included.
    void swap(EdgeArray& other) {
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(slots_, other.slots_);
    }

    friend bool operator==(const EdgeArray& a, const EdgeArray& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator!=(const EdgeArray& a, const EdgeArray& b) { return !(a == b); }

private:
    static constexpr uint32_t kInline = 2;
    bool on_heap() const { return capacity_ > kInline; }

    void grow() {
        Edge** bigger = new Edge*[2 * size_t(capacity_)];
        std::copy(begin(), end(), bigger);
        if (on_heap()) delete[] slots_.heap;
        slots_.heap = bigger;
        capacity_ *= 2;
    }

    uint32_t size_ = 0;
    uint32_t capacity_ = kInline;
    // The entries themselves while they fit, else the heap array that holds them.
    union Slots {
        Edge* here[kInline];
        Edge** heap;
    } slots_ = {{nullptr, nullptr}};
};

// Memory for a chunk of records or a large scratch array. A large graph's memory is
// faulted in a page at a time, a cost of its own beside the records' making; blocks
// of at least `from` bytes (a multiple of the 2 MiB large page) are therefore
// aligned to and advised for the system's large pages where it has them. A block
// is freed with the `bytes` and `from` it was allocated with.
constexpr size_t kLargePage = size_t(2) << 20;
void* allocate_chunk(size_t bytes, size_t from);
void free_chunk(void* chunk, size_t bytes, size_t from);
// The bytes that allocate_chunk(bytes, from) takes from the system: more than
// asked only for a block on large pages, which fills its last page.
size_t chunk_bytes(size_t bytes, size_t from);

// The allocator of the scratch arrays that a pass over every vertex fills. They
// live for one pass, so a large page that they fill only in part costs little.
template <typename T>
struct ChunkAllocator {
    using value_type = T;
    ChunkAllocator() = default;
    template <typename U>
    ChunkAllocator(const ChunkAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(allocate_chunk(n * sizeof(T), kLargePage)); }
    void deallocate(T* p, size_t n) { free_chunk(p, n * sizeof(T), kLargePage); }
    template <typename U>
    bool operator==(const ChunkAllocator<U>&) const {
        return true;
    }
    template <typename U>
    bool operator!=(const ChunkAllocator<U>&) const {
        return false;
    }
};

// The records of one kind for one attempt, in chunks that grow as the graph does:
// a record is made in place and stays where it is until the pool is cleared, when
// every record is destroyed at once. No phase frees a record; removing one from
// the graph is unlinking it.
template <typename Record>
class RecordPool {
public:
    RecordPool() = default;
    RecordPool(const RecordPool&) = delete;
    RecordPool& operator=(const RecordPool&) = delete;
    ~RecordPool() { clear(); }

    Record* make() {
        if (chunks_.empty() || used_ == chunks_.back().size) add_chunk();
        Record* r = new (chunks_.back().records + used_) Record();
        ++used_;
        return r;
    }

    // Calls visit(record) for every record made, in the order they were made,
    // which is their order in memory: a pass that reads each record once and
    // needs no particular order streams through the chunks instead of chasing
    // links between records scattered over them.
    template <typename Visit>
    void for_each(Visit&& visit) {
        for (size_t c = 0; c < chunks_.size(); ++c) {
            const size_t n = c + 1 == chunks_.size() ? used_ : chunks_[c].size;
            Record* records = chunks_[c].records;
            for (size_t i = 0; i < n; ++i) visit(records[i]);
        }
    }

    void clear() {
        for (size_t c = 0; c < chunks_.size(); ++c) {
            const size_t n = c + 1 == chunks_.size() ? used_ : chunks_[c].size;
            for (size_t i = 0; i < n; ++i) chunks_[c].records[i].~Record();
            free_chunk(chunks_[c].records, chunks_[c].size * sizeof(Record), kLargeFrom);
        }
        chunks_.clear();
        used_ = 0;
    }

private:
    struct Chunk {
        Record* records;
        size_t size;
    };

    static constexpr size_t kFirstChunk = 256;
    static constexpr size_t kLargestChunk = size_t(1) << 16;
    // The graph lives for the whole attempt: only chunks of two large pages and
    // more go on them (measured: from one page, a 1M-vertex graph's peak grows).
    static constexpr size_t kLargeFrom = 2 * kLargePage;

    void add_chunk() {
        size_t size = chunks_.empty() ? kFirstChunk : std::min(2 * chunks_.back().size, kLargestChunk);
        // A chunk on large pages holds as many records as its pages do.
        size = chunk_bytes(size * sizeof(Record), kLargeFrom) / sizeof(Record);
        chunks_.reserve(chunks_.size() + 1);
        Record* records = static_cast<Record*>(allocate_chunk(size * sizeof(Record), kLargeFrom));
        chunks_.push_back(Chunk{records, size});
        used_ = 0;
    }

    std::vector<Chunk> chunks_;
    size_t used_ = 0;  // records made in the last chunk
};

struct Vertex {
    Vertex* next = nullptr;  // vertex list, or ring under construction
    Vertex* ring_next = nullptr;  // output ring (tracing on)
    Vertex* copy_of = nullptr;  // the vertex a copy (made by vertex_copy) duplicates
    EdgeArray edges;
    double x = 0.0;
    double y = 0.0;
    bool pending = false;
    // Scratch of the vertex-on-edge loop: the vertex's place in one order while the
    // loop works out which edges span a vertex added since the loop before.
    uint32_t place = 0;
};

struct Edge {
    // edge list (creation order, pieces right after the edge they were cut from)
    Edge* next = nullptr;
    Edge* prev = nullptr;
    // sweep list of the sweep in progress
    Edge* sweep_next = nullptr;
    Edge* sweep_prev = nullptr;
    bool in_sweep = false;
    // Merged into another edge between the same two vertices by overlap merging,
    // which takes it out of its ends' arrays once the vertex it ends at is done.
    bool merged = false;
    // The sweep of the running vertex-on-edge loop that made this edge or last cut
    // it (0: none of its sweeps); the loop tells from it which edges are still as
    // an earlier sweep left them.
    uint32_t cut_in_sweep = 0;

    Vertex* low = nullptr;
    Vertex* high = nullptr;
    Windings windings;
    int16_t side = 0;
    // The block of the classification's sweep that holds the edge, or none: the
    // sweep finds a leaving edge's place through it instead of searching.
    uint32_t sweep_block = kNoSweepBlock;
    static constexpr uint32_t kNoSweepBlock = ~uint32_t(0);

    // The edge this one was cut from, back to an edge that was never cut (null for
    // such an edge itself): all pieces of one edge share it.
    const Edge* lineage = nullptr;
};

inline const Edge* lineage_of(const Edge* e) { return e->lineage ? e->lineage : e; }

class RingStrips;

struct Ring {
    Ring* next = nullptr;
    Ring* children = nullptr;
    Vertex* first = nullptr;
    double min_x = 0.0;
    double max_x = 0.0;
    double min_y = 0.0;
    double max_y = 0.0;
    // The nesting tests asked of this ring while the tree is built, and the index
    // over its edges that answers them once it has been asked more than once
    // (owned by the ring tree).
    int32_t nesting_tests = 0;
    const RingStrips* strips = nullptr;
};

// The edge list: creation order with O(1) unlinking through the back link.
class EdgeList {
public:
    Edge* head() const { return head_; }
    Edge* tail() const { return tail_; }
    bool empty() const { return head_ == nullptr; }
    void push_back(Edge* e);
    void insert_after(Edge* pos, Edge* e);
    void unlink(Edge* e);  // nothing when e is not in the list

private:
    Edge* head_ = nullptr;
    Edge* tail_ = nullptr;
};

// The active edges of one sweep, linked through sweep_next / sweep_prev. It behaves
// exactly like a singly linked list walked from a sentinel, with O(1) unlinking:
// unlinking an edge that is not in the list changes nothing.
class SweepList {
public:
    SweepList() = default;
    SweepList(const SweepList&) = delete;
    SweepList& operator=(const SweepList&) = delete;
    ~SweepList() { clear(); }

    Edge* head() const { return head_; }
    Edge* tail() const { return tail_; }
    bool empty() const { return head_ == nullptr; }
    void push_back(Edge* e);
    void insert_before(Edge* pos, Edge* e);  // pos == nullptr appends
    void unlink(Edge* e);
    void clear();  // drops every member

private:
    Edge* head_ = nullptr;
    Edge* tail_ = nullptr;
};

// The places where the overlay at the call's tolerance cannot be resolved the way
// the phases define it: the tolerance bands are not transitive, so features within
// a few eps of each other can leave a graph whose marks do not close, whose sweeps
// meet an edge out of order, or whose loops do not settle. A phase that meets one
// records it and goes on safely; the pipeline then abandons the attempt and runs
// the overlay again on a finer tolerance.
enum class OpenBranch : uint8_t {
    SplitCapped,  // a vertex-on-edge loop left at its cycle cap or re-cut budget
    CrossingOverflow,  // a crossing point that is not a finite number
    MetTwice,  // an edge joined the classification sweep while in it
    NoSide,  // an edge left the classification sweep without being classified
    DeadEnd,  // tracing reached a vertex with no edge to leave by
    ShortRing,  // tracing closed a ring of two vertices
    NoBridgeEnd,  // a hole with no point of its outer ring to bridge to
};

// The input exactly as it was read, polygon by polygon in reading order, so that
// a finer attempt can build its rings again without reading the caller's objects.
struct InputLog {
    struct Polygon {
        int32_t index;  // position in the polygons argument
        size_t first;  // its first vertex in `xy` (pairs)
    };
    std::vector<Polygon> polygons;
    // x, y of every vertex, in reading order; grown without zero-filling, as every
    // coordinate is written as it is read.
    binding::UninitializedVector<double> xy;
    double largest = 0.0;  // largest |coordinate| read (not-a-number ignored)
};

// Told the end of each phase of an attempt, by name, as it is reached: a timer
// of the phases hangs one on the context; the overlay itself reads nothing back.
class PhaseMarks {
public:
    virtual void reached(const char* phase) = 0;

protected:
    ~PhaseMarks() = default;
};

// Per-call state. `eps` and `polygon_count` are the call's own: a clip started from
// inside the caller's operation gets a context of its own.
class Context {
public:
    Context(double eps, int32_t polygon_count) : eps(eps), polygon_count(polygon_count) {}
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Changed only by restart(), between attempts.
    double eps;
    const int32_t polygon_count;

    Vertex* vertices = nullptr;  // head of the vertex list
    EdgeList edge_list;

    InputLog input;  // kept by restart()

    // Open branches met by this attempt: how many, and the kind of the first.
    void open_branch(OpenBranch kind) {
        if (open_branches++ == 0) first_open_branch = kind;
    }
    bool unresolved() const { return open_branches != 0; }
    int64_t open_branches = 0;
    OpenBranch first_open_branch = OpenBranch::SplitCapped;

    // This attempt is the last one: its tolerance is the finest the call runs on.
    bool last_attempt = true;
    // Some outline runs a stretch twice in the same direction (an edge with a
    // winding of magnitude two or more): the depth beside such a stretch moves by
    // one level where the outline counts twice, so one region can be classified
    // differently in different strips whatever the tolerance. On the last attempt
    // marks that do not close there are counted here, not taken as open branches.
    // (Coarser tolerances also make such edges, from separate sides within eps of
    // each other; only on the finest are they the outline's own.) Set on the last
    // attempt only, the one that reads it.
    bool multi_wound = false;
    int64_t unclosed_multi_wound = 0;

    PhaseMarks* phase_marks = nullptr;  // kept by restart()
    void phase_done(const char* phase) {
        if (phase_marks) phase_marks->reached(phase);
    }

    // Frees the whole graph of this attempt and starts the next one, empty, on
    // the tolerance `finer`; the input log stays.
    void restart(double finer);

    Vertex* vertex_new(double x, double y);
    Vertex* vertex_copy(Vertex* v);  // stands right behind v in the vertex list
    Edge* edge_new(Vertex* low, Vertex* high);  // windings empty, in no list
    Ring* ring_alloc();

    // Detaches e from both ends and unlinks it from the edge list; the record
    // stays in the pool until the call ends.
    void edge_delete(Edge* e);

    // Calls visit(e) for every edge of the edge list, in the order the records
    // were made rather than in list order, for a pass whose effect on each edge
    // depends on that edge alone. An edge is in the list when it has a back link
    // or is the head: unlinking clears the links, and a record that was never
    // linked has none.
    template <typename Visit>
    void for_each_listed_edge(Visit&& visit) {
        const Edge* head = edge_list.head();
        edge_pool_.for_each([&](Edge& e) {
            if (e.prev || &e == head) visit(&e);
        });
    }

    // One unit of work of a phase's main loop: now and then it asks the call's
    // control whether to stop, and throws Interrupted when it says so.
    void tick() { pacer.tick(); }
    WorkPacer pacer;

private:
    RecordPool<Vertex> vertex_pool_;
    RecordPool<Edge> edge_pool_;
    RecordPool<Ring> ring_pool_;
};

// The tolerant vertex order: lexicographic on (x, y) with a dead band of eps, the
// tolerance always applied to b. Not transitive.
inline int point_compare(double ax, double ay, double bx, double by, double eps) {
    if (bx - eps > ax) return -1;
    if (ax > bx + eps) return 1;
    if (by - eps > ay) return -1;
    if (ay > by + eps) return 1;
    return 0;
}

inline int vertex_compare(const Vertex* a, const Vertex* b, double eps) {
    return point_compare(a->x, a->y, b->x, b->y, eps);
}

inline bool vertices_coincide(const Vertex* a, const Vertex* b, double eps) {
    return vertex_compare(a, b, eps) == 0;
}

inline void vertex_add_edge(Vertex* v, Edge* e) { v->edges.push_back(e); }

// Removes the first entry equal to e, closing the gap; nothing when e is absent.
void vertex_remove_edge(Vertex* v, Edge* e);

}  // namespace polyweave
