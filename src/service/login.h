#pragma once

#include "exchange.h"

// The routes of signing a waiter in and out on a paired phone (signin.h). Their answers are
// JSON objects of the service's own.
namespace velmora::service::login {

// GET "/login": the device, the waiter signed in on it and the waiters to choose from;
// POST "/login" signs a waiter in ({"ID": 3, "pin": "1234"}). Known clients only.
void login(Exchange& x);
// POST "/logout": the device's waiter signs out.
void logout(Exchange& x);

// A waiter as these answers and "/pair" give it: {"ID":…,"Oficianti":…}, or null for none.
json::Value waiterValue(const std::optional<signin::Waiter>& waiter);

} // namespace velmora::service::login
