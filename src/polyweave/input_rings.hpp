// Reading the input: one closed ring per polygon, near-collinear vertices dropped,
// short rings discarded, one edge per ring side with its winding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "polyweave/graph.hpp"

namespace polyweave {

// Builds the ring of one polygon from vertices handed over in reading order (the
// binding reads vertices from the last input index down, so the chain runs in
// reverse input order and its head is the vertex of the highest index). The
// coordinates wait in a buffer until the ring is complete, and only the vertices
// that survive the near-collinear removal become records.
class RingBuilder {
public:
    // Every vertex handed over is also kept in the context's input log, unless
    // the builder replays that log (`record` false).
    explicit RingBuilder(Context& ctx, bool record = true);

    void begin(int32_t polygon);
    void add_vertex(double x, double y);
    // Closes the ring, removes near-collinear vertices, and either discards the
    // ring (fewer than three vertices left) or creates its edges and appends the
    // ring to the vertex list.
    void end();

private:
    void remove_collinear();
    void make_vertices();
    void create_edges();
    void append_ring();

    struct Coordinates {
        double x;
        double y;
    };

    Context& ctx_;
    const bool record_;
    int32_t polygon_ = 0;
    std::vector<Coordinates> read_;  // in reading order
    std::vector<size_t> after_;  // the ring as the removal leaves it: next by index
    size_t first_ = 0;  // the ring's head, by index
    Vertex* head_ = nullptr;
    int64_t count_ = 0;
    Vertex* list_tail_ = nullptr;  // last vertex of the context's vertex list
};

// Builds the rings of a context from its input log, exactly as a RingBuilder given the
// same vertices polygon by polygon builds them (on the context's own tolerance): the
// rings of the input as the binding read it, and again those of a restarted context.
// A unit of work (ctx.tick) per vertex and per ring.
void replay_input(Context& ctx);

// Convenience for the core's own tests and fuzzers: reads polygons given as plain
// coordinate lists, polygon by polygon from the last, each from its last vertex.
struct Point {
    double x;
    double y;
};
void read_polygons(Context& ctx, const std::vector<std::vector<Point>>& polygons);

}  // namespace polyweave
