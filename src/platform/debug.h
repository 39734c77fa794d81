// Debugger output, the service's diagnostic channel, and the reports of
// faults that are told whether or not it is read.
#pragma once

#include <string_view>

namespace orv {

class IDebugOutput {
public:
    virtual ~IDebugOutput() = default;
    virtual void Write(std::u16string_view text) = 0;
    // A fault the user should hear of even where debug lines are off (a save
    // that failed). Where debugger output is the only channel, it is one.
    virtual void Report(std::u16string_view text) { Write(text); }
};

} // namespace orv
