#pragma once
// The machine's side of the HTTP and mail built-ins: arguments from the stack to the HTTP client and mail
// sending (Sources/net), the response into the URL's slot and the machine's status and headers.
#include <cstdint>

struct VirtualMachine;

// HTTP_GET n (1 to 3): url {, header lines {, extra line}}.
void httpGetBuiltin(VirtualMachine& machine, int32_t argumentCount);
// HTTP_POST, HTTP_PUT, HTTP_DELETE, HTTP_PATCH n (2 to 4): url, body {, header lines {, extra line}}.
void httpRequestBuiltin(VirtualMachine& machine, int32_t argumentCount, const char* method);
// HTTP_BASIC_AUTH n (2 or 3): user, password {, mode}.
void basicAuthBuiltin(VirtualMachine& machine, int32_t argumentCount);
// SENDEMAIL: the top, a JSON value or reference, sent by Send_Mail; the top becomes the result text.
void sendEmailBuiltin(VirtualMachine& machine);
void httpStatusBuiltin(VirtualMachine& machine);
void httpHeadersBuiltin(VirtualMachine& machine);
