#pragma once

#include "SimConnectStandIn.h"

#include <QString>
#include <QStringList>

namespace tarn::test {

// Folder of the SimConnect stand-in files for one situation: "full",
// "only2020", "nooptional", "norequired" or "broken" (see
// tests/peers/simconnect/CMakeLists.txt).
QString simConnectStandInFolder(const QString &situation);

// The stand-in's call log, every entry or those of one entry point
// ("SimConnect_AddToDataDefinition"), as "<file> <entry point> <arguments>".
QStringList simConnectCalls(const QString &entryPoint = QString());

} // namespace tarn::test
