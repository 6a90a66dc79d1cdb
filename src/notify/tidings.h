// What an editor is told after R's commands: that the package list changed
// ("RFillLibList()", to the editor's server) and which tree files were
// rewritten ("UpdateOB(...)", to the Object Browser's server).
#pragma once

struct Tidings {
    bool package_list = false;
    bool workspace = false;
    bool libraries = false;

    Tidings& operator|=(const Tidings& other) {
        package_list = package_list || other.package_list;
        workspace = workspace || other.workspace;
        libraries = libraries || other.libraries;
        return *this;
    }
    // What is left of this once `told` is delivered.
    Tidings without(const Tidings& told) const {
        return Tidings{package_list && !told.package_list, workspace && !told.workspace,
                       libraries && !told.libraries};
    }
    bool trees() const { return workspace || libraries; }
    bool any() const { return package_list || trees(); }
};

// The Object Browser's notification for the trees rewritten: "UpdateOB('GlobalEnv')",
// "UpdateOB('libraries')" or "UpdateOB('both')"; null when none was.
inline const char* tessel_browser_update(const Tidings& tidings) {
    if (tidings.workspace && tidings.libraries) return "UpdateOB('both')";
    if (tidings.workspace) return "UpdateOB('GlobalEnv')";
    if (tidings.libraries) return "UpdateOB('libraries')";
    return nullptr;
}
