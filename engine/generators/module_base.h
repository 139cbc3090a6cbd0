#pragma once

// The three-step process that the LUT generators and the frame processor share.
#include <cstdint>

namespace spx {

class ModuleBase {
public:
    virtual ~ModuleBase() = default;
    // Prepare, Execute, Finish; returns what Finish returns.
    virtual int32_t Process() {
        Prepare();
        Execute();
        return Finish();
    }
    virtual void Prepare() {}
    virtual void Execute() = 0;
    virtual int32_t Finish() { return 0; }
};

} // namespace spx
