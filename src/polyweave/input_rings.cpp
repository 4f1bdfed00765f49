#include "polyweave/input_rings.hpp"

#include <cmath>
#include <cstddef>

namespace polyweave {

RingBuilder::RingBuilder(Context& ctx, bool record) : ctx_(ctx), record_(record) {
    // Rings are appended at the end of whatever the list already holds.
    for (Vertex* v = ctx_.vertices; v; v = v->next) list_tail_ = v;
}

void RingBuilder::begin(int32_t polygon) {
    polygon_ = polygon;
    read_.clear();
    head_ = nullptr;
    count_ = 0;
    if (record_) ctx_.input.polygons.push_back(InputLog::Polygon{polygon, ctx_.input.xy.size() / 2});
}

void RingBuilder::add_vertex(double x, double y) {
    if (record_) {
        InputLog& log = ctx_.input;
        log.xy.push_back(x);
        log.xy.push_back(y);
        if (std::fabs(x) > log.largest) log.largest = std::fabs(x);
        if (std::fabs(y) > log.largest) log.largest = std::fabs(y);
    }
    read_.push_back(Coordinates{x, y});
    ++count_;
}

void RingBuilder::end() {
    if (count_ == 0) return;
    // The closing side is always part of the ring.
    after_.resize(read_.size());
    for (size_t k = 0; k + 1 < read_.size(); ++k) after_[k] = k + 1;
    after_.back() = 0;
    first_ = 0;
    if (count_ >= 3) remove_collinear();
    // A ring of two or fewer vertices encloses nothing, and its polygon index
    // simply owns no winding anywhere.
    if (count_ >= 3) {
        make_vertices();
        create_edges();
        append_ring();
    }
    read_.clear();
    head_ = nullptr;
    count_ = 0;
}

// Drops the middle vertex of every triangle U, V, W whose doubled signed area lies
// strictly within eps/2 of zero. A pass walks once around the ring; after a removal
// the walk moves on to W, so the new corner at W is looked at only by the next
// pass. Passes repeat while the last removal left more than two vertices.
void RingBuilder::remove_collinear() {
    const double eps = ctx_.eps;
    int64_t changed;
    do {
        changed = 0;
        size_t u = first_;
        do {
            const size_t v = after_[u];
            const size_t w = after_[v];
            const Coordinates& U = read_[u];
            const Coordinates& V = read_[v];
            const Coordinates& W = read_[w];
            const double cross = (W.y - V.y) * (U.x - V.x) - (W.x - V.x) * (U.y - V.y);
            if (eps * 0.5 > cross && cross > eps * (-0.5)) {
                after_[u] = w;
                if (v == first_) first_ = w;
                --count_;
                changed = count_ - 2;
            }
            u = after_[u];
        } while (u != first_ && count_ > 2);
    } while (changed > 0);
}

// The survivors as a closed ring of records, from the head in ring order.
void RingBuilder::make_vertices() {
    Vertex* prev = nullptr;
    size_t k = first_;
    for (int64_t n = 0; n < count_; ++n, k = after_[k]) {
        Vertex* v = ctx_.vertex_new(read_[k].x, read_[k].y);
        if (prev)
            prev->next = v;
        else
            head_ = v;
        prev = v;
    }
    prev->next = head_;
}

// One edge per ring side. A is the later input vertex of the side and B the
// earlier one, so vertex_compare(A, B) tells which way the outline runs along the
// side in the vertex order: +1 from low to high, -1 from high to low.
void RingBuilder::create_edges() {
    Vertex* a = head_;
    for (int64_t k = 0; k < count_; ++k) {
        Vertex* b = a->next;
        const int winding = vertex_compare(a, b, ctx_.eps);
        Edge* e = winding == -1 ? ctx_.edge_new(a, b) : ctx_.edge_new(b, a);
        e->windings.set(polygon_, winding);
        ctx_.edge_list.push_back(e);
        vertex_add_edge(a, e);
        vertex_add_edge(b, e);
        a = b;
    }
}

// The ring joins the vertex list from the vertex after its head round to the
// head, which becomes the list's last vertex.
void RingBuilder::append_ring() {
    Vertex* start = head_->next;
    head_->next = nullptr;
    if (list_tail_)
        list_tail_->next = start;
    else
        ctx_.vertices = start;
    list_tail_ = head_;
}

void replay_input(Context& ctx) {
    const InputLog& log = ctx.input;
    RingBuilder builder(ctx, false);
    for (size_t p = 0; p < log.polygons.size(); ++p) {
        const size_t end = p + 1 < log.polygons.size() ? log.polygons[p + 1].first : log.xy.size() / 2;
        builder.begin(log.polygons[p].index);
        for (size_t j = log.polygons[p].first; j < end; ++j) {
            builder.add_vertex(log.xy[2 * j], log.xy[2 * j + 1]);
            ctx.tick();
        }
        builder.end();
        ctx.tick();
    }
}

void read_polygons(Context& ctx, const std::vector<std::vector<Point>>& polygons) {
    RingBuilder builder(ctx);
    for (std::size_t i = polygons.size(); i-- > 0;) {
        builder.begin(static_cast<int32_t>(i));
        const std::vector<Point>& ring = polygons[i];
        for (std::size_t j = ring.size(); j-- > 0;) builder.add_vertex(ring[j].x, ring[j].y);
        builder.end();
    }
}

}  // namespace polyweave
