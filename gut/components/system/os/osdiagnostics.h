#pragma once

#include "system/os/oscriticalsection.h"
#include "system/os/osdiagnosticselement.h"
#include "system/qorlib/string.h"

#include <map>

namespace Os::Diagnostics {

class Manager;

// A diagnostics provider: fills an empty tree and answers whether it could.
// Destroying a registered provider unregisters it.
class Func {
public:
    Func() = default;
    Func(Func const&) = delete;
    Func& operator=(Func const&) = delete;
    virtual ~Func();

    virtual bool operator()(Tree& tree) = 0;

protected:
    // Leaves the manager; waits for a collection that is calling it.
    void Unregister();

private:
    friend class Manager;
    Manager* m_manager = nullptr;
};

// Binds a provider object and its member that fills the tree.
template <class T>
class Functor : public Func {
public:
    using Member = bool (T::*)(Tree&);

    Functor(T* object, Member member) : m_object(object), m_member(member) {}
    // Unregistered while this is still the object's type, so that a collection
    // on another thread never calls into a half-destroyed provider.
    ~Functor() override { Unregister(); }

    bool operator()(Tree& tree) override { return (m_object->*m_member)(tree); }

private:
    T* m_object;
    Member m_member;
};

// The process-wide registry of providers, each under a "!"-separated path.
class Manager {
public:
    static Manager& Get();

    Manager() = default;
    Manager(Manager const&) = delete;
    Manager& operator=(Manager const&) = delete;
    // Providers that outlive the manager must not reach back into it.
    virtual ~Manager();

    // False, changing nothing, when the provider is registered with any manager.
    bool Register(Func& func, qor::string<char> const& path);
    // False when the provider is not registered here.
    bool Unregister(Func& func);
    // Grafts each provider's answer under its path; a provider that fails is
    // left out and makes the answer false. Providers run one at a time under
    // the lock, so none runs after Unregister returned.
    bool GetDiagnostics(Tree& tree);

private:
    CriticalSection m_lock;
    std::map<Func*, qor::string<char>> m_funcs;
};

} // namespace Os::Diagnostics
