/*
 * Backs the server page's connection form and turns connect and disconnect into request signals
 * carrying the current form values. Form setters normalise input and emit formChanged only when a
 * value really changes; formErrorText folds connection state, callsign and type code into one
 * message that also decides canConnect. The main window pushes mode, server state, session,
 * endpoint, protocol, log lines and recent events in through setters. updateModeTexts derives the
 * platform labels and typeCodeRequired and must rerun whenever the mode or observer flag changes.
 * Type-code suggestions come from the shared aircraft ICAO service and are cleared whenever
 * observer mode is on.
 */
#include "ui/viewmodel/ServerPageViewModel.h"

#include "network/SwiftAircraftIcaoService.h"
#include "ui/viewmodel/ChangeTracking.h"
#include "ui/viewmodel/LogLine.h"
#include "ui/viewmodel/StatusTexts.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTime>
#include <QVariantMap>

namespace tarn::ui {

namespace {

// Recent events are kept newest first and trimmed to 8. Suggestions ask the service for at most 8
// designators.
constexpr int maxRecentEvents = 8;
constexpr int maxSuggestions = 8;

// For example, " b738 " becomes "B738". Callsign, type code, SELCAL, mode and chosen suggestion
// all pass through this, so comparisons never depend on case or stray spaces.
QString normalizedField(const QString &value)
{
    return value.trimmed().toUpper();
}

} // namespace

// The mode starts as "NONE", which updateModeTexts maps to the no-platform labels. Calling it here
// fills the labels before QML first reads them.
ServerPageViewModel::ServerPageViewModel(QObject *parent)
    : QObject(parent)
    , m_serverStatusText(status::notConnected())
    , m_protocolLabel(QStringLiteral("经典协议"))
    , m_currentMode(QStringLiteral("NONE"))
{
    updateModeTexts();
}

ServerPageViewModel::~ServerPageViewModel() = default;

bool ServerPageViewModel::canConnect() const
{
    // Deriving this from the error text keeps the connect button and the message shown beside it
    // from disagreeing.
    return formErrorText().isEmpty();
}

QString ServerPageViewModel::formErrorText() const
{
    // While connected there is no error, so canConnect stays true for the whole session.
    if (m_serverConnected)
        return {};
    // These checks compare against the shared status texts, so they only fire when setServerState
    // is given exactly those strings.
    if (m_serverStatusText == status::connecting())
        return QStringLiteral("正在连接服务器，请等待当前连接完成。");
    if (m_serverStatusText == status::disconnecting())
        return QStringLiteral("正在断开服务器，请稍后再连接。");
    // The empty check comes before the pattern so a blank field gets its own message rather than
    // the format rule.
    if (m_callsign.isEmpty())
        return QStringLiteral("请先填写呼号。");
    if (!isValidCallsign())
        return QStringLiteral("呼号只能包含 A-Z、0-9 和下划线，长度 2-12 位，不能包含空格或中文。");
    if (m_typeCodeRequired && m_typeCode.trimmed().isEmpty())
        return QStringLiteral("飞行员模式需要填写机型代码。");
    return {};
}

bool ServerPageViewModel::isValidCallsign() const
{
    // The pattern is compiled once. m_callsign is already uppercased by its setters, so "ab12"
    // typed in lowercase matches as "AB12". "A" fails the 2 to 12 length, and "CCA 123" fails on
    // the space.
    static const QRegularExpression pattern(QStringLiteral("^[A-Z0-9_]{2,12}$"));
    return pattern.match(m_callsign).hasMatch();
}

void ServerPageViewModel::setCallsign(const QString &callsign)
{
    if (assignIfChanged(m_callsign, normalizedField(callsign)))
        emit formChanged();
}

void ServerPageViewModel::setTypeCode(const QString &typeCode)
{
    const QString value = normalizedField(typeCode);
    if (value == m_typeCode)
        return;
    m_typeCode = value;
    // Suggestions follow each real change of the type code. Repeating the same value skips the
    // lookup.
    refreshTypeCodeSuggestions(m_typeCode);
    emit formChanged();
}

void ServerPageViewModel::setSelcal(const QString &selcal)
{
    if (assignIfChanged(m_selcal, normalizedField(selcal)))
        emit formChanged();
}

void ServerPageViewModel::setObserverMode(bool observer)
{
    if (observer == m_observerMode)
        return;
    m_observerMode = observer;
    // Leaving observer mode does not bring suggestions back; they return with the next type-code
    // change or refresh call.
    if (observer)
        clearSuggestions();
    updateModeTexts();
    emit formChanged();
}

void ServerPageViewModel::setCoordinatedVoice(bool coordinated)
{
    if (assignIfChanged(m_coordinatedVoice, coordinated))
        emit formChanged();
}

void ServerPageViewModel::setCurrentMode(const QString &mode)
{
    if (!assignIfChanged(m_currentMode, normalizedField(mode)))
        return;
    updateModeTexts();
    emit formChanged();
}

void ServerPageViewModel::updateModeTexts()
{
    // Any mode other than MSFS or XPLANE, including NONE, falls through to the else branch.
    if (m_currentMode == QLatin1String("MSFS")) {
        m_platformLabel = QStringLiteral("Microsoft Flight Simulator");
        m_connectActionLabel = m_observerMode ? QStringLiteral("以观察员连接 MSFS") : QStringLiteral("连接 MSFS 网络");
        m_modeHintText = m_observerMode ? QStringLiteral("观察员模式会自动规范呼号，并跳过机型代码要求。")
                                        : QStringLiteral("MSFS 飞行模式需要填写呼号和机型代码。");
    } else if (m_currentMode == QLatin1String("XPLANE")) {
        m_platformLabel = QStringLiteral("X-Plane");
        m_connectActionLabel =
            m_observerMode ? QStringLiteral("以观察员连接 X-Plane") : QStringLiteral("连接 X-Plane 网络");
        m_modeHintText = m_observerMode ? QStringLiteral("适合监听和观察，同时保持 X-Plane 插件在线。")
                                        : QStringLiteral("连接前建议先确认插件版本、CSL 配置和无线电状态。");
    } else {
        m_platformLabel = QStringLiteral("未选择平台");
        m_connectActionLabel = QStringLiteral("连接网络");
        m_modeHintText = QStringLiteral("请先选择模拟器平台。");
    }
    // Whether a type code is needed depends only on observer mode, not on the platform.
    m_typeCodeRequired = !m_observerMode;
}

void ServerPageViewModel::setServerState(bool connected, const QString &text)
{
    bool changed = assignIfChanged(m_serverConnected, connected);
    // The new assignment is on the left of the ||, so it always runs; the other order would skip
    // it once the first line reported a change.
    changed = assignIfChanged(m_serverStatusText, text) || changed;
    // Losing the connection also ends any observer session.
    if (!connected && m_connectedAsObserver) {
        m_connectedAsObserver = false;
        changed = true;
    }
    if (changed) {
        emit serverStateChanged();
        // formChanged goes out too because formErrorText and canConnect read the connection flag
        // and the status text.
        emit formChanged();
    }
}

void ServerPageViewModel::setConnectedSession(const QString &callsign, bool observer)
{
    bool formChange = false;
    const QString trimmed = callsign.trimmed();
    // A blank session callsign leaves the form's callsign as it was.
    if (!trimmed.isEmpty())
        formChange = assignIfChanged(m_callsign, trimmed.toUpper());
    // The form's observer flag is aligned with the session actually connected, and the mode texts
    // are rebuilt to match.
    if (observer != m_observerMode) {
        m_observerMode = observer;
        updateModeTexts();
        formChange = true;
    }
    if (assignIfChanged(m_connectedAsObserver, observer))
        emit serverStateChanged();
    if (formChange)
        emit formChanged();
}

void ServerPageViewModel::setEndpoint(const QString &host, int port)
{
    // Host and port are joined with a colon. The signal fires only when the result differs.
    if (assignIfChanged(m_endpoint, QStringLiteral("%1:%2").arg(host, QString::number(port))))
        emit endpointChanged();
}

void ServerPageViewModel::setProtocol(bool vatsim)
{
    if (assignIfChanged(m_protocolLabel, vatsim ? QStringLiteral("VATSIM 协议") : QStringLiteral("经典协议")))
        emit protocolChanged();
}

void ServerPageViewModel::appendLog(const QString &line)
{
    m_serverLog += timestampedLogLine(line);
    emit logChanged();
}

void ServerPageViewModel::addRecentEvent(const QString &title, const QString &detail, const QString &tag)
{
    QVariantMap event;
    event.insert(QStringLiteral("time"), QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));
    event.insert(QStringLiteral("title"), title);
    event.insert(QStringLiteral("detail"), detail);
    event.insert(QStringLiteral("tag"), tag);
    // New events go to the front, and the oldest beyond maxRecentEvents are dropped.
    m_recentEvents.prepend(event);
    while (m_recentEvents.size() > maxRecentEvents)
        m_recentEvents.removeLast();
    emit recentEventsChanged();
}

