#pragma once

#include <QString>

#include <chrono>

namespace velmora::service::systemd {

// What RestVelmora1 --headless tells systemd when its unit is of Type=notify (sd_notify). Each
// call does nothing when the program was not started by systemd (no NOTIFY_SOCKET).

// Serving: the listener is bound. `status` is shown by systemctl status.
void ready(const QString& status);
// A sign of life for the watchdog (WatchdogSec=).
void alive();
// Stopping on a signal.
void stopping();

// How often alive() is due: half the watchdog's interval, or zero when no watchdog watches
// this process.
std::chrono::microseconds aliveEvery();

} // namespace velmora::service::systemd
