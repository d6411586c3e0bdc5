/*
 * Stands in for the real protocol manager and turns each call into a line of text that tests can
 * compare. The overrides that can be delayed sleep first, without the lock, and then store any
 * copy of their argument and the line under one hold of m_lock, so the copies stay in the order of
 * their lines. Tests steer the answers through the atomic settings and AnswerAdd, and read results
 * through getters that return snapshots taken under the same lock, which makes reading possible
 * while adapter threads still call.
 */
#pragma once

// Header-only: include from tests that link libgearbox.

#include "gearbox/protocol/protocol_manager.h"

#include "cloud/cloud_guid.h"
#include "system/qorlib/thread_safety.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A protocol manager that writes nothing: it records each call with the
// calling thread, keeps copies of the records it was given, and answers
// AddFixture with ids of its own (node 00:..:42, serials from 1) unless told
// otherwise. Callable
// from any number of threads at once.
class RecordingProtocolManager : public GearBox::ProtocolManager {
public:
    // The thread is taken inside the recorded call itself, so it is the caller's, which lets a
    // test check where an adapter does its work.
    struct Call {
        std::string text;
        pthread_t thread;
    };

    // Each call sleeps this long before it returns, to hold an adapter in
    // the middle of its work.
    std::atomic<unsigned> callDelayUs{0};
    // Whether the next AddFixture answers with an invalid id.
    std::atomic<bool> failAdd{false};
    // What DoesFixtureExist answers.
    std::atomic<bool> fixtureExists{false};

    // The same serial gives the same id, so a test can work out what AddFixture answered: the
    // first call on a new manager takes Id(1) unless told otherwise.
    static cloud::Guid Id(std::uint32_t serial)
    {
        Gut::DeviceId node;
        node[5] = 0x42;
        return cloud::Guid(node, serial);
    }
    static std::string Text(cloud::Guid const& id)
    {
        qor::cstring text;
        text << id;
        return text;
    }

