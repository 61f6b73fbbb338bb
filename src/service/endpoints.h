#pragma once

#include "exchange.h"

// The JSON endpoints of the hand-held devices. Each checks the request method itself.
namespace velmora::service::endpoints {

void ofi(Exchange& x);         // the waiters
void param(Exchange& x);       // the settings (GET only; routing sends nothing else)
void busytable(Exchange& x);   // occupied tables; PUT occupies or frees a table
void kerdzebi(Exchange& x);    // the menu with stock (GET only)
void samza(Exchange& x);       // a waiter's lines taken by the kitchen
void shekveta(Exchange& x);    // GET lists a table's order, POST places lines
void floorTables(Exchange& x); // GET "/floor": the busy tables with their order and waiter

} // namespace velmora::service::endpoints
