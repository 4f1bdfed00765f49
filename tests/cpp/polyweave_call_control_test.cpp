// The pipeline's side of the call control: the phases before and after the
// classification run outside the interpreter, the oracle is asked inside it, a long
// call asks the control every few milliseconds, and a stop unwinds with the
// interpreter entered again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "polyweave/call_control.hpp"
#include "polyweave/input_rings.hpp"
#include "polyweave/pipeline.hpp"

using namespace polyweave;

namespace {

// n vertical teeth on a spine below y = 0; with its mirror image, n * n overlaps.
std::vector<std::vector<Point>> combs(int n) {
    std::vector<Point> a = {{-1.0, -1.0}, {n + 1.0, -1.0}, {n + 1.0, 0.0}};
    for (int k = n - 1; k >= 0; --k) {
        a.push_back({k + 0.75, 0.0});
        a.push_back({k + 0.75, double(n)});
        a.push_back({k + 0.25, double(n)});
        a.push_back({k + 0.25, 0.0});
    }
    a.push_back({-1.0, 0.0});
    std::vector<Point> b;
    for (const Point& p : a) b.push_back({p.y, p.x});
    return {a, b};
}

struct RecordingControl : CallControl {
    void leave_interpreter() override {
        events.push_back("leave");
        outside = true;
    }
    void enter_interpreter() override {
        events.push_back("enter");
        outside = false;
    }
    bool stop_requested() override {
        ++questions;
        return questions > stop_after;
    }
    std::vector<std::string> events;
    bool outside = false;
    int questions = 0;
    int stop_after = 1 << 30;
};

struct BothOracle : RegionOracle {
    explicit BothOracle(const RecordingControl& control) : control(control) {}
    int inside(const std::vector<DepthEntry>& depths) override {
        if (control.outside) asked_outside = true;
        return depths.size() == 2 ? 1 : 0;
    }
    const RecordingControl& control;
    bool asked_outside = false;
};

}  // namespace

TEST(CallControl, OracleInsidePhasesOutside) {
    Context ctx(1e-9, 2);
    read_polygons(ctx, combs(40));
    RecordingControl control;
    BothOracle oracle(control);
    const PipelineResult run = run_pipeline(ctx, oracle, &control);
    EXPECT_EQ(run.outcome, Outcome::Rings);
    EXPECT_FALSE(oracle.asked_outside);
    EXPECT_EQ(control.events, (std::vector<std::string>{"leave", "enter", "leave", "enter"}));
    EXPECT_GT(control.questions, 0);  // the call takes well over the interval between questions
}

TEST(CallControl, StopUnwindsInsideTheInterpreter) {
    for (int stop_after : {0, 2}) {
        Context ctx(1e-9, 2);
        read_polygons(ctx, combs(60));
        RecordingControl control;
        control.stop_after = stop_after;
        BothOracle oracle(control);
        EXPECT_THROW(run_pipeline(ctx, oracle, &control), Interrupted);
        EXPECT_FALSE(control.outside);
        EXPECT_EQ(control.questions, stop_after + 1);
    }
}
