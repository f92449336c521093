// aircraft.cfg reading of the MSFS aircraft library: the INI-like parse, the value
// cleaning, and the base_container path, which must never lead out of the package
// on disk nor above the packages in the simulator's tree of them.

#include "simulator/msfs/library/MsfsAircraftLibrary.h"

#include <QByteArrayView>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using tarn::simulator::msfs::MsfsAircraftLibrary;

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const MsfsAircraftLibrary::ParsedCfg parsed = MsfsAircraftLibrary::parseCfgText(text);
    check(parsed.hasSections == !parsed.sections.isEmpty(), "hasSections");
    for (auto section = parsed.sections.cbegin(); section != parsed.sections.cend(); ++section) {
        check(!section.key().isEmpty() && !section.value().isEmpty(), "section without name or keys");
        for (auto value = section.value().cbegin(); value != section.value().cend(); ++value) {
            const QString cleaned = MsfsAircraftLibrary::cleanCfgValue(value.value());
            check(cleaned == cleaned.trimmed(), "cleaned value keeps blanks");
            MsfsAircraftLibrary::parseCfgBool(value.value(), true);
            MsfsAircraftLibrary::normalizeName(cleaned);
            MsfsAircraftLibrary::nameTokens(cleaned);
        }
    }
    static const QString package = QStringLiteral("/nonexistent-fuzz-root/pkg");
    const QString base = MsfsAircraftLibrary::resolveBaseContainerPath(
        package + QStringLiteral("/SimObjects/Airplanes/Livery/aircraft.cfg"), parsed.baseContainer);
    check(base.isEmpty() || base.startsWith(package + QLatin1Char('/')), "base_container left the package");
    // As a path in the one tree of all packages: one package's name, then a path
    // inside it that never climbs.
    const auto mounted = MsfsAircraftLibrary::baseContainerPackagePath(
        package + QStringLiteral("/SimObjects/Airplanes/Livery/aircraft.cfg"), parsed.baseContainer, package);
    check(mounted.package.isEmpty() == mounted.path.isEmpty(), "package without path");
    check(!mounted.package.contains(QLatin1Char('/')) && mounted.package != QLatin1String("..")
              && mounted.package != QLatin1String("."),
          "package name is not one folder");
    const QStringList parts = mounted.path.split(QLatin1Char('/'));
    check(mounted.path.isEmpty() || (!parts.contains(QStringLiteral("..")) && !parts.contains(QString())),
          "path inside the package climbs or is not clean");
    return 0;
}
