/*
 * Registers each shared value type, the message type and a list of controllers with Qt's type
 * system. The Q_DECLARE_METATYPE in each type's header is what lets qRegisterMetaType accept it
 * here.
 */
#include "model/MetaTypes.h"

#include "common/MessageType.h"
#include "model/AircraftVisualState.h"
#include "model/ConnectInfo.h"
#include "model/Controller.h"
#include "model/NearbyAtc.h"
#include "model/RadioMessageReceived.h"
#include "model/RadioStackState.h"
#include "model/UserAircraftConfigData.h"
#include "model/UserAircraftData.h"
#include "model/VelocityVector.h"

#include <QList>

namespace tarn::model {

void registerMetaTypes()
{
    qRegisterMetaType<tarn::model::Controller>();
    qRegisterMetaType<tarn::model::ConnectInfo>();
    qRegisterMetaType<tarn::model::NearbyAtc>();
    qRegisterMetaType<tarn::network::RadioMessageReceived>();
    qRegisterMetaType<tarn::model::RadioStackState>();
    qRegisterMetaType<tarn::model::UserAircraftConfigData>();
    qRegisterMetaType<tarn::model::UserAircraftData>();
    qRegisterMetaType<tarn::model::AircraftVisualState>();
    qRegisterMetaType<tarn::model::VelocityVector>();
    qRegisterMetaType<tarn::common::MessageType>();
    // The list type needs its own registration: queued signals carrying QList<Controller> need
    // that exact type registered, not only its element type.
    qRegisterMetaType<QList<tarn::model::Controller>>();
}

} // namespace tarn::model
