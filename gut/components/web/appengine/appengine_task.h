#pragma once

#include "system/qorlib/bitvec.h"
#include "system/qorlib/thread_safety.h"
#include "task/queue/TaskBase.h"

#include <QMetaMethod>
#include <QPointer>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TaskManager;

namespace AppEngine {

// How a task ended: ok, or the text of why not.
struct Outcome {
    bool ok = true;
    std::string error;

    static Outcome Failed(std::string text) { return Outcome{false, std::move(text)}; }
};

// What the text of a task no body does here reads.
inline constexpr char const* NotAvailable = "not available on this host";

// The base of the console's long operations. A task runs once on the task
// manager's queue; its receiver's slot is invoked afterwards with the
// outcome for it to take with TaskManager::TakeCompletion. What a task does
// is its default body, or the body a host installed for its kind.
class Task : public ::Task::TaskBase {
    Q_OBJECT

public:
    enum class Kind : int {
        AutoUserKinds = 0,
        GenerateAutoPalettes = 1,
        Unpatch = 2,
        DeleteFixtures = 3,
        FixtureReplicate = 4,
    };
    static constexpr int KindCount = 5;
    // A host's work for a kind of task, run on the queue's thread.
    using Body = std::function<Outcome(Task&)>;

    Task();
    ~Task() override;

    virtual Kind GetKind() const = 0;
    std::wstring GetDescription() override;
    // The host's body when one is installed, else the default; what either
    // throws is a failure with its text.
    ::Task::Progress::Result Execute() override;
    // Invokes the receiver's slot, on its thread, once DoTask has returned.
    void Finish() override;

    // Handed back with the completion: the caller's mark of what started it.
    void SetTag(std::string tag) { m_tag = std::move(tag); }
    std::string const& Tag() const { return m_tag; }
    // On the thread of DoTask, as the task manager takes the task.
    virtual void Prepare() {}
    // Set once Execute ran.
    Outcome const& GetOutcome() const { return m_outcome; }

    // The body a host gives the kind; an empty one puts the default back.
    // Process-wide; takes effect for tasks that start executing afterwards.
    static void InstallBody(Kind kind, Body body);

protected:
    // What a task does when no host installed a body: the console's own
    // work is not here, so by default a task fails with NotAvailable.
    virtual Outcome DefaultBody();

private:
    friend class ::TaskManager;

    static Body BodyFor(Kind kind);

    std::string m_tag;
    Outcome m_outcome;
    QPointer<QObject> m_receiver;
    QMetaMethod m_slot;
    // DoTask has returned: the completion may go. A leaf lock.
    qor::checked_mutex m_handLock;
    std::condition_variable m_handed;
    bool m_handedOver GUT_GUARDED_BY(m_handLock) = false;
};

class AutoUserKindsTask : public Task {
    Q_OBJECT

public:
    Kind GetKind() const override { return Kind::AutoUserKinds; }
};

class GenerateAutoPalettesTask : public Task {
    Q_OBJECT

public:
    struct Settings {
        std::uint32_t alignmentSpacing = 0;
        bool groups[3] = {false, false, false};
        bool intensity = false;
        bool position = false;
        bool colour = false;
        bool beam = false;
        std::uint32_t maxGroupRepeat = 0;
        bool separateColour = false;
        bool separateBeam = false;
        qor::bitvec userZones;
    };

    explicit GenerateAutoPalettesTask(Settings settings) : m_settings(std::move(settings)) {}
    Kind GetKind() const override { return Kind::GenerateAutoPalettes; }
    Settings const& GetSettings() const { return m_settings; }

private:
    Settings const m_settings;
};

// A task on the console's current selection, as it stood when the task was
// taken: a later request that selects again does not change what an earlier
// task works on.
class SelectionTask : public Task {
    Q_OBJECT

public:
    std::vector<unsigned int> const& Fixtures() const { return m_fixtures; }
    void Prepare() override;

private:
    std::vector<unsigned int> m_fixtures;
};

// Removes every patch record of the selected fixtures, in one edit session
// of the current show committed once.
class UnpatchTask : public SelectionTask {
    Q_OBJECT

public:
    Kind GetKind() const override { return Kind::Unpatch; }

protected:
    Outcome DefaultBody() override;
};

// Removes the selected fixtures from the current show's fixture array, in
// one edit session committed once.
class DeleteFixturesTask : public SelectionTask {
    Q_OBJECT

public:
    Kind GetKind() const override { return Kind::DeleteFixtures; }

protected:
    Outcome DefaultBody() override;
};

class FixtureReplicateTask : public SelectionTask {
    Q_OBJECT

public:
    Kind GetKind() const override { return Kind::FixtureReplicate; }
};

} // namespace AppEngine
