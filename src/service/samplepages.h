#pragma once

#include "exchange.h"

// The sample pages beside the JSON endpoints: the two server methods over the REST protocol,
// the root and invoker pages made from templates, and the JavaScript proxy of the server
// methods.
namespace velmora::service::samples {

// The server methods of the class "TServerMethods2".
QString echoString(const QString& value);
QString reverseString(const QString& value);

// "/datasnap/rest/TServerMethods2/<method>/<argument>": {"result":["..."]}.
void datasnap(Exchange& x);

// A page from templates/<name>, its <#tag>s replaced.
void page(Exchange& x, const QString& templateName);

// The JavaScript proxy of the server methods.
QByteArray proxyScript();

} // namespace velmora::service::samples
