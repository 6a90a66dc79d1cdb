// The value of one name of the global environment, protected while the
// guard lives. An active binding is called with its errors trapped (a
// failing one reads as NULL); a promise is shown as it is, not forced.
#pragma once

#include <Rinternals.h>

// One pass over the global environment's names. Once an active binding has
// run R code, later names of the same pass may be gone.
struct WorkspacePass {
    bool code_ran = false;
};

class WorkspaceValue {
public:
    WorkspaceValue(SEXP name, WorkspacePass& pass);
    ~WorkspaceValue() { UNPROTECT(1); }
    WorkspaceValue(const WorkspaceValue&) = delete;
    WorkspaceValue& operator=(const WorkspaceValue&) = delete;

    SEXP get() const { return value_; }
    bool unbound() const { return value_ == R_UnboundValue; }
    // An active binding's value: its function made it for this reading.
    bool active() const { return active_; }

private:
    SEXP value_;
    bool active_;
};
