// How a long clip call stays answerable while the core works: the caller's control is
// told when the phases ahead touch no interpreter object and when they do again, and is
// asked every few milliseconds of work whether to stop (a Ctrl-C, say).
#pragma once

#include <chrono>
#include <cstdint>

namespace polyweave {

// Thrown by a phase when the control asks to stop. Every record of the call lives in its
// Context, so unwinding frees the partial graph; the reason is the control's to report.
struct Interrupted {};

class CallControl {
public:
    virtual ~CallControl() = default;
    // The phases ahead touch no interpreter object.
    virtual void leave_interpreter() {}
    // The next phase does: it asks the oracle, or the caller builds the result.
    virtual void enter_interpreter() {}
    // Asked every few milliseconds of work; true stops the call.
    virtual bool stop_requested() { return false; }
};

// Leaves the interpreter for the phases of one scope and enters it again however the
// scope ends.
class OutsideInterpreter {
public:
    explicit OutsideInterpreter(CallControl* control) : control_(control) {
        if (control_) control_->leave_interpreter();
    }
    ~OutsideInterpreter() {
        if (control_) control_->enter_interpreter();
    }
    OutsideInterpreter(const OutsideInterpreter&) = delete;
    OutsideInterpreter& operator=(const OutsideInterpreter&) = delete;

private:
    CallControl* control_;
};

// Counts the units of work of the phases' main loops. Every `ticks_per_look` units it
// looks at the clock, and once `interval` has passed since the last question it asks
// the control, so a unit may cost anything from nanoseconds to a long walk of the sweep
// without the questions becoming either too rare or too frequent.
class WorkPacer {
public:
    static constexpr uint32_t ticks_per_look = 32;
    static constexpr std::chrono::milliseconds interval{5};

    void set_control(CallControl* control);
    CallControl* control() const { return control_; }

    void tick() {
        if (--ticks_left_ == 0) look();
    }

private:
    void look();

    CallControl* control_ = nullptr;
    uint32_t ticks_left_ = ticks_per_look;
    std::chrono::steady_clock::time_point last_question_{};
};

}  // namespace polyweave