    // Const in the interface, yet it records, which is why the lock and the call list are mutable.
    bool DoesFixtureExist(GearBox::FixtureEntity const& entity) const override
    {
        Pause();
        Add("DoesFixtureExist " + entity.GetTcpIpAddress());
        return fixtureExists.load();
    }
    cloud::Guid AddFixture(GearBox::FixtureEntity const& entity) override
    {
        Pause();
        // A serial is used up by every call, even one answered by an invalid or a queued id: if
        // the first call gets a queued id, the second gets serial 2. It is drawn before the lock,
        // so concurrent calls may be recorded out of serial order.
        cloud::Guid id = Id(m_nextSerial++);
        // The exchange reads and clears the flag in one step, so of several concurrent calls just
        // one takes the failure.
        if (failAdd.exchange(false))
            id.SetInvalid();
        qor::checked_lock hold(m_lock);
        // A queued id replaces whatever was chosen above, the invalid id included. Answers are
        // used once each, in the order they were queued.
        if (!m_addAnswers.empty()) {
            id = m_addAnswers.front();
            m_addAnswers.erase(m_addAnswers.begin());
        }
        m_fixtures.push_back(entity);
        Record("AddFixture " + entity.GetName() + " " + entity.GetType() + " " + entity.GetState() + " " +
               entity.GetTcpIpAddress() + " protocol " + std::to_string(entity.GetProtocol()) + " " +
               entity.GetAutoPatchInfo() + " -> " + Text(id));
        return id;
    }
    void UpdateFixture(cloud::Guid const& id, GearBox::FixtureEntity const& entity) override
    {
        Pause();
        qor::checked_lock hold(m_lock);
        // Updates go into the same list as additions, so Fixtures() holds both in call order; the
        // texts tell them apart.
        m_fixtures.push_back(entity);
        Record("UpdateFixture " + Text(id) + " product " + Narrow(entity.GetProductName()));
    }
    void InsertLayer(cloud::Guid const& id, GearBox::LayerEntity const& layer) override
    {
        Pause();
        qor::checked_lock hold(m_lock);
        m_layers.push_back(layer);
        // The text names only the fixture; what the layer held is found through Layers().
        Record("InsertLayer " + Text(id));
    }
    void RemoveFixture(cloud::Guid const& id) override
    {
        Pause();
        Add("RemoveFixture " + Text(id));
    }
    void SetMediaLibraries(cloud::Guid const& id, GearBox::MediaLibraries const& libraries) override
    {
        Pause();
        // The text is built before the lock is taken, as it needs only the arguments, so other
        // threads are not held up by the formatting. An empty list leaves just the id, without
        // brackets.
        std::string text = "SetMediaLibraries " + Text(id);
        for (GearBox::MediaLibrary const& library : libraries.GetLibraries())
            text += " [" + Narrow(library.GetName()) + " type " + std::to_string(library.GetLibraryType()) +
                    " version " + std::to_string(library.GetVersion()) + " number " +
                    std::to_string(library.GetNumber()) + " dmx " + std::to_string(library.GetDmxRangeMin()) + ".." +
                    std::to_string(library.GetDmxRangeMax()) + " libraries " +
                    std::to_string(library.GetSubLibraryCount()) + " elements " +
                    std::to_string(library.GetSubElementCount()) + " url '" + library.GetUrl() + "' hash '" +
                    library.GetImageHash() + "']";
        qor::checked_lock hold(m_lock);
        m_libraries.push_back(libraries);
        Record(text);
    }
    void SetMediaElements(cloud::Guid const& id, GearBox::MediaElements const& elements) override
    {
        Pause();
        std::string text = "SetMediaElements " + Text(id) + " library " + std::to_string(elements.GetLibraryNumber()) +
                           " type " + std::to_string(elements.GetLibraryType()) + " version " +
                           std::to_string(elements.GetVersion());
        for (auto const& [number, element] : elements.GetMediaElementMap())
            text += " [" + std::to_string(number) + " '" + Narrow(element.GetName()) + "' dmx " +
                    std::to_string(element.GetDmxRangeMin()) + ".." + std::to_string(element.GetDmxRangeMax()) + "]";
        // Effect and generic elements appear only as counts; a test that needs their contents
        // takes the copy from Elements().
        text += " effects " + std::to_string(elements.GetEffectElementMap().size()) + " generic " +
                std::to_string(elements.GetGenericElementMap().size());
        qor::checked_lock hold(m_lock);
        m_elements.push_back(elements);
        Record(text);
    }
    void DeleteLibrary(cloud::Guid const& id, GearBox::MediaLibrary library) override
    {
        Pause();
        // No copy is kept of a deleted library, so its number in the text is all that a test can
        // check.
        Add("DeleteLibrary " + Text(id) + " " + std::to_string(library.GetNumber()));
    }
    void UpdateLibrary(cloud::Guid const& id, GearBox::MediaLibrary library) override
    {
        Pause();
        qor::checked_lock hold(m_lock);
        // Kept apart from the lists given to SetMediaLibraries, so that a single update can be
        // told from a full replacement.
        m_updatedLibraries.push_back(library);
        Record("UpdateLibrary " + Text(id) + " " + std::to_string(library.GetNumber()) + " " +
               std::to_string(library.GetLibraryType()) + " " + library.GetImageHash());
    }
    void UpdateElement(cloud::Guid const& id, GearBox::MediaElement element) override
    {
        Pause();
        qor::checked_lock hold(m_lock);
        m_updated.push_back(element);
        Record("UpdateElement " + Text(id) + " " + std::to_string(element.GetNumber()) + " " +
               std::to_string(element.GetLibraryId()) + " " + std::to_string(element.GetLibraryType()) + " " +
               element.GetImageHash());
    }

    // These four record at once, without Pause, so callDelayUs does not slow them.
    void UpdateId(qor::string<char> const& id) override { Add("UpdateId " + std::string(id.c_str())); }
    void Start() override { Add("Start"); }
    void Stop() override { Add("Stop"); }
    void StartListening() override { Add("StartListening"); }

    // The next AddFixture answers with this id (an object of the model, say).
    void AnswerAdd(cloud::Guid const& id)
    {
        qor::checked_lock hold(m_lock);
        m_addAnswers.push_back(id);
    }

