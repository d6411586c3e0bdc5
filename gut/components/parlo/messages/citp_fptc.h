#pragma once

#include "parlo/messages/citp_header.h"

#include <QMetaType>

#include <vector>

namespace CITP {

// The FPTC layer: fixture patch, named by a second cookie at offsets 20 to
// 23 ("Ptch", "SPtc") and followed by a content hint.
class Msg_FPTC : public Msg_Header {
public:
    Msg_FPTC() = default;
    Msg_FPTC(QString const& cookie, unsigned int contentHint);
    // Reads the header, then the cookie and the hint; a buffer too short for
    // either leaves it empty or 0.
    explicit Msg_FPTC(QByteArray const& bytes);
    Msg_FPTC(Msg_FPTC const&) = default;
    Msg_FPTC& operator=(Msg_FPTC const&) = default;
    ~Msg_FPTC() override;

    // The FPTC cookie of a raw message that holds the whole layer (28
    // bytes); empty otherwise.
    static QString GetCookie(QByteArray const& bytes);

    QString const& GetFptcCookie() const { return m_cookie; }
    unsigned int GetContentHint() const { return m_contentHint; }

private:
    friend QByteArray& operator>>(QByteArray& out, Msg_FPTC const& message);
    friend QString& operator>>(QString& text, Msg_FPTC const& message);

    QString m_cookie;
    unsigned int m_contentHint = 0;
};

// One fixture of a media server's patch; read only.
class Msg_FPTC_PTCH : public Msg_FPTC {
public:
    Msg_FPTC_PTCH() = default;
    explicit Msg_FPTC_PTCH(QByteArray const& bytes);
    Msg_FPTC_PTCH(Msg_FPTC_PTCH const&) = default;
    Msg_FPTC_PTCH& operator=(Msg_FPTC_PTCH const&) = default;
    ~Msg_FPTC_PTCH() override;

    unsigned short GetFixtureIdentifier() const { return m_fixtureIdentifier; }
    unsigned char GetUniverse() const { return m_universe; }
    unsigned short GetChannel() const { return m_channel; }
    unsigned short GetChannelCount() const { return m_channelCount; }
    QString const& GetFixtureMake() const { return m_fixtureMake; }
    QString const& GetFixtureName() const { return m_fixtureName; }

private:
    friend QString& operator>>(QString& text, Msg_FPTC_PTCH const& message);

    unsigned short m_fixtureIdentifier = 0;
    unsigned char m_universe = 0;
    unsigned short m_channel = 0;
    unsigned short m_channelCount = 0;
    QString m_fixtureMake;
    QString m_fixtureName;
};

// Asks for the patch of the fixtures listed, of every fixture when the list
// is empty; write only.
class Msg_FPTC_SPTC : public Msg_FPTC {
public:
    // The count on the wire is 16 bits: a longer list is cut to its first
    // 65,535 identifiers, so that the count always matches what follows.
    static constexpr std::size_t MaxIdentifiers = 65535;

    explicit Msg_FPTC_SPTC(std::vector<unsigned short> const* fixtureIdentifiers);
    Msg_FPTC_SPTC(Msg_FPTC_SPTC const&) = default;
    Msg_FPTC_SPTC& operator=(Msg_FPTC_SPTC const&) = default;
    ~Msg_FPTC_SPTC() override;

private:
    friend QByteArray& operator>>(QByteArray& out, Msg_FPTC_SPTC const& message);

    std::vector<unsigned short> m_fixtureIdentifiers;
};

// The layer's writer leaves the size to the message's own writer.
QByteArray& operator>>(QByteArray& out, Msg_FPTC const& message);
QByteArray& operator>>(QByteArray& out, Msg_FPTC_SPTC const& message);
QString& operator>>(QString& text, Msg_FPTC const& message);
QString& operator>>(QString& text, Msg_FPTC_PTCH const& message);

} // namespace CITP

Q_DECLARE_METATYPE(CITP::Msg_FPTC_PTCH)
