// Arbitrary bytes as FSD lines from the server into a whole session: every
// handler of the network manager (registry, queries, messages, configuration
// messages, flight plans) with a simulator bound.

#include "core/AppConfig.h"
#include "manager/NetworkManager.h"
#include "manager/NetworkManagerProbe.h"
#include "peers/FakeSimulator.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

struct Harness {
    Harness()
    {
        static int argc = 1;
        static char name[] = "fuzz_network_session";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
        qInstallMessageHandler(quiet);
        tarn::AppConfig::setApplicationDirectoryOverride(folder.path());
        manager = std::make_unique<tarn::manager::NetworkManager>();
        simulator = std::make_shared<tarn::test::FakeSimulator>();
        manager->setSimulator(simulator);
    }

    std::unique_ptr<QCoreApplication> app;
    QTemporaryDir folder;
    std::unique_ptr<tarn::manager::NetworkManager> manager;
    std::shared_ptr<tarn::test::FakeSimulator> simulator;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Harness harness;
    tarn::manager::NetworkManagerProbe probe(*harness.manager);
    probe.fsdClient().processData(QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size)) + "\r\n");
    harness.simulator->clearCalls();
    return 0;
}
