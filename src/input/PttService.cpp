/*
 * Presents the shared PttHandler to the pages and keeps the binding as key text next to the parsed
 * binding held by the handler. setBoundKey turns text into a binding for the handler. Capture runs
 * the other way: the handler's bindingCaptured becomes text, is stored, and is reported through
 * boundKeyChanged and then keyCaptured. The active and listening states are not stored here; they
 * are read from the handler, and its change signals are forwarded.
 */
#include "input/PttService.h"

#include "input/PttHandler.h"

namespace tarn::input {

PttService::PttService(QObject *parent)
    : QObject(parent)
{
    // Registers PttKey with the meta-type system so signals that carry it can be used through Qt's
    // meta-object machinery.
    qRegisterMetaType<tarn::input::PttKey>();
    // Every service gets the same handler, so a binding set through one service applies to all of
    // them.
    m_handler = PttHandler::shared();
    connect(m_handler.get(), &PttHandler::activeChanged, this, &PttService::activeChanged);
    connect(m_handler.get(), &PttHandler::listeningChanged, this, &PttService::listeningChanged);
    connect(m_handler.get(), &PttHandler::bindingCaptured, this, &PttService::onBindingCaptured);
}

// The handler goes with the last service that holds it.
PttService::~PttService() = default;

void PttService::setBoundKey(const PttKey &key)
{
    // An empty key clears the handler's binding rather than setting the parsed default binding.
    if (key.isEmpty()) {
        clearBinding();
        return;
    }
    m_boundKey = key;
    m_handler->setBinding(parsePttKey(key));
    // Emitted even when the key equals the current one.
    emit boundKeyChanged(m_boundKey);
}

void PttService::setBoundKey(const QString &serialized)
{
    // Text with an unknown prefix normalizes to empty and so clears the binding: "abc" clears it.
    setBoundKey(PttKey{normalizePttKey(serialized)});
}

void PttService::clearBinding()
{
    m_boundKey = {};
    m_handler->clearBinding();
    emit boundKeyChanged(PttKey{});
}

void PttService::startListening()
{
    m_handler->startListening();
}

void PttService::stopListening()
{
    m_handler->stopListening();
}

bool PttService::isActive() const
{
    return m_handler->isActive();
}

bool PttService::isListening() const
{
    return m_handler->isListening();
}

QString PttService::boundKeyName() const
{
    return pttKeyDisplayName(m_boundKey);
}

// The captured binding goes through pttKeyText and normalizePttKey, so a binding of unknown device
// kind is stored as an empty key. boundKeyChanged goes out first, so receivers of keyCaptured
// already see the new boundKeyName.
void PttService::onBindingCaptured(const PttBinding &binding)
{
    const QString text = normalizePttKey(pttKeyText(binding));
    m_boundKey = PttKey{text};
    emit boundKeyChanged(m_boundKey);
    emit keyCaptured(m_boundKey);
}

} // namespace tarn::input
