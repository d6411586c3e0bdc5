#pragma once

namespace Gut {

// A change notice that travels by pointer in a local message, for its
// receiver to read and delete.
class Signal {
public:
    Signal() = default;
    virtual ~Signal() = default;
    Signal(Signal const&) = delete;
    Signal& operator=(Signal const&) = delete;
};

} // namespace Gut