void ServerPageViewModel::clearServerLog()
{
    // With nothing to clear, nothing happens and no marker event is added. Otherwise the list ends
    // up holding exactly the one marker event.
    if (m_serverLog.isEmpty() && m_recentEvents.isEmpty())
        return;
    if (!m_serverLog.isEmpty()) {
        m_serverLog.clear();
        emit logChanged();
    }
    if (!m_recentEvents.isEmpty()) {
        m_recentEvents.clear();
        emit recentEventsChanged();
    }
    addRecentEvent(QStringLiteral("日志已清空"), QStringLiteral("服务器日志和最近事件已重置。"), QStringLiteral("系统"));
}

void ServerPageViewModel::clearSuggestions()
{
    if (m_typeCodeSuggestions.isEmpty())
        return;
    m_typeCodeSuggestions.clear();
    emit typeCodeSuggestionsChanged();
}

void ServerPageViewModel::refreshTypeCodeSuggestions(const QString &query)
{
    // In observer mode, and for a blank query, the list is emptied instead of looked up.
    if (m_observerMode) {
        clearSuggestions();
        return;
    }
    const QString key = normalizedField(query);
    if (key.isEmpty()) {
        clearSuggestions();
        return;
    }
    auto *icao = network::SwiftAircraftIcaoService::instance();
    // ensureLoaded is called before suggest and lookup so the service has its data before either
    // is queried.
    icao->ensureLoaded();
    QVariantList rows;
    const QStringList designators = icao->suggest(key, maxSuggestions);
    for (const QString &designator : designators) {
        const QList<network::AircraftIcaoRecord> records = icao->lookup(designator);
        // Only the first record per designator feeds the detail. A designator without records
        // still gets a row, with an empty detail.
        const network::AircraftIcaoRecord record = records.isEmpty() ? network::AircraftIcaoRecord{} : records.first();
        QStringList parts;
        if (const QString manufacturer = record.manufacturer.trimmed(); !manufacturer.isEmpty())
            parts << manufacturer;
        if (const QString model = record.model.trimmed(); !model.isEmpty())
            parts << model;
        if (const QString wtc = record.wtc.trimmed(); !wtc.isEmpty())
            parts << QStringLiteral("WTC %1").arg(wtc);
        QVariantMap row;
        row.insert(QStringLiteral("designator"), designator);
        row.insert(QStringLiteral("title"), designator);
        // For example, a manufacturer, a model and WTC M give "manufacturer · model · WTC M", with
        // empty parts left out.
        row.insert(QStringLiteral("detail"), parts.join(QStringLiteral(" · ")));
        rows.append(row);
    }
    // The signal fires only when the new rows differ from the current ones.
    if (assignIfChanged(m_typeCodeSuggestions, rows))
        emit typeCodeSuggestionsChanged();
}

void ServerPageViewModel::applyTypeCodeSuggestion(const QString &designator)
{
    const QString value = normalizedField(designator);
    if (value.isEmpty())
        return;
    // The field is written directly, bypassing setTypeCode, so choosing a suggestion does not
    // start a new lookup. formChanged is emitted even when the value is unchanged. A blank
    // designator is ignored.
    m_typeCode = value;
    clearSuggestions();
    emit formChanged();
}

void ServerPageViewModel::requestConnect()
{
    // The form values are sent exactly as held; canConnect is not consulted here.
    emit connectRequested(m_callsign, m_typeCode, m_selcal, m_observerMode);
}

void ServerPageViewModel::requestDisconnect()
{
    emit disconnectRequested();
}

} // namespace tarn::ui
