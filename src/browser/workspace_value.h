// The value of one name of the global environment, protected while the
// guard lives. An active binding is called with its errors trapped (a
// failing one reads as NULL); a promise is shown as it is, not forced.
#pragma once

#include <Rinternals.h>

class WorkspaceValue {
public:
    explicit WorkspaceValue(SEXP name);
    ~WorkspaceValue() { UNPROTECT(1); }
    WorkspaceValue(const WorkspaceValue&) = delete;
    WorkspaceValue& operator=(const WorkspaceValue&) = delete;

    SEXP get() const { return value_; }
    bool unbound() const { return value_ == R_UnboundValue; }

private:
    SEXP value_;
};
