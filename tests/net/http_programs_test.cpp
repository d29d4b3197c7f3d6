// The HTTP built-ins in compiled programs against Python's http.server on loopback, plain and in TLS with a
// test CA, and a raw socket that answers with the request bytes: header lines and refused ones, schemes,
// methods and bodies, statuses and raw headers (each script its own), failures, stalls, trickles, bodies past
// the text limit or past the memory a cap leaves, and trust anchors.
#include <curl/curl.h>
#include <sched.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "../vm/compiled_program.h"
#include "ca_bundle/ca_bundle.h"
#include "net/http_client.h"
#include "net_test_support.h"
#include "tests/support/address_space.h"
#include "tests/support/child_process.h"

namespace {

const char* const programs = R"zev(package nets;
function get1(string url)
  return http_get(url);
end
function get2(string url, string lines)
  return http_get(url, lines);
end
function get3(string url, string lines, string extra)
  return http_get(url, lines, extra);
end
function report3(string url, string lines, string extra)
  string body;
  body = http_get(url, lines, extra);
  return string(http_status_code) + "|" + body + "|" + http_headers;
end
function postreport(string url, string lines, string extra)
  string body;
  body = http_post(url, "hello", lines, extra);
  return string(http_status_code) + "|" + body + "|" + http_headers;
end
function postlines(string url, string body, string lines)
  return http_post(url, body, lines);
end
function withauth(string url)
  return http_get(url, "", http_basic_auth("user", "pass"));
end
function post(string url, string body)
  return http_post(url, body);
end
function put(string url, string body)
  return http_put(url, body);
end
function del(string url, string body)
  return http_delete(url, body);
end
function patch(string url, string body)
  return http_patch(url, body, "X-Kind: patch");
end
function report(string url)
  string body;
  body = http_get(url);
  return string(http_status_code) + "|" + body + "|" + http_headers;
end
function twice(string first, string second)
  string body;
  body = http_post(first, "one");
  body = http_get(second);
  return string(http_status_code) + "|" + http_headers;
end
function before()
  return string(http_status_code) + "|" + http_headers + "|";
end
function lastheaders(string url)
  string body;
  body = http_get(url);
  return http_headers;
end
function auth2(string user, string password)
  return http_basic_auth(user, password);
end
function auth3(string user, string password, string mode)
  return http_basic_auth(user, password, mode);
end
)zev";

struct Report {
    std::string code, body, headers;
};

Report splitReport(const std::string& text) {
    const size_t first = text.find('|');
    const size_t last = text.rfind('|');
    if (first == std::string::npos || first == last) return {text, "", ""};
    return {text.substr(0, first), text.substr(first + 1, last - first - 1), text.substr(last + 1)};
}

// The echoed header lines that start with "X-".
std::vector<std::string> extraLines(const std::string& echo) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = echo.find('\n', start)) != std::string::npos; start = end + 1)
        if (echo.compare(start, 2, "X-") == 0) lines.push_back(echo.substr(start, end - start));
    return lines;
}

