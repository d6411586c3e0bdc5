#pragma once

#include <atomic>

namespace Hardware {

// Guards one callback registration against its removal while deliveries to
// it run on other threads. A delivery enters the gate before calling and
// leaves it after; once the gate is closed no delivery enters, and Close
// waits until the deliveries that entered on other threads have left. A
// delivery under way on the closing thread itself (a callback removing its
// own registration) is not waited for. Entering and leaving take no lock.
class CallbackGate {
public:
    CallbackGate() = default;
    CallbackGate(CallbackGate const&) = delete;
    CallbackGate& operator=(CallbackGate const&) = delete;

    // False once the gate is closed: the callback must not be called.
    bool Enter();
    void Leave();
    void Close();

private:
    std::atomic<bool> m_closed{false};
    std::atomic<int> m_inside{0};
};

// Enters a gate for a scope; the callback runs only when it is open.
class GatePass {
public:
    explicit GatePass(CallbackGate& gate) : m_gate(gate), m_open(gate.Enter()) {}
    ~GatePass()
    {
        if (m_open)
            m_gate.Leave();
    }
    GatePass(GatePass const&) = delete;
    GatePass& operator=(GatePass const&) = delete;

    explicit operator bool() const { return m_open; }

private:
    CallbackGate& m_gate;
    bool const m_open;
};

} // namespace Hardware
