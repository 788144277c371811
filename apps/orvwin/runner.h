// Runs a parsed script from the event loop (also inside modal dialogs).
#pragma once

#include "script.h"

#include <memory>

namespace orv::orvwin {

class ScriptRunner {
public:
    explicit ScriptRunner(std::vector<ScriptStep> steps);
    ~ScriptRunner();
    // Steps before the first non-key step (keys held at start-up) are done
    // now; the rest start with the event loop.
    void StartUpKeys();
    void Start();
    bool QuitRequested() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orv::orvwin
