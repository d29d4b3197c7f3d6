/*
 * Runs the HTTP and mail built-ins on the machine's stack. Those with arguments find the first at
 * rsp - n + 1, read texts through slot::textOf, call the client or mail code and leave one result
 * in that first slot. HTTP responses also replace the machine's status and headers, which the two
 * getters at the end push. Results are stored only after the outside call returns, so an exception
 * from it leaves arguments, status and headers as they were.
 */
#include "vm/net_builtins.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "library/text_builtins.h"
#include "net/http_client.h"
#include "net/mail_sending.h"
#include "vm/json_values.h"
#include "vm/text_date_cases.h"
#include "vm/virtual_machine.h"

namespace {

// The header lines of the arguments from index on: the lines text split at its line ends, the extra line
// unsplit (the client refuses it when it holds a line break). An empty extra line is no line: scripts pass ""
// when they have no authorization line.
std::vector<std::string> headerLinesAt(const VirtualMachine& m, int32_t index, int32_t last) {
    // One scratch serves both reads because the first text is already split into strings of its
    // own before the second read.
    std::vector<std::string> lines;
    std::string scratch;
    if (index <= last) lines = splitHeaderLines(slot::textOf(m, index, scratch));
    if (index + 1 <= last) {
        const std::string& extra = slot::textOf(m, index + 1, scratch);
        if (!extra.empty()) lines.push_back(extra);
    }
    return lines;
}

// Lowering rsp to base drops the other arguments, so the call nets one value.
void storeResponse(VirtualMachine& m, int32_t base, HttpResponse&& response) {
    slot::storeText(m.valueStack[base], std::move(response.text));
    m.rsp = base;
    m.httpStatus = response.code;
    m.httpHeaders = std::move(response.headers);
}

}  // namespace

void httpGetBuiltin(VirtualMachine& m, int32_t argumentCount) {
    const int32_t n = argumentCount < 1 ? 1 : argumentCount;
    m.checkStackDepth(n, m.pc);
    // With rsp 5 and three arguments base is 3: the URL in slot 3, the header lines in 4, the
    // extra line in 5.
    const int32_t base = m.rsp - n + 1;
    std::string scratch;
    const std::string url = slot::textOf(m, base, scratch);
    const std::vector<std::string> lines = headerLinesAt(m, base + 1, m.rsp);
    storeResponse(m, base, httpGet(url, lines, m.textLimit));
}

void httpRequestBuiltin(VirtualMachine& m, int32_t argumentCount, const char* method) {
    const int32_t n = argumentCount < 2 ? 2 : argumentCount;
    m.checkStackDepth(n, m.pc);
    const int32_t base = m.rsp - n + 1;
    std::string urlScratch, bodyScratch;
    const std::string url = slot::textOf(m, base, urlScratch);
    const std::string body = slot::textOf(m, base + 1, bodyScratch);
    const std::vector<std::string> lines = headerLinesAt(m, base + 2, m.rsp);
    storeResponse(m, base, httpRequest(url, body, lines, method, m.textLimit));
}

void basicAuthBuiltin(VirtualMachine& m, int32_t argumentCount) {
    const int32_t n = argumentCount < 2 ? 2 : argumentCount;
    m.checkStackDepth(n, m.pc);
    const int32_t base = m.rsp - n + 1;
    // Three references are alive at once below, so each needs its own scratch; without a third
    // argument the empty modeScratch serves as the mode.
    std::string userScratch, passwordScratch, modeScratch;
    const std::string& mode = n >= 3 ? slot::textOf(m, base + 2, modeScratch) : modeScratch;
    const std::string& user = slot::textOf(m, base, userScratch);
    const std::string& password = slot::textOf(m, base + 1, passwordScratch);
    // The header holds the base64 of "user:password" (or of the password's digest) after the user.
    m.requireTextFits("HTTP_BASIC_AUTH", uint64_t{user.size()} + (uint64_t{user.size()} + password.size() + 3) / 3 * 4 + 64);
    // For a user of 4 bytes and a password of 6 the check above counts 4 + 16 + 64 = 84. The line
    // is built apart because user may refer to the text in the slot that the store overwrites.
    std::string line = basicAuthHeader(user, password, mode);
    slot::storeText(m.valueStack[base], std::move(line));
    m.rsp = base;
}

void sendEmailBuiltin(VirtualMachine& m) {
    m.checkStackDepth(1, m.pc);
    RuntimeValue& top = m.valueStack[m.rsp];
    // The tag is tested first because valueToJson converts other kinds as well, and a plain text
    // would get through.
    if (top.type != JSON && top.type != JSONref) throw std::runtime_error("Send e_mail with wrong datatype, should be JSON");
    std::string result = Send_Mail(valueToJson(m, top), m.textLimit);
    slot::storeText(m.valueStack[m.rsp], std::move(result));
}

void httpStatusBuiltin(VirtualMachine& m) {
    RuntimeValue value(INTEGER);
    value.intValue = m.httpStatus;
    m.push(value);
}

// Pushes a copy, so the headers can be read again until the next response replaces them.
void httpHeadersBuiltin(VirtualMachine& m) {
    RuntimeValue value(STRING);
    value.text = m.httpHeaders;
    m.push(value);
}
