// The table of routines that R may call.
#pragma once

#include <R_ext/Rdynload.h>

// R keeps every routine as a DL_FUNC; the detour through void (*)() is the
// cast that converts any function pointer without a warning.
template <class Function>
DL_FUNC routine(Function* function) {
    return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(function));
}

void tessel_register_routines(DllInfo* dll);

// Adds a .Call routine to the table: the test builds' own entries
// (lifecycle/test_entries.cpp, compiled into them alone) add theirs while
// the library loads, before R's loader asks for the table. True, so that a
// static initialiser can make the call.
bool tessel_add_call_routine(const R_CallMethodDef& added);
