#pragma once

#include "exchange.h"

// The route of pairing a phone. Its answers are JSON objects of the service's own (clients.h,
// devices.h); signing a waiter in on the paired phone is login.h.
namespace velmora::service::pairing {

// POST "/pair" starts a pairing (a code to approve at the desk, and a cookie to collect the
// device's token with); GET "/pair" tells the page where it stands, and gives the token once
// the code was approved. Open to every client.
void pair(Exchange& x);

} // namespace velmora::service::pairing
