#pragma once

#include <QByteArray>
#include <QString>

namespace velmora::service {

// The reason phrase of a status ("Bad Request"); "Error" for one the service never sends.
const char* reasonPhrase(int status);

// A short page with the status's reason as its heading, the message and the path.
QByteArray statusPage(int status, const QString& message, const QString& path);

// The text for a page: markup characters escaped, control characters replaced by U+FFFD.
QByteArray htmlEscape(const QString& text);

} // namespace velmora::service
