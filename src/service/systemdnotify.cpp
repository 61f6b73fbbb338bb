/*
 * Sends the process's state to systemd; the first argument 0 keeps the notification variables in
 * the environment for later calls.
 */
#include "systemdnotify.h"

#include <systemd/sd-daemon.h>

namespace velmora::service::systemd {

void ready(const QString& status) {
    const QByteArray message = "READY=1\nSTATUS=" + status.toUtf8();
    sd_notify(0, message.constData());
}

void alive() {
    sd_notify(0, "WATCHDOG=1");
}

void stopping() {
    sd_notify(0, "STOPPING=1");
}

std::chrono::microseconds aliveEvery() {
    uint64_t usec = 0;
    // Zero means no watchdog, a negative value an error.
    if (sd_watchdog_enabled(0, &usec) <= 0)
        return std::chrono::microseconds(0);
    return std::chrono::microseconds(usec / 2);
}

} // namespace velmora::service::systemd
