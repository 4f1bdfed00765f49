// The whole clip pipeline after reading, phase by phase.
#pragma once

#include "polyweave/call_control.hpp"
#include "polyweave/graph.hpp"
#include "polyweave/region_oracle.hpp"

namespace polyweave {

// Sorting, folding, the two vertex-on-edge loops around the crossing sweep, and
// the overlap merging: the planar graph ready for classification.
void build_planar_graph(Context& ctx);

enum class Outcome {
    Rings,         // `top_level` holds the result rings, in output order
    Empty,         // nothing selected (or nothing read): the module returns None
    OracleFailed,  // the oracle answered -1; its error stands
};

struct PipelineResult {
    Outcome outcome = Outcome::Empty;
    Ring* top_level = nullptr;  // rings linked through `next`, each a ring_next chain
};

// Runs every phase after reading: an empty vertex list gives Empty. The phases before
// classification and those after it run outside the interpreter as far as `control`
// is concerned; the oracle is asked inside it. Throws Interrupted when the control
// asks to stop.
PipelineResult run_pipeline(Context& ctx, RegionOracle& oracle, CallControl* control = nullptr);

}  // namespace polyweave
