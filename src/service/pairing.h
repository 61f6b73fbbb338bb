#pragma once

#include "exchange.h"

// The routes of pairing a phone and signing a waiter in on it. Their answers are JSON
// objects of the service's own (clients.h, devices.h, signin.h).
namespace velmora::service::pairing {

// POST "/pair" starts a pairing (a code to approve at the desk, and a cookie to collect the
// device's token with); GET "/pair" tells the page where it stands, and gives the token once
// the code was approved. Open to every client.
void pair(Exchange& x);
// GET "/login": the device, the waiter signed in on it and the waiters to choose from;
// POST "/login" signs a waiter in ({"ID": 3, "pin": "1234"}). Known clients only.
void login(Exchange& x);
// POST "/logout": the device's waiter signs out.
void logout(Exchange& x);

} // namespace velmora::service::pairing