class HttpPrograms : public MachineTest {
protected:
    static void SetUpTestSuite() {
        const nettest::TestCertificates& c = nettest::certificates();
        server = new nettest::ServerProcess({nettest::python, nettest::script("http_echo_server.py"), c.certPath, c.keyPath});
        const std::vector<int> ports = server->ports();
        if (ports.size() == 4) httpPort = ports[0], httpsPort = ports[1], stallPort = ports[2], rawPort = ports[3];
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_NE(httpPort, 0) << "the echo server did not start: " << server->firstLine;
        package = compileAndPlace(programs);
    }
    void TearDown() override {
        systemCaBundlePath = "/etc/ssl/certs/ca-certificates.crt";
        transferStallSeconds = 300;
        transferTimeLimitSeconds = 600;
        MachineTest::TearDown();
    }
    static std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(httpPort) + path; }
    static std::string secureUrl(const std::string& path) {
        return "https://localhost:" + std::to_string(httpsPort) + path;
    }
    std::string call(const std::string& name, const std::vector<std::string>& arguments) {
        std::vector<RuntimeValue> values;
        for (const std::string& argument : arguments) values.push_back(textValue(argument));
        const RuntimeValue result = callPlaced(package, name, values);
        EXPECT_EQ(result.type, STRING) << name;
        return result.text;
    }

    // The call run under a text limit of its own.
    std::string callLimited(const std::string& name, const std::vector<std::string>& arguments, size_t textLimit) {
        std::vector<RuntimeValue> values;
        for (const std::string& argument : arguments) values.push_back(textValue(argument));
        return runInstalled(package, placedFunction(package, name), values, -1, textLimit).text;
    }

    static inline nettest::ServerProcess* server = nullptr;
    static std::string rawUrl(const std::string& path) { return "http://127.0.0.1:" + std::to_string(rawPort) + path; }
    // How many connections the raw port has taken so far.
    std::string rawConnections() { return call("get1", {url("/raw-connections")}); }

    static inline int httpPort = 0, httpsPort = 0, stallPort = 0, rawPort = 0;
    int32_t package = -1;
};

TEST_F(HttpPrograms, HeaderLinesSplitAtEveryLineEnd) {
    struct Case {
        std::vector<std::string> arguments;  // after the URL
        std::vector<std::string> sent;
    };
    const std::vector<Case> cases = {
        {{"X-A: 1\rX-B: 2"}, {"X-A: 1", "X-B: 2"}},
        {{"X-A: 1\r"}, {"X-A: 1"}},
        {{""}, {}},
        {{"X-A: 1\rX-B: 2\r", "X-C: 3"}, {"X-A: 1", "X-B: 2", "X-C: 3"}},
        {{"", "X-C: 3"}, {"X-C: 3"}},
        {{"X-A: 1\r\nX-B: 2\r\n"}, {"X-A: 1", "X-B: 2"}},
        {{"X-A: 1\nX-B: 2"}, {"X-A: 1", "X-B: 2"}},
        {{"\r\nX-A: 1\r\rX-B: 2\n\n\r\n", "X-C: 3"}, {"X-A: 1", "X-B: 2", "X-C: 3"}},
        {{"X-A: 1", ""}, {"X-A: 1"}},
        {{"", ""}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {url("/echo")};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const std::string echo = call(arguments.size() == 2 ? "get2" : "get3", arguments);
        EXPECT_EQ(echo.rfind("GET /echo\n", 0), 0u) << echo;
        EXPECT_EQ(extraLines(echo), c.sent) << echo;
    }
    const std::string echo = call("withauth", {url("/echo")});
    EXPECT_NE(echo.find("\nAuthorization: Basic dXNlcjpwYXNz\n"), std::string::npos) << echo;
    // An empty extra line adds no header to a request with a body either.
    const Report posted = splitReport(call("postreport", {url("/echo"), "X-A: 1", ""}));
    EXPECT_EQ(posted.code, "200") << posted.body;
    EXPECT_EQ(posted.body.rfind("POST /echo\n", 0), 0u) << posted.body;
    EXPECT_EQ(extraLines(posted.body), std::vector<std::string>{"X-A: 1"}) << posted.body;
}

// The bytes libcurl writes, as a raw socket on loopback receives them: CR LF and LF line ends give exactly the
// request of the same lines ended by CR, the posted body intact behind one empty line.
TEST_F(HttpPrograms, RequestBytesOfHeaderTextsOnTheWire) {
    const std::string reference = call("postlines", {rawUrl("/raw"), "hello", "Content-Type: text/plain\rX-B: 2"});
    const size_t headEnd = reference.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos) << reference;
    EXPECT_EQ(reference.rfind("POST /raw HTTP/1.1\r\n", 0), 0u) << reference;
    EXPECT_NE(reference.find("\r\nContent-Type: text/plain\r\nX-B: 2\r\n"), std::string::npos) << reference;
    EXPECT_EQ(reference.substr(headEnd), "\r\n\r\nhello");
    for (size_t i = 1; i < headEnd; ++i) EXPECT_FALSE(reference[i] == '\n' && reference[i - 1] != '\r') << reference;
    for (const char* lines : {"Content-Type: text/plain\r\nX-B: 2\r\n", "Content-Type: text/plain\nX-B: 2\n",
                              "\r\nContent-Type: text/plain\r\rX-B: 2\r"})
        EXPECT_EQ(call("postlines", {rawUrl("/raw"), "hello", lines}), reference) << lines;
    // Python's http.server reads the same request whole.
    const std::string echo = call("postlines", {url("/m"), "hello", "Content-Type: text/plain\r\nX-B: 2\r\n"});
    EXPECT_EQ(extraLines(echo), std::vector<std::string>{"X-B: 2"}) << echo;
    EXPECT_EQ(echo.substr(echo.size() - 6), "\nhello") << echo;

    // libcurl's own forms stay: "Name;" sends an empty header, "Name:" removes one of libcurl's.
    const std::string forms = call("get2", {rawUrl("/forms"), "X-Empty;\rAccept:"});
    EXPECT_NE(forms.find("\r\nX-Empty:\r\n"), std::string::npos) << forms;
    EXPECT_EQ(forms.find("Accept"), std::string::npos) << forms;
    EXPECT_EQ(call("get1", {"HTTP://127.0.0.1:" + std::to_string(rawPort) + "/upper"}).rfind("GET /upper HTTP/1.1\r\n", 0), 0u);
}

