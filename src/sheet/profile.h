#pragma once

// The office's private profile: the settings this program keeps in it. Private to the layer.

#include "session.h"

namespace velmora::sheet {

// Before the office starts: the settings it reads only at start, written into the profile's
// settings file.
void writeStartSettings(const QString& profile);

// Once connected, before any workbook loads: the other settings, through the office's
// configuration API, and the record of the office's version.
void writeProfileSettings(const css::uno::Reference<css::uno::XComponentContext>& context);

} // namespace velmora::sheet
