/*
 * Keeps one process-wide loaded SimConnect module together with its file name, absolute path and
 * resolved entry points, and lets the session pick the folder it is loaded from. On connect the
 * session calls holds, and when that is false it calls release, load, resolveRequired and
 * resolveOptional in that order, so the entry points always belong to the module named in
 * fileName. release empties every slot at once, so no pointer outlives the module it came from.
 * The folder override is stored here and read by directory(), and an empty override falls through
 * to the environment variable and then the application folder.
 */
#include "simulator/msfs/SimConnectLibrary.h"

#include "simulator/msfs/SimConnectSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <filesystem>

namespace tarn::simulator::msfs {

namespace {

// A function-local static, so the override exists on first use whatever the order of static
// initialisation; an empty string means no override.
QString &directoryOverride()
{
    static QString dir;
    return dir;
}

template <typename Fn>
bool resolveInto(const platform::SharedLibrary &module, const char *name, Fn &slot)
{
    // The slot is written even when the symbol is missing, so a failed lookup leaves null and
    // never a stale pointer from an earlier module.
    slot = reinterpret_cast<Fn>(module.resolve(name));
    return slot != nullptr;
}

} // namespace

void SimConnectSession::setLibraryDirectory(const QString &directory)
{
    directoryOverride() = directory;
}

SimConnectLibrary &SimConnectLibrary::instance()
{
    static SimConnectLibrary library;
    return library;
}

QString SimConnectLibrary::directory()
{
    QString dir = directoryOverride();
    if (dir.isEmpty())
        dir = qEnvironmentVariable("TARN_SIMCONNECT_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    // Made absolute so the path the session builds from it compares equal in holds() to the one
    // stored at load.
    return QFileInfo(dir).absoluteFilePath();
}

bool SimConnectLibrary::holds(const QString &name, const QString &absolutePath) const
{
    // A change of file or folder makes this false, which forces the session to release and reload.
    return m_module.isLoaded() && fileName == name && m_path == absolutePath;
}

void SimConnectLibrary::release()
{
    m_module.unload();
    // Resets every entry point, optional ones included, to null in one assignment.
    fn = SimConnectEntryPoints{};
    fileName.clear();
    m_path.clear();
}

bool SimConnectLibrary::load(const QString &name, const QString &absolutePath, quint32 *error)
{
    // Name and path are recorded even when loading fails; holds() still returns false because the
    // module is not loaded.
    fileName = name;
    m_path = absolutePath;
    if (m_module.load(std::filesystem::path(absolutePath.toStdU16String())))
        return true;
    if (error)
        *error = m_module.lastError();
    return false;
}

bool SimConnectLibrary::resolveRequired(QString *missing)
{
    struct Slot {
        const char *name;
        bool ok;
    };
    // Every lookup runs while the table is built, so all slots are filled or set to null before
    // the check, and the first missing name is reported in table order.
    const Slot table[] = {
        {"SimConnect_Open", resolveInto(m_module, "SimConnect_Open", fn.open)},
        {"SimConnect_Close", resolveInto(m_module, "SimConnect_Close", fn.close)},
        {"SimConnect_AddToDataDefinition",
         resolveInto(m_module, "SimConnect_AddToDataDefinition", fn.addToDataDefinition)},
        {"SimConnect_ClearDataDefinition",
         resolveInto(m_module, "SimConnect_ClearDataDefinition", fn.clearDataDefinition)},
        {"SimConnect_RequestDataOnSimObject",
         resolveInto(m_module, "SimConnect_RequestDataOnSimObject", fn.requestDataOnSimObject)},
        {"SimConnect_RequestDataOnSimObjectType",
         resolveInto(m_module, "SimConnect_RequestDataOnSimObjectType", fn.requestDataOnSimObjectType)},
        {"SimConnect_SetDataOnSimObject", resolveInto(m_module, "SimConnect_SetDataOnSimObject", fn.setDataOnSimObject)},
        {"SimConnect_GetNextDispatch", resolveInto(m_module, "SimConnect_GetNextDispatch", fn.getNextDispatch)},
        {"SimConnect_MapClientEventToSimEvent",
         resolveInto(m_module, "SimConnect_MapClientEventToSimEvent", fn.mapClientEventToSimEvent)},
        {"SimConnect_TransmitClientEvent",
         resolveInto(m_module, "SimConnect_TransmitClientEvent", fn.transmitClientEvent)},
        {"SimConnect_SubscribeToSystemEvent",
         resolveInto(m_module, "SimConnect_SubscribeToSystemEvent", fn.subscribeToSystemEvent)},
        {"SimConnect_AICreateNonATCAircraft",
         resolveInto(m_module, "SimConnect_AICreateNonATCAircraft", fn.aiCreateNonATCAircraft)},
        {"SimConnect_AIRemoveObject", resolveInto(m_module, "SimConnect_AIRemoveObject", fn.aiRemoveObject)},
    };
    for (const Slot &slot : table) {
        if (!slot.ok) {
            if (missing)
                *missing = QString::fromLatin1(slot.name);
            return false;
        }
    }
    return true;
}

void SimConnectLibrary::resolveOptional()
{
    // The results are ignored: a missing optional symbol leaves its slot null, so callers must
    // test it before calling.
    resolveInto(m_module, "SimConnect_AICreateNonATCAircraft_EX1", fn.aiCreateNonATCAircraftEx1);
    resolveInto(m_module, "SimConnect_EnumerateInputEvents", fn.enumerateInputEvents);
    resolveInto(m_module, "SimConnect_SubscribeInputEvent", fn.subscribeInputEvent);
    resolveInto(m_module, "SimConnect_GetLastSentPacketID", fn.getLastSentPacketId);
}

} // namespace tarn::simulator::msfs
