#include "platform/qt/QtNotices.h"

#include <QtGlobal>

namespace platform {

namespace {

QtMessageHandler previousHandler = nullptr;
bool installed = false;

void DropMachineNotices(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && IsQtMachineNotice(message))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

}  // namespace

bool IsQtMachineNotice(const QString& message) {
    return message == QLatin1String("PulseAudioService: pa_context_connect() failed") ||
           message.startsWith(QLatin1String("This plugin does not support "));
}

void QuietenQtNotices() {
    if (installed)
        return;
    installed = true;
    previousHandler = qInstallMessageHandler(DropMachineNotices);
}

}  // namespace platform
