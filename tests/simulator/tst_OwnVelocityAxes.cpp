// Both bridges fill the own aircraft's velocities alike: north, east and up
// over the ground, in metres per second, whatever the aircraft's attitude.

#include "core/AppConfig.h"
#include "core/Clock.h"
#include "model/MetaTypes.h"
#include "msfs/SessionRig.h"
#include "network/SwiftAircraftIcaoService.h"
#include "peers/FakeXPlane.h"
#include "peers/TestSupport.h"
#include "simulator/msfs/MsfsAdapter.h"
#include "simulator/xplane/XPlaneAdapter.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace tarn;
using namespace tarn::test;

namespace {

struct Motion {
    double north = 0.0;
    double east = 0.0;
    double up = 0.0;
};

// Each axis must match within 1e-3 m/s on its own. The X-Plane values pass through float, and
// float(82.3) is off by only a few millionths, so float rounding stays well inside this tolerance.
bool sameMotion(const model::UserAircraftData &d, const Motion &m)
{
    return qAbs(d.latitudeVelocity - m.north) < 1e-3 && qAbs(d.longitudeVelocity - m.east) < 1e-3
        && qAbs(d.altitudeVelocity - m.up) < 1e-3;
}

// Puts all three velocity fields in the failure message, so a mismatch shows which axis came out
// wrong or swapped.
QString describe(const model::UserAircraftData &d)
{
    return QStringLiteral("latitudeVelocity %1, longitudeVelocity %2, altitudeVelocity %3")
        .arg(d.latitudeVelocity)
        .arg(d.longitudeVelocity)
        .arg(d.altitudeVelocity);
}

} // namespace

class tst_OwnVelocityAxes : public QObject {
    Q_OBJECT

private slots:
    // The application directory is overridden before AppConfig::instance() is first called here,
    // so the settings start from an empty directory. Registering the meta types lets the spies
    // below unwrap UserAircraftData with value<>().
    void initTestCase()
    {
        AppConfig::setApplicationDirectoryOverride(makeEmptyDirectory(QStringLiteral("app")));
        AppConfig::instance();
        model::registerMetaTypes();
    }

    // Each row: what the aircraft does over the ground, heading east and
    // banked, so that no body axis lines up with a world axis by chance.
    void bothBridges_data()
    {
        QTest::addColumn<double>("north");
        QTest::addColumn<double>("east");
        QTest::addColumn<double>("up");
        QTest::newRow("north") << 10.0 << 0.0 << 0.0;
        QTest::newRow("south") << -10.0 << 0.0 << 0.0;
        // 160 kt times 0.514444 m/s per knot is about 82.31 m/s.
        QTest::newRow("east at 160 kt, level") << 0.0 << 82.3 << 0.0;
        QTest::newRow("west") << 0.0 << -20.0 << 0.0;
        QTest::newRow("climb") << 0.0 << 0.0 << 5.0;
        // All three axes are non-zero and distinct, so any swap between two axes, or a dropped
        // sign on one, changes the result.
        QTest::newRow("descent north-east") << 30.0 << 40.0 << -4.0;
    }

    void bothBridges()
    {
        QFETCH(double, north);
        QFETCH(double, east);
        QFETCH(double, up);
        // Both bridges are checked against this one expectation, though each is fed the motion in
        // its own axes.
        const Motion motion{north, east, up};

        // MSFS: the world-axis variables, X east, Y up, Z north.
        resetStandIn(QStringLiteral("only2020"));
        scs_set_number("PLANE LATITUDE", "degrees", 31.15);
        scs_set_number("PLANE LONGITUDE", "degrees", 121.8);
        // A heading of 90 true and a bank of 20 degrees keep the body axes out of line with the
        // world axes.
        scs_set_number("PLANE HEADING DEGREES TRUE", "degrees", 90.0);
        scs_set_number("PLANE BANK DEGREES", "degrees", 20.0);
        scs_set_number("VELOCITY WORLD Z", "meters per second", north);
        scs_set_number("VELOCITY WORLD X", "meters per second", east);
        scs_set_number("VELOCITY WORLD Y", "meters per second", up);
        // What body axes would say for the same flight (sideways, up, forward).
        scs_set_number("VELOCITY BODY X", "meters per second", 7.0);
        scs_set_number("VELOCITY BODY Y", "meters per second", 8.0);
        scs_set_number("VELOCITY BODY Z", "meters per second", 9.0);
        {
            // The library reads only empty path settings and an empty user directory. The inner
            // scope destroys it and the adapter before the X-Plane half starts.
            simulator::msfs::MsfsAircraftLibrary::Options options;
            options.pathSettings = [] { return simulator::msfs::MsfsAircraftLibrary::PathSettings(); };
            options.userCfgBase = makeEmptyDirectory(QStringLiteral("no-appdata"));
            options.icaoService = network::SwiftAircraftIcaoService::instance();
            simulator::msfs::MsfsAircraftLibrary library(options);
            simulator::msfs::MsfsAdapter msfs(library);
            // The spy is attached before reconnectSimulator(), so no emission is missed.
            QSignalSpy data(&msfs, &simulator::Simulator::userAircraftDataChanged);
            msfs.reconnectSimulator();
            QTRY_VERIFY_WITH_TIMEOUT((scs_advance_frame(), !data.isEmpty()), 5000);
            const auto d = data.last().at(0).value<model::UserAircraftData>();
            QVERIFY2(sameMotion(d, motion), qPrintable(QStringLiteral("MSFS: ") + describe(d)));
        }

        // X-Plane: local OpenGL axes, x east, y up, z south.
        FakeXPlane xplane;
        QVERIFY(xplane.listen());
        AppConfig::instance().set(settingKeys::xplaneNetworkAddress, QStringLiteral("127.0.0.1"));
        AppConfig::instance().set(settingKeys::xplaneUdpPort, int(xplane.port()));
        xplane.setValue("sim/flightmodel/position/latitude", 31.15f);
        xplane.setValue("sim/flightmodel/position/longitude", 121.8f);
        xplane.setValue("sim/flightmodel/position/psi", 90.0f);
        xplane.setValue("sim/flightmodel/position/phi", 20.0f);
        // A north speed of 10 m/s goes out as local_vz -10, because z points south.
        xplane.setValue("sim/flightmodel/position/local_vz", float(-north));
        xplane.setValue("sim/flightmodel/position/local_vx", float(east));
        xplane.setValue("sim/flightmodel/position/local_vy", float(up));
        xplane.setStreaming(50);
        simulator::xplane::PluginEndpoint endpoint;
        endpoint.ipcUrl = QStringLiteral("ipc://%1/axes.ipc").arg(testDirectory());
        // Uses the system clock, so the adapter's own timers drive the subscription and the
        // emission here.
        auto adapter = std::make_unique<simulator::xplane::XPlaneAdapter>(endpoint, Clock::system());
        QSignalSpy data(adapter.get(), &simulator::Simulator::userAircraftDataChanged);
        adapter->reconnectSimulator(); // subscribes once its plugin socket is open
        // Early emissions can carry a record still at zero. A latitude above 31 shows the record
        // was filled from X-Plane's reply of 31.15.
        QTRY_VERIFY_WITH_TIMEOUT(!data.isEmpty() && data.last().at(0).value<model::UserAircraftData>().latitude > 31.0,
                                 5000);
        const auto d = data.last().at(0).value<model::UserAircraftData>();
        QVERIFY2(sameMotion(d, motion), qPrintable(QStringLiteral("X-Plane: ") + describe(d)));
    }
};

QTEST_GUILESS_MAIN(tst_OwnVelocityAxes)
#include "tst_OwnVelocityAxes.moc"