// A line that would end early, or whose name is no token, is refused before any connection is made.
TEST_F(HttpPrograms, HeaderLinesThatCouldSplitTheRequestAreRefused) {
    const std::string lineBreak = "-1|Invalid HTTP header line (it holds a line break): ";
    const std::string badName = "-1|Invalid HTTP header line (its name is empty or not a token): ";
    struct Case {
        const char* function;
        std::string lines, extra;
        std::string result;
    };
    const std::vector<Case> cases = {
        {"report3", "", "X-Inj: a\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: x",
         lineBreak + "X-Inj: a\\r\\n\\r\\nGET /smuggled HTTP/1.1\\r\\nHost: x|"},
        {"postreport", "X-A: 1", "X-B: 2\nX-C: 3", lineBreak + "X-B: 2\\nX-C: 3|"},
        {"postreport", "X-A: 1", "X-B: 2\r", lineBreak + "X-B: 2\\r|"},
        {"report3", "Bad Name: x", "", badName + "Bad Name: x|"},
        {"report3", "X-A: 1\r: no name", "", badName + ": no name|"},
        {"postreport", " X-Folded: 1", "", badName + " X-Folded: 1|"},
        {"postreport", "X-A: 1", "(X): 2", badName + "(X): 2|"},
        {"report3", "X-\xC3\x9C: 1", "", badName + "X-\xC3\x9C: 1|"},
        {"report3", "X;a: 1", "", badName + "X;a: 1|"},
        {"report3", "", "GET /smuggled", badName + "GET /smuggled|"},
    };
    const std::string before = rawConnections();
    for (const Case& c : cases) EXPECT_EQ(call(c.function, {rawUrl("/refused"), c.lines, c.extra}), c.result) << c.lines << c.extra;
    EXPECT_EQ(rawConnections(), before);
}

// Only http and https: other schemes libcurl knows fail with its own text, reading no file and reaching no port.
TEST_F(HttpPrograms, OnlyHttpAndHttpsSchemesAreFetched) {
    const std::string port = std::to_string(rawPort);
    const std::string before = rawConnections();
    for (const std::string& address : {std::string("file:///etc/hostname"), "gopher://127.0.0.1:" + port + "/",
                                       "dict://127.0.0.1:" + port + "/d:x", "ftp://127.0.0.1:" + port + "/",
                                       "smtp://127.0.0.1:" + port + "/", "imap://127.0.0.1:" + port + "/",
                                       "pop3://127.0.0.1:" + port + "/"})
        EXPECT_EQ(call("report", {address}), std::string("-1|") + curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL) + "|")
            << address;
    EXPECT_EQ(rawConnections(), before);
}

