#pragma once

#include "cloud/cloud_object.h"
#include "system/ids/gutdeviceid.h"

#include <array>
#include <cstdint>

namespace qor {
class istream;
class ostream;
} // namespace qor

namespace pb {

// Channels of one DMX output of one node forced to a common level, seen by
// every node; the engines rebuild their override buffers from it. At most
// one per output while Add is the only way to make one.
class Highlight : public cloud::Object {
public:
    // The output: a logical node and its DMX output index.
    class Subject {
    public:
        Subject() = default;
        Subject(std::uint32_t id, std::uint16_t index) : m_id(id), m_index(index) {}

        std::uint32_t id() const { return m_id; }
        std::uint16_t index() const { return m_index; }
        void copy(Subject const& other) { *this = other; }
        bool Equals(Subject const& other) const { return m_id == other.m_id && m_index == other.m_index; }
        bool operator<(Subject const& other) const
        {
            return m_id != other.m_id ? m_id < other.m_id : m_index < other.m_index;
        }

    private:
        friend qor::istream& operator>>(qor::istream& stream, Subject& subject);
        std::uint32_t m_id = 0;
        std::uint16_t m_index = 0;
    };

    // The marked channels: channel n is bit n % 8 of byte n / 8.
    class Channels {
    public:
        static constexpr unsigned int Count = 512;
        static constexpr unsigned int Bytes = Count / 8;

        // Channel numbers below 512.
        void highlight(unsigned int channel);
        bool isHighlight(unsigned int channel) const;
        void copy(Channels const& other) { m_bits = other.m_bits; }
        // Whether any byte differed.
        bool copyChanged(Channels const& other);

    private:
        friend qor::ostream& operator<<(qor::ostream& stream, Channels const& channels);
        friend qor::istream& operator>>(qor::istream& stream, Channels& channels);
        std::array<std::uint8_t, Bytes> m_bits{};
    };

    struct Traits {
        static bool Equals(cloud::HObject<cloud::Object> const& object, Subject const& subject);
        // Owned by this process; the flag is not used.
        static Highlight* New(Subject const& subject, bool);
    };

    // How long Add waits for the group's cross-node lock.
    static constexpr unsigned int AddLockTimeoutMs = 5000;

    // Group 263.
    static cloud::HGroup parray;

    // The factory's: the state comes from Read.
    Highlight(cloud::Cloud* owner, unsigned int group);
    // A new highlight in the playback cloud, value 0, no channel marked.
    Highlight(Subject const& subject, Gut::Guid const& owner);
    Highlight(Highlight const&) = default;

    // 85 bytes: subject id and index, owner, value, channels.
    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    Subject const& subject() const { return m_subject; }
    Gut::Guid const& owner() const { return m_owner; }
    std::uint8_t value() const { return m_value; }
    Channels const& highlights() const { return m_highlights; }
    bool isHighlight(unsigned int channel) const { return m_highlights.isHighlight(channel); }
    bool isSubject(Subject const& subject) const { return m_subject.Equals(subject); }
    // Whether the value or any channel changed.
    bool updateHighlights(std::uint8_t value, Channels const& channels);

    static void Initialize();
    static void Finalize();

    // The subject's highlight, or an empty handle.
    static cloud::HObject<Highlight> Find(Subject const& subject);
    // Makes the subject's highlight under the group's cross-node lock: false
    // with `out` on the one that exists already, or empty when the lock was
    // not granted within AddLockTimeoutMs.
    static bool Add(Subject const& subject, cloud::HObject<Highlight>& out);
    // Sends the object's new state to every node.
    static void Update(cloud::HObject<Highlight> const& highlight);
    static void Remove(cloud::HObject<Highlight> const& highlight);

private:
    Subject m_subject;
    Gut::Guid m_owner;
    std::uint8_t m_value = 0;
    Channels m_highlights;
};

qor::ostream& operator<<(qor::ostream& stream, Highlight::Subject const& subject);
qor::istream& operator>>(qor::istream& stream, Highlight::Subject& subject);
qor::ostream& operator<<(qor::ostream& stream, Highlight::Channels const& channels);
qor::istream& operator>>(qor::istream& stream, Highlight::Channels& channels);

} // namespace pb
