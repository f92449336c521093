#pragma once

#include <QString>

// Connection status texts shared by the view models; the pages compare them
// literally.
namespace tarn::ui::status {

inline QString notConnected() { return QStringLiteral("未连接"); }
inline QString connecting() { return QStringLiteral("连接中..."); }
inline QString connected() { return QStringLiteral("已连接"); }
inline QString disconnecting() { return QStringLiteral("断开中..."); }
inline QString disconnected() { return QStringLiteral("已断开"); }
inline QString forcedDisconnect() { return QStringLiteral("已断开（强制）"); }

} // namespace tarn::ui::status