TEST_F(HttpPrograms, MethodsSendTheirBodies) {
    struct Case {
        const char* function;
        std::string body;
        std::string firstLine;
        std::string contentLength;  // the echoed line, or empty when none was sent
    };
    const std::vector<Case> cases = {
        {"post", "", "POST /m", "Content-Length: 0"},
        {"post", "a=1&b=2", "POST /m", "Content-Length: 7"},
        {"put", "", "PUT /m", ""},
        {"put", "stored", "PUT /m", "Content-Length: 6"},
        {"del", "gone", "DELETE /m", "Content-Length: 4"},
        {"patch", "{\"a\":1}", "PATCH /m", "Content-Length: 7"},
    };
    for (const Case& c : cases) {
        const std::string echo = call(c.function, {url("/m"), c.body});
        EXPECT_EQ(echo.substr(0, echo.find('\n')), c.firstLine) << echo;
        const bool hasLength = echo.find("\nContent-Length:") != std::string::npos;
        EXPECT_EQ(hasLength, !c.contentLength.empty()) << echo;
        if (hasLength) {
            EXPECT_NE(echo.find("\n" + c.contentLength + "\n"), std::string::npos) << echo;
        }
        EXPECT_EQ(echo.substr(echo.size() - c.body.size()), c.body) << echo;
    }
    EXPECT_EQ(extraLines(call("patch", {url("/m"), "x"})), std::vector<std::string>{"X-Kind: patch"});
}

TEST_F(HttpPrograms, StatusesAndRawHeadersOfTheLastResponse) {
    const Report missing = splitReport(call("report", {url("/missing")}));
    EXPECT_EQ(missing.code, "404");
    EXPECT_EQ(missing.body, "no page here");
    EXPECT_EQ(missing.headers.rfind("HTTP/1.1 404 ", 0), 0u) << missing.headers;
    EXPECT_EQ(missing.headers.substr(missing.headers.size() - 4), "\r\n\r\n");

    const Report moved = splitReport(call("report", {url("/moved")}));
    EXPECT_EQ(moved.code, "301");
    EXPECT_EQ(moved.body, "moved away");
    EXPECT_NE(moved.headers.find("\r\nLocation: /elsewhere\r\n"), std::string::npos) << moved.headers;

    const Report interim = splitReport(call("report", {url("/interim")}));
    EXPECT_EQ(interim.code, "200");
    EXPECT_EQ(interim.body, "after hints");
    EXPECT_EQ(interim.headers.rfind("HTTP/1.1 103 Early Hints\r\nLink: </style.css>\r\n\r\nHTTP/1.1 200 OK\r\n", 0), 0u)
        << interim.headers;

    const Report second = splitReport(call("twice", {url("/missing"), url("/moved")}) + "|");
    EXPECT_EQ(second.code, "301");
    EXPECT_EQ(second.body.rfind("HTTP/1.1 301 ", 0), 0u) << second.body;
    EXPECT_EQ(second.body.find("404"), std::string::npos) << second.body;

    EXPECT_EQ(call("before", {}), "0||");
}

TEST_F(HttpPrograms, BasicAuthorizationLines) {
    EXPECT_EQ(call("auth2", {"user", "pass"}), "Authorization: Basic dXNlcjpwYXNz");
    EXPECT_EQ(call("auth3", {"user", "pass", ""}), "Authorization: Basic dXNlcjpwYXNz");
    EXPECT_EQ(call("auth3", {"user", "pass", "plain"}), "Authorization: Basic dXNlcjpwYXNz");
    std::string htpasswd = nettest::shell("htpasswd -nbs user pass");
    ASSERT_EQ(htpasswd.substr(htpasswd.size() - 2), "\n\n");
    htpasswd.pop_back();
    EXPECT_EQ(call("auth3", {"user", "pass", "sha1"}), htpasswd);
    EXPECT_EQ(call("auth3", {"user", "pass", "sha1"}).size(), std::string("user").size() + 35);
    EXPECT_EQ(call("auth3", {"user", "pass", "Plain"}).rfind("ERROR - Exception: Unknown mode in http_basic_auth: Plain(pc:", 0), 0u);
}

