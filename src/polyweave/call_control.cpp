/*
 * Turns counted work into occasional stop questions to the control, unwinding the phase by
 * exception on a yes.
 */
#include "polyweave/call_control.hpp"

namespace polyweave {

void WorkPacer::set_control(CallControl* control) {
    control_ = control;
    last_question_ = std::chrono::steady_clock::now();
}

void WorkPacer::look() {
    // Refilled before every exit, since tick() decrementing from zero would wrap around.
    ticks_left_ = ticks_per_look;
    if (!control_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_question_ < interval) return;
    last_question_ = now;
    if (control_->stop_requested()) throw Interrupted{};
}

}  // namespace polyweave