    // Returned by value: a reference would let the caller read the list after the lock is gone,
    // while another thread appends to it.
    std::vector<Call> Calls() const
    {
        qor::checked_lock hold(m_lock);
        return m_calls;
    }
    std::vector<std::string> Texts() const
    {
        // Works on the snapshot from Calls(), so the lock is not held while the texts are copied
        // out.
        std::vector<std::string> texts;
        for (Call const& call : Calls())
            texts.push_back(call.text);
        return texts;
    }
    std::size_t CallsFrom(pthread_t thread) const
    {
        std::size_t count = 0;
        // Thread ids are compared with pthread_equal because pthread_t is opaque. An id may be
        // reused once its thread has been joined, so counts for short-lived threads can merge
        // unless the log is cleared between them.
        for (Call const& call : Calls())
            count += pthread_equal(call.thread, thread) != 0;
        return count;
    }
    std::vector<GearBox::FixtureEntity> Fixtures() const
    {
        qor::checked_lock hold(m_lock);
        return m_fixtures;
    }
    std::vector<GearBox::MediaLibraries> Libraries() const
    {
        qor::checked_lock hold(m_lock);
        return m_libraries;
    }
    std::vector<GearBox::MediaElements> Elements() const
    {
        qor::checked_lock hold(m_lock);
        return m_elements;
    }
    std::vector<GearBox::MediaElement> UpdatedElements() const
    {
        qor::checked_lock hold(m_lock);
        return m_updated;
    }
    std::vector<GearBox::MediaLibrary> UpdatedLibraries() const
    {
        qor::checked_lock hold(m_lock);
        return m_updatedLibraries;
    }
    std::vector<GearBox::LayerEntity> Layers() const
    {
        qor::checked_lock hold(m_lock);
        return m_layers;
    }
    // Forgets what was recorded but not how to answer: queued ids, the atomic settings and the
    // serial counter stay. After two additions and a Clear, the next own id has serial 3.
    void Clear()
    {
        qor::checked_lock hold(m_lock);
        m_calls.clear();
        m_fixtures.clear();
        m_libraries.clear();
        m_elements.clear();
        m_updated.clear();
        m_updatedLibraries.clear();
        m_layers.clear();
    }

private:
    // Each wide character's low byte, enough for the texts the tests use.
    static std::string Narrow(qor::gstring const& text)
    {
        std::string narrow;
        // Different texts can become equal here: U+0141 has the low byte 0x41 and comes out as
        // 'A'.
        for (wchar_t const c : text)
            narrow += static_cast<char>(c);
        return narrow;
    }
    // For overrides that keep no copy. It takes the lock itself, so code that already holds m_lock
    // calls Record instead.
    void Add(std::string const& text) const
    {
        qor::checked_lock hold(m_lock);
        Record(text);
    }
    // Under the lock.
    void Record(std::string const& text) const GUT_REQUIRES(m_lock) { m_calls.push_back({text, pthread_self()}); }
    // Outside the lock, so that adapters' calls overlap.
    void Pause() const
    {
        // The delay is read once per call, so a test may change it while adapters run. As the
        // overrides pause before they record, a call still sleeping is not yet in Calls().
        if (unsigned const delay = callDelayUs.load())
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
    }

    std::atomic<std::uint32_t> m_nextSerial{1};
    // Guards every list below; the serial counter and the settings are atomic and are used without
    // it.
    mutable qor::checked_mutex m_lock;
    mutable std::vector<Call> m_calls GUT_GUARDED_BY(m_lock);
    std::vector<cloud::Guid> m_addAnswers GUT_GUARDED_BY(m_lock);
    std::vector<GearBox::FixtureEntity> m_fixtures GUT_GUARDED_BY(m_lock);
    std::vector<GearBox::MediaLibraries> m_libraries GUT_GUARDED_BY(m_lock);
    std::vector<GearBox::MediaElements> m_elements GUT_GUARDED_BY(m_lock);
    std::vector<GearBox::MediaElement> m_updated GUT_GUARDED_BY(m_lock);
    std::vector<GearBox::MediaLibrary> m_updatedLibraries GUT_GUARDED_BY(m_lock);
    std::vector<GearBox::LayerEntity> m_layers GUT_GUARDED_BY(m_lock);
};

} // namespace testsupport
