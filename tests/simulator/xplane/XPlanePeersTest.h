#pragma once

#include "XPlaneTestAccess.h"

#include "core/AppConfig.h"
#include "model/MetaTypes.h"
#include "peers/FakePlugin.h"
#include "peers/FakeXPlane.h"
#include "peers/LogCapture.h"
#include "peers/TestSupport.h"

#include <QObject>
#include <QTest>

#include <memory>

namespace tarn::test {

// Base of the adapter test cases: one log capture and clock for the case, and
// for each test function a fresh FakeXPlane (with a foreign sender) on UDP
// and FakePlugin on an ipc socket of its own, the settings pointing at them.
class XPlanePeersTest : public QObject {
protected:
    void setUpTestCase()
    {
        AppConfig::setApplicationDirectoryOverride(makeEmptyDirectory(QStringLiteral("app")));
        model::registerMetaTypes();
        m_log = std::make_unique<LogCapture>(false);
    }

    // Socket files are named <socketName><n>.ipc, n counting the test functions.
    bool startPeers(const QString &socketName)
    {
        m_log->clear();
        m_xplane = std::make_unique<FakeXPlane>();
        if (!m_xplane->listen() || !m_xplane->addForeignSender())
            return false;
        AppConfig::instance().set(settingKeys::xplaneNetworkAddress, QStringLiteral("127.0.0.1"));
        AppConfig::instance().set(settingKeys::xplaneUdpPort, int(m_xplane->port()));
        m_ipcUrl = QStringLiteral("ipc://%1/%2%3.ipc").arg(testDirectory(), socketName).arg(++m_run);
        m_plugin = std::make_unique<FakePlugin>();
        return m_plugin->listen(m_ipcUrl);
    }

    void stopPeers()
    {
        m_plugin.reset();
        m_xplane.reset();
    }

    simulator::xplane::PluginEndpoint endpoint() const
    {
        simulator::xplane::PluginEndpoint endpoint;
        endpoint.ipcUrl = m_ipcUrl;
        return endpoint;
    }

    // An adapter whose plugin socket is open and attached to the plugin.
    std::unique_ptr<simulator::xplane::XPlaneAdapter> startAdapter(const simulator::xplane::PluginEndpoint &endpoint)
    {
        auto adapter = std::make_unique<simulator::xplane::XPlaneAdapter>(endpoint, m_clock);
        if (!QTest::qWaitFor(
                [&] {
                    return simulator::xplane::XPlaneAdapterTestAccess::socketReady(*adapter)
                        && simulator::xplane::XPlaneAdapterTestAccess::pluginAttached(*adapter)
                        && m_plugin->connectedPeers() == 1;
                },
                5000))
            qWarning("plugin socket did not attach");
        return adapter;
    }
    std::unique_ptr<simulator::xplane::XPlaneAdapter> startAdapter() { return startAdapter(endpoint()); }

    std::unique_ptr<LogCapture> m_log;
    ManualClock m_clock;
    std::unique_ptr<FakeXPlane> m_xplane;
    std::unique_ptr<FakePlugin> m_plugin;
    QString m_ipcUrl;
    int m_run = 0;
};

} // namespace tarn::test
