#pragma once

#include "playback/merrow/video/router_driver.h"

#include <QMetaObject>
#include <QNetworkRequest>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

class QNetworkReply;

namespace pb::Video {

// A Kumo router over HTTP: a frame's changed crosspoints (function 1018)
// posted as form fields to its options resource, a patched fixture's labels
// posted the same way, and every destination's source read back by a status
// request at the first tick after its patch and about every two seconds.
// The router is asked without any authentication.
class Kumo : public RouterDriver {
    Q_OBJECT

public:
    static constexpr std::uint16_t InputFunc = 1018;
    static constexpr unsigned int MaxPorts = 32;
    static constexpr unsigned int PollMs = 2000;

    explicit Kumo(QString const& id);
    ~Kumo() override;

    void Refresh() override;
    using Engine::Refresh;
    int AddFixture(std::uint32_t fixture, QString const& id) override;

    unsigned int Ports() const { return m_ports; }

    // The destinations (0-based) and sources a status answer reports, in
    // order; a destination number beyond the router's records is logged
    // against `address`.
    static void ParseStatus(std::string_view answer, QString const& address,
                            std::function<void(unsigned int destination, unsigned int source)> const& report);
    // The form that sets one parameter, the value percent-encoded.
    static QString FormBody(QString const& parameter, QString const& value);

signals:
    void Post(QString const& address, QNetworkRequest const& request, QString const& body);
    void Get(QString const& address, QNetworkRequest const& request);

public slots:
    void KeepTimeout() override;
    void ReadReply(QString const& address, QNetworkReply* reply);

private:
    QNetworkRequest OptionsRequest(QString const& query) const;
    void PostParameter(QString const& parameter, QString const& value);
    void GetStatus(unsigned int destination);

    std::uint32_t m_level = 1;
    unsigned int m_ports = 8;
    std::array<std::atomic<std::uint32_t>, MaxPorts> m_lastInput{};
    // Under m_lock: AddFixture appends on the engine thread, the tick takes
    // them on the Kumo thread.
    std::vector<std::uint32_t> m_pendingOutputs;
    // The Kumo thread's alone.
    unsigned int m_pollTimer = 0;
    bool m_warnedStatus = false;
    QMetaObject::Connection m_replies;
};

} // namespace pb::Video
