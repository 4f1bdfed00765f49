// The whole clip pipeline after reading, phase by phase.
#pragma once

#include <cstdint>
#include <vector>

#include "polyweave/call_control.hpp"
#include "polyweave/graph.hpp"
#include "polyweave/region_oracle.hpp"

namespace polyweave {

// Sorting, folding, the two vertex-on-edge loops around the crossing sweep, and
// the overlap merging: the planar graph ready for classification. Stops at the
// first open branch.
void build_planar_graph(Context& ctx);

enum class Outcome {
    Rings,  // `top_level` holds the result rings, in output order
    Empty,  // nothing selected (or nothing read): the module returns None
    OracleFailed,  // the oracle answered -1; its error stands
    Unresolved,  // every attempt, down to the finest tolerance, met an open branch
};

// An attempt abandoned at an open branch.
struct AbandonedAttempt {
    double eps;
    OpenBranch first;  // the branch that was met first
    int64_t open_branches;  // how many were met before the attempt stopped
};

struct PipelineResult {
    Outcome outcome = Outcome::Empty;
    Ring* top_level = nullptr;  // rings linked through `next`, each a ring_next chain
    // The attempts before the one that gave the outcome, coarsest first (with
    // Unresolved, every attempt made); empty when the first attempt settled it.
    std::vector<AbandonedAttempt> abandoned;
};

// Builds the rings of every polygon from the context's input log, as they are built
// when each polygon is handed to a RingBuilder as it is read, outside the interpreter as
// far as `control` is concerned. Throws Interrupted when the control asks to stop.
void build_input_rings(Context& ctx, CallControl* control = nullptr);

// The finest tolerance an attempt is run on: 2^-40 of the largest coordinate
// magnitude (plus one), a few thousand ulps of the coordinates, below which the
// tolerance bands are lost in the rounding of the tests themselves.
double finest_eps(const InputLog& input);

// Runs every phase after reading: an empty vertex list gives Empty. When an
// attempt meets an open branch, its graph is freed and the overlay runs again
// from the input log on eps / 1000, and so on down to finest_eps (an attempt on a
// tolerance that is not above it, or not finite, is the last; there, marks that
// do not close beside a stretch that one outline runs twice in one direction are
// no open branch, see Context::multi_wound). The oracle is asked
// about each distinct state at most once over all attempts: its answers are kept
// for the whole call. The result rings live in `ctx`, which holds the graph of the
// attempt that gave them. The phases before classification and those after it run
// outside the interpreter as far as `control` is concerned; the oracle is asked inside
// it. Throws Interrupted when the control asks to stop.
PipelineResult run_pipeline(Context& ctx, RegionOracle& oracle, CallControl* control = nullptr);

}  // namespace polyweave