// A name that does not resolve, asked in a network namespace of its own so that no query leaves the machine.
TEST_F(HttpPrograms, AnUnresolvableNameFailsWithLibcurlsText) {
    const std::string text = zevtest::inChild([&] {
        if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return std::string("no namespace");
        return call("report", {"http://zev-no-such-host.invalid/x"});
    });
    if (text == "no namespace") GTEST_SKIP() << "no network namespace can be made here";
    EXPECT_EQ(text, std::string("-1|") + curl_easy_strerror(CURLE_COULDNT_RESOLVE_HOST) + "|");
}

TEST_F(HttpPrograms, APeerThatStopsSendingFailsAfterTheStallLimit) {
    transferStallSeconds = 2;
    const auto started = std::chrono::steady_clock::now();
    const Report stalled = splitReport(call("report", {"http://127.0.0.1:" + std::to_string(stallPort) + "/"}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(stalled.code, "-1");
    EXPECT_EQ(stalled.body, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
}

// A stall after the headers fails the request, and a failed request leaves no headers behind.
TEST_F(HttpPrograms, AStallAfterTheHeadersLeavesNoHeaders) {
    transferStallSeconds = 1;
    EXPECT_EQ(call("report", {url("/headers-then-stall")}),
              std::string("-1|") + curl_easy_strerror(CURLE_OPERATION_TIMEDOUT) + "|");
}

// No body may pass the language's text limit: one announced past it is refused before the body comes, one
// streamed past it when the limit is reached; up to the limit, bodies come whole.
TEST_F(HttpPrograms, ResponsesPastTheTextLimitAreRefused) {
    const size_t language = VirtualMachine().textLimit;
    const size_t small = size_t{1} << 20;
    struct Case {
        std::string path;
        size_t limit;
        size_t bodySize;  // 0: refused
    };
    const std::vector<Case> cases = {
        {"/announce-2gb", language, 0},
        {"/announce/1048577", small, 0},
        {"/announce/1048576", small, small},
        {"/stream/4194304", small, 0},
        {"/stream/1048577", small, 0},
        {"/stream/1048576", small, small},
        {"/announce/3000000", language, 3000000},
    };
    for (const Case& c : cases) {
        if (c.bodySize == 0) {
            EXPECT_EQ(callLimited("report", {url(c.path)}, c.limit), "-1|Response too large|") << c.path;
            continue;
        }
        const std::string body = callLimited("get1", {url(c.path)}, c.limit);
        EXPECT_EQ(body.size(), c.bodySize) << c.path;
        EXPECT_EQ(body.find_first_not_of(body.substr(0, 1)), std::string::npos) << c.path;
    }
}

// The trailer lines after a chunked body come with the header lines, and the header text as a whole is held
// to the text limit as a body is: a peer that sends lines for ever gets "Response too large", in every caller
// of the transfer (the built-ins under the script's limit, the legacy exchange and Morvex under theirs).
TEST_F(HttpPrograms, TrailerLinesAreHeldToTheLimitWithTheHeaderLines) {
    const std::string trailer = "X-Trailer: " + std::string(87, 't') + "\r\n";
    const Report fits = splitReport(call("report", {url("/trailers/1000")}));
    EXPECT_EQ(fits.code, "200");
    EXPECT_EQ(fits.body, "ok");
    std::string trailers;
    for (int i = 0; i < 10; ++i) trailers += trailer;
    // The header block with its empty line, then the trailer lines (libcurl hands on no empty line after them).
    ASSERT_GE(fits.headers.size(), trailers.size());
    EXPECT_EQ(fits.headers.substr(fits.headers.size() - trailers.size()), trailers) << fits.headers;
    EXPECT_EQ(fits.headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << fits.headers.substr(0, 100);
    EXPECT_NE(fits.headers.find("\r\n\r\n" + trailer), std::string::npos) << fits.headers.substr(0, 300);

    const size_t small = size_t{1} << 20;
    const size_t head = fits.headers.size() - trailers.size();  // the header block
    const size_t most = (small - head) / trailer.size() * trailer.size();
    const std::string atMost = callLimited("report", {url("/trailers/" + std::to_string(most))}, small);
    EXPECT_EQ(splitReport(atMost).code, "200") << atMost.substr(0, 100);
    EXPECT_EQ(splitReport(atMost).headers.size(), head + most);
    for (const std::string& path : {"/trailers/" + std::to_string(small), std::string("/trailers/4194304")})
        EXPECT_EQ(callLimited("report", {url(path)}, small), "-1|Response too large|") << path;
    const HttpResponse direct = httpGet(url("/trailers/4194304"), {}, small);
    EXPECT_EQ(direct.code, -1);
    EXPECT_EQ(direct.text, "Response too large");
    EXPECT_EQ(direct.headers, "");
}

// A gigabyte of trailer lines costs a script no more than its limit: under a cap on the address space of 256 MB
// more than is mapped and a limit of 16 MiB, the request is refused within the cap.
TEST_F(HttpPrograms, AGigabyteOfTrailerLinesStaysWithinACappedAddressSpace) {
    const std::string text = zevtest::inChild([&] {
        if (!zevtest::capAddressSpace(size_t{256} << 20)) return std::string("no cap");
        return callLimited("report", {url("/trailers/1073741824")}, size_t{16} << 20);
    });
    if (text == "no cap") GTEST_SKIP() << "the address space cannot be capped here";
    EXPECT_EQ(text, "-1|Response too large|") << text.substr(0, 300);
}

// A length a peer announces is not memory taken: a gigabyte announced and ten bytes sent cost the request no
// more than what comes, under a cap on the address space that a gigabyte would pass. Each case runs in a child,
// which the cap binds alone; the cap is relative to what is mapped, so it holds under the sanitizers too.
TEST_F(HttpPrograms, AnAnnouncedLengthReservesNoMoreThanComes) {
    const std::string partial = curl_easy_strerror(CURLE_PARTIAL_FILE);
    struct Case {
        std::string path;
        std::string code, body;
    };
    const std::vector<Case> cases = {
        {"/announce-huge/10", "-1", partial},
        {"/announce-huge/3000000", "-1", partial},
        {"/announce/3000000", "200", std::string(3000000, 'a')},
    };
    for (const Case& c : cases) {
        const std::string text = zevtest::inChild([&] {
            if (!zevtest::capAddressSpace(size_t{256} << 20)) return std::string("no cap");
            return call("report", {url(c.path)});
        });
        if (text == "no cap") GTEST_SKIP() << "the address space cannot be capped here";
        const Report report = splitReport(text);
        EXPECT_EQ(report.code, c.code) << c.path << ": " << text.substr(0, 300);
        EXPECT_TRUE(report.body == c.body) << c.path << ": " << report.body.substr(0, 300);
    }
}

// Memory that cannot be had for a body fails the request as a body past the limit does: status -1 and
// "Response too large", whether the length was announced or not. The client runs in the probe built without
// the sanitizers (their allocator ends the process on a failed allocation), under a cap of 64 MB more than
// it has mapped.
TEST_F(HttpPrograms, AFailedAllocationIsAResponseTooLarge) {
    const std::string probe = std::string(ZEV_BINARY_DIR) + "/tests/net_probe/http_cap_probe";
    struct Case {
        std::string path, result;
    };
    const std::vector<Case> cases = {
        {"/stream/300000000", "-1|Response too large\n"},
        {"/announce-huge/300000000", "-1|Response too large\n"},
        {"/announce-huge/10", std::string("-1|") + curl_easy_strerror(CURLE_PARTIAL_FILE) + "\n"},
        {"/announce/3000000", "200|3000000\n"},
    };
    for (const Case& c : cases) {
        const std::string result = nettest::shell(nettest::quoted(probe) + " " + nettest::quoted(url(c.path)) + " 64");
        if (result == "no cap\n") GTEST_SKIP() << "the address space cannot be capped here";
        EXPECT_EQ(result, c.result) << c.path;
    }
}

// A peer that trickles five bytes a second never stalls; the whole transfer still ends at the time limit.
TEST_F(HttpPrograms, ATricklingPeerEndsAtTheTimeLimit) {
    transferTimeLimitSeconds = 2;
    EXPECT_EQ(call("report", {url("/trickle")}), std::string("-1|") + curl_easy_strerror(CURLE_OPERATION_TIMEDOUT) + "|");
}

// Scripts on several threads each read the headers of their own last request. Run in a child, so that a race
// on shared headers cannot take the test run down with it.
TEST_F(HttpPrograms, EachScriptReadsItsOwnHeaders) {
    const std::string text = zevtest::inChild([&] {
        systemCaBundlePath = nettest::scratch() + "no-such-bundle.crt";  // the console stays out of it
        unsetenv("CURL_CA_BUNDLE");
        // A placed package is decoded on its first run: one run before the threads start.
        runInstalled(package, placedFunction(package, "lastheaders"), {textValue(url("/tag/first"))});
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int k = 0; k < 25; ++k) {
                    std::string tag = "T";
                    tag += std::to_string(t) + "-" + std::to_string(k);
                    const std::string headers =
                        runInstalled(package, placedFunction(package, "lastheaders"), {textValue(url("/tag/" + tag))}).text;
                    const bool own = headers.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 &&
                                     headers.find("\r\nX-Tag: " + tag + "\r\n") != std::string::npos &&
                                     headers.find("X-Tag") == headers.rfind("X-Tag") &&
                                     headers.find("\r\n\r\n") == headers.size() - 4;
                    if (!own) ++wrong;
                }
            });
        for (std::thread& thread : threads) thread.join();
        return std::to_string(wrong.load());
    });
    EXPECT_EQ(text, "0") << "wrong headers in so many of 100 requests";
    EXPECT_EQ(call("lastheaders", {url("/missing")}).rfind("HTTP/1.1 404 ", 0), 0u);
}

TEST_F(HttpPrograms, TrustAnchorsComeFromTheChosenBundleAlone) {
    const std::string ca = nettest::certificates().caPath;
    {
        nettest::ScopedEnvironment bundle("CURL_CA_BUNDLE", ca.c_str());
        const std::string echo = call("get1", {secureUrl("/tls")});
        EXPECT_EQ(echo.rfind("GET /tls\n", 0), 0u) << echo;
        EXPECT_EQ(takeConsoleOutput(), "CA CERT (env): " + ca + "\n");
    }
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        nettest::ScopedEnvironment bundle("CURL_CA_BUNDLE", unset);
        const Report refused = splitReport(call("report", {secureUrl("/tls")}));
        EXPECT_EQ(refused.code, "-1");
        EXPECT_EQ(refused.body, curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION));
        EXPECT_EQ(takeConsoleOutput(), "CA CERT (fallback): /etc/ssl/certs/ca-certificates.crt\n");
    }
    {
        nettest::ScopedEnvironment bundle("CURL_CA_BUNDLE", nullptr);
        systemCaBundlePath = nettest::scratch() + "no-such-bundle.crt";
        const Report refused = splitReport(call("report", {secureUrl("/tls")}));
        EXPECT_EQ(refused.code, "-1");
        EXPECT_EQ(refused.body, curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION));
        EXPECT_EQ(takeConsoleOutput(), "");
    }
}

}  // namespace
