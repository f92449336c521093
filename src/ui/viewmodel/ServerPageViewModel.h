/*
 * Declares the server page view model. QML reads the form and the server state through its
 * properties and edits the five form fields through their setters, while the main window drives
 * the rest through the plain setters. Most derived properties share formChanged, so one emit
 * refreshes canConnect, formErrorText, the labels and typeCodeRequired together.
 * serverStateChanged covers only the connection flag, the status text and connectedAsObserver.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

namespace tarn::ui {

// The FSD connection form of the server page (callsign, type code, SELCAL,
// observer mode) with its validation and type-code suggestions, plus the
// server state, endpoint, protocol label, log and recent events that the main
// window feeds. Connect and disconnect only become request signals.
class ServerPageViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool serverConnected READ serverConnected NOTIFY serverStateChanged)
    Q_PROPERTY(QString serverStatusText READ serverStatusText NOTIFY serverStateChanged)
    Q_PROPERTY(QString endpoint READ endpoint NOTIFY endpointChanged)
    Q_PROPERTY(QString protocolLabel READ protocolLabel NOTIFY protocolChanged)
    Q_PROPERTY(QString currentMode READ currentMode NOTIFY formChanged)
    Q_PROPERTY(QString platformLabel READ platformLabel NOTIFY formChanged)
    Q_PROPERTY(QString connectActionLabel READ connectActionLabel NOTIFY formChanged)
    Q_PROPERTY(QString modeHintText READ modeHintText NOTIFY formChanged)
    Q_PROPERTY(QString callsign READ callsign WRITE setCallsign NOTIFY formChanged)
    Q_PROPERTY(QString typeCode READ typeCode WRITE setTypeCode NOTIFY formChanged)
    Q_PROPERTY(QString selcal READ selcal WRITE setSelcal NOTIFY formChanged)
    Q_PROPERTY(bool observerMode READ observerMode WRITE setObserverMode NOTIFY formChanged)
    Q_PROPERTY(bool coordinatedVoice READ coordinatedVoice WRITE setCoordinatedVoice NOTIFY formChanged)
    Q_PROPERTY(bool typeCodeRequired READ typeCodeRequired NOTIFY formChanged)
    Q_PROPERTY(bool connectedAsObserver READ connectedAsObserver NOTIFY serverStateChanged)
    Q_PROPERTY(bool canConnect READ canConnect NOTIFY formChanged)
    Q_PROPERTY(QString formErrorText READ formErrorText NOTIFY formChanged)
    Q_PROPERTY(QString serverLog READ serverLog NOTIFY logChanged)
    Q_PROPERTY(QVariantList recentEvents READ recentEvents NOTIFY recentEventsChanged)
    Q_PROPERTY(QVariantList typeCodeSuggestions READ typeCodeSuggestions NOTIFY typeCodeSuggestionsChanged)

public:
    // The constructor starts not connected, on the classic protocol label and the NONE mode.
    explicit ServerPageViewModel(QObject *parent = nullptr);
    ~ServerPageViewModel() override;

    bool serverConnected() const { return m_serverConnected; }
    QString serverStatusText() const { return m_serverStatusText; }
    QString endpoint() const { return m_endpoint; }
    QString protocolLabel() const { return m_protocolLabel; }
    QString currentMode() const { return m_currentMode; }
    QString platformLabel() const { return m_platformLabel; }
    QString connectActionLabel() const { return m_connectActionLabel; }
    QString modeHintText() const { return m_modeHintText; }
    QString callsign() const { return m_callsign; }
    QString typeCode() const { return m_typeCode; }
    QString selcal() const { return m_selcal; }
    bool observerMode() const { return m_observerMode; }
    bool coordinatedVoice() const { return m_coordinatedVoice; }
    bool typeCodeRequired() const { return m_typeCodeRequired; }
    bool connectedAsObserver() const { return m_connectedAsObserver; }
    bool canConnect() const;
    // Empty when the form can be submitted. Otherwise it holds the first failing check, in a fixed
    // order.
    QString formErrorText() const;
    QString serverLog() const { return m_serverLog; }
    QVariantList recentEvents() const { return m_recentEvents; }
    QVariantList typeCodeSuggestions() const { return m_typeCodeSuggestions; }

    void setCallsign(const QString &callsign);
    void setTypeCode(const QString &typeCode);
    void setSelcal(const QString &selcal);
    void setObserverMode(bool observer);
    void setCoordinatedVoice(bool coordinated);

    // For the main window.
    void setCurrentMode(const QString &mode);
    // The text is compared against the shared connecting and disconnecting status texts, which
    // block connecting while either is shown. A disconnect also clears connectedAsObserver.
    void setServerState(bool connected, const QString &text);
    // Overrides the form's callsign with a non-blank session callsign, and aligns observer mode
    // with the session.
    void setConnectedSession(const QString &callsign, bool observer);
    void setEndpoint(const QString &host, int port);
    void setProtocol(bool vatsim);
    void appendLog(const QString &line);
    // Stamps the current time and keeps the newest entries first, at most eight.
    void addRecentEvent(const QString &title, const QString &detail, const QString &tag);

    Q_INVOKABLE void clearServerLog();
    // Invokable from QML so the list can be refreshed for an arbitrary query, not only after a
    // type-code change.
    Q_INVOKABLE void refreshTypeCodeSuggestions(const QString &query);
    Q_INVOKABLE void applyTypeCodeSuggestion(const QString &designator);

signals:
    void serverStateChanged();
    void endpointChanged();
    void protocolChanged();
    void formChanged();
    void logChanged();
    void recentEventsChanged();
    void typeCodeSuggestionsChanged();
    // Carries the normalised callsign, type code and SELCAL as held when requestConnect runs.
    void connectRequested(const QString &callsign, const QString &typeCode, const QString &selcal, bool observer);
    void disconnectRequested();

public slots:
    // Each slot only emits its request signal.
    void requestConnect();
    void requestDisconnect();

private:
    // Must rerun after every change of m_currentMode or m_observerMode.
    void updateModeTexts();
    bool isValidCallsign() const;
    void clearSuggestions();

    bool m_serverConnected = false;
    // Compared in formErrorText against the connecting and disconnecting status texts.
    QString m_serverStatusText;
    QString m_endpoint;
    QString m_protocolLabel;
    // Held trimmed and uppercased; MSFS and XPLANE get their own labels.
    QString m_currentMode;
    QString m_platformLabel;
    QString m_connectActionLabel;
    QString m_modeHintText;
    QString m_callsign;
    QString m_typeCode;
    QString m_selcal;
    bool m_observerMode = false;
    bool m_coordinatedVoice = false;
    // Starts true and is recomputed by updateModeTexts as the inverse of m_observerMode.
    bool m_typeCodeRequired = true;
    bool m_connectedAsObserver = false;
    QString m_serverLog;
    // Each entry is a map with time, title, detail and tag.
    QVariantList m_recentEvents;
    // Each row has designator, title and detail.
    QVariantList m_typeCodeSuggestions;
};

} // namespace tarn::ui
