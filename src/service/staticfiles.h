#pragma once

#include "exchange.h"

// The static files beside the program: the waiter app, its style sheets and scripts.
namespace velmora::service::staticfiles {

// Serves a static file below the root for GET and HEAD; false when there is none to serve.
bool staticFile(Exchange& x);

} // namespace velmora::service::staticfiles
