// bench_http [MEGABYTES]: a download of a body of that size (default 256) with its length announced, from a
// Python server on loopback, through httpGet (the routine behind http_get) beside the curl program writing it
// to /dev/null. Five rounds, each timing both one after the other; prints each ratio and their median.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/http_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads a clock that never steps back, so a change of the system time during a round cannot
// distort it.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Serves the body for every GET; prints its port once it listens.
const char* const server = R"py(
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
body = b"z" * (int(sys.argv[1]) << 20)
class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(httpd.server_port, flush=True)
httpd.serve_forever()
)py";

}  // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 256;
    int ends[2];
    if (pipe(ends) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
        // Python prints the port to its standard output, so the pipe's write end takes descriptor
        // 1 before the exec; the two original descriptors are then no longer needed.
        dup2(ends[1], 1);
        close(ends[0]);
        close(ends[1]);
        const std::string size = std::to_string(megabytes);
        execl("/usr/bin/python3", "python3", "-c", server, size.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit ends the child without flushing stdio buffers
        // copied from the parent.
        _exit(127);
    }
    // With the parent's write end closed, a child that dies before printing gives end of file
    // below instead of a read that blocks forever.
    close(ends[1]);
    FILE* out = fdopen(ends[0], "r");
    int port = 0;
    // Blocks until the port arrives. The script prints it after its socket listens, so the first
    // request needs no delay or retry.
    if (out == nullptr || std::fscanf(out, "%d", &port) != 1) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/body";
    const std::string curl = "curl -s -o /dev/null " + url;
    // The same shift as in the script: 256 becomes 268435456 bytes.
    const size_t expected = static_cast<size_t>(megabytes) << 20;
    int exitCode = 0;
    std::vector<double> ratios;
    for (int round = 0; round < 5 && exitCode == 0; ++round) {
        Clock::time_point start = Clock::now();
        // This time includes starting a shell and curl, while httpGet runs inside this process.
        if (std::system(curl.c_str()) != 0) {
            std::fprintf(stderr, "curl failed\n");
            exitCode = 1;
            break;
        }
        const double curlSeconds = secondsSince(start);
        start = Clock::now();
        const HttpResponse response = httpGet(url, {});
        const double zevSeconds = secondsSince(start);
        // A short or failed download must not count as a fast one, so the round is dropped and the
        // run ends.
        if (response.code != 200 || response.text.size() != expected) {
            std::fprintf(stderr, "httpGet: %d, %zu bytes: %.200s\n", response.code, response.text.size(),
                         response.text.c_str());
            exitCode = 1;
            break;
        }
        // Above 1 means httpGet was slower: 0.30 s against 0.20 s gives 1.50.
        ratios.push_back(zevSeconds / curlSeconds);
        std::printf("round %d: httpGet %.3f s (%.0f MB/s), curl %.3f s (%.0f MB/s), ratio %.2f\n", round + 1,
                    zevSeconds, megabytes / zevSeconds, curlSeconds, megabytes / curlSeconds, ratios.back());
    }
    if (!ratios.empty()) {
        // Five ratios give index 2, the third smallest. After a failed round the median covers the
        // rounds completed before it.
        std::sort(ratios.begin(), ratios.end());
        std::printf("http download of %ld MB: %.2f times curl's time (median of %zu rounds)\n", megabytes,
                    ratios[ratios.size() / 2], ratios.size());
    }
    // The server loops until it is signalled; failed rounds leave by break, so they reach this
    // too, and waitpid reaps it.
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    std::fclose(out);
    return exitCode;
}
