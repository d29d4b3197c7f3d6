// bench_ulmo [MEGABYTES [plain|encrypted]]: the peak memory of Ulmo_GetDocument receiving one big document.
// A Python stand-in of the document service on loopback answers a GetDocument request with an answer of about
// MEGABYTES (default 200; MB = 2^20 bytes) whose "File" holds the document in base64 lines; zevhost, a fresh
// child process, logs in with Ulmo_AuthBase64Encrypted and fetches it with Ulmo_GetDocument over the plug-in, as
// FileMaker calls them. Printed: the host's peak resident memory (its rusage) beside the answer's size and the
// goal of 2.5 times the answer, and what the call adds above a session that fetches a small document. Each
// document is a plain one and one that the service keeps encrypted under the document key (decrypted by the
// plug-in); the file written is checked byte for byte after the host has ended.
#include <openssl/evp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZEV_Crypto/codecs.h"
#include "ulmo/legacy_codecs.h"
#include "ulmo/parameter_blocks.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMegabyte = size_t{1} << 20;
const std::string kDocumentKeyHex = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";

// Answers each POST with the file "<FileName>.answer" of its folder ("login.answer" for an empty name), streamed
// with its length announced, as the service does. Prints its port once it listens.
const char* const peer = R"py(
import os, re, shutil, sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
folder = sys.argv[1]
class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        found = re.search(rb"<FileName>([^<]*)</FileName>", body)
        name = os.path.basename(found.group(1).decode()) if found else ""
        path = os.path.join(folder, (name or "login") + ".answer")
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(os.path.getsize(path)))
        self.end_headers()
        with open(path, "rb") as answer:
            shutil.copyfileobj(answer, self.wfile, 1 << 20)
httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(httpd.server_port, flush=True)
httpd.serve_forever()
)py";

// The document's bytes: a fixed pseudo-random sequence, so the written file can be checked without a copy.
void fillPattern(char* out, size_t count, size_t offset) {
    for (size_t i = 0; i < count; ++i) {
        uint64_t z = (offset + i) / 8 + 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        out[i] = static_cast<char>(z >> (8 * ((offset + i) % 8)));
    }
}

std::string pattern(size_t count) {
    std::string bytes(count, '\0');
    fillPattern(bytes.data(), count, 0);
    return bytes;
}

// The document as the service keeps it: the 16-byte IV, then the AES-256-CBC ciphertext of the pattern,
// encrypted piece by piece so that only one copy is held.
std::string encryptedPattern(size_t count) {
    const std::string key = hexDecode(kDocumentKeyHex);
    const std::string iv = "bench ulmo iv 16";
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.data());
    const auto* ivBytes = reinterpret_cast<const unsigned char*>(iv.data());
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, keyBytes, ivBytes) != 1)
        throw std::runtime_error("no cipher");
    std::string document = iv;
    document.reserve(16 + count + 16);
    std::string piece(4 * kMegabyte, '\0');
    std::vector<unsigned char> out(piece.size() + 16);
    int written = 0;
    for (size_t done = 0; done < count; done += piece.size()) {
        piece.resize(std::min(piece.size(), count - done));
        fillPattern(piece.data(), piece.size(), done);
        if (EVP_EncryptUpdate(context.get(), out.data(), &written, reinterpret_cast<unsigned char*>(piece.data()),
                              static_cast<int>(piece.size())) != 1)
            throw std::runtime_error("encryption failed");
        document.append(reinterpret_cast<char*>(out.data()), static_cast<size_t>(written));
    }
    if (EVP_EncryptFinal_ex(context.get(), out.data(), &written) != 1) throw std::runtime_error("encryption failed");
    document.append(reinterpret_cast<char*>(out.data()), static_cast<size_t>(written));
    return document;
}

// A GetDocumentResponse whose "File" is the document in base64 lines of 72 characters; answers its size.
size_t writeAnswer(const std::string& path, const std::string& status, const std::string& name,
                   const std::string& document) {
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope"
           " xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:ns1=\"urn:bench\"><SOAP-ENV:Body>"
           "<ns1:GetDocumentResponse><ns1:Status>"
        << status << "</ns1:Status><ns1:Message>From the bench</ns1:Message><ns1:File>";
    // 54 bytes make one whole line, so pieces of whole lines join with a line feed between them.
    constexpr size_t piece = 54 * 65536;
    for (size_t done = 0; done < document.size(); done += piece) {
        if (done > 0) out << '\n';
        out << base64EncodeWrapped(document.substr(done, piece));
    }
    out << "\n</ns1:File><ns1:FileName>" << name << "</ns1:FileName><ns1:Type>bin</ns1:Type>"
        << "</ns1:GetDocumentResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
    return static_cast<size_t>(fs::file_size(path));
}

// A text argument of a zevhost call line.
std::string argument(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\', out += c;
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out + "\"";
}

struct HostRun {
    bool ended = false;       // exited with 0
    long peakKilobytes = 0;   // its rusage
    std::vector<std::string> lines;
};

// zevhost with the commands, in a child process of its own; its standard output kept in the scratch folder.
HostRun runHost(const std::string& scratch, const std::vector<std::string>& commands) {
    std::vector<std::string> words = {"zevhost"};
    for (const std::string& command : commands) words.insert(words.end(), {"-c", command});
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string outPath = scratch + "host.out", errPath = scratch + "host.err";
    std::fflush(nullptr);  // the child must not write this process's buffered lines again
    const pid_t child = fork();
    if (child == 0) {
        std::freopen("/dev/null", "r", stdin);
        std::freopen(outPath.c_str(), "w", stdout);
        std::freopen(errPath.c_str(), "w", stderr);
        setenv("ZEV_DOCUMENT_SERVICE_NAMESPACE", "urn:bench:Documentservice/", 1);
        setenv("HOME", (scratch + "home").c_str(), 1);
        setenv("TMPDIR", scratch.c_str(), 1);
        execv(ZEVHOST_PROGRAM, argv.data());
        _exit(127);
    }
    HostRun run;
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return run;
    run.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peakKilobytes = usage.ru_maxrss;
    std::ifstream in(outPath, std::ios::binary);
    for (std::string line; std::getline(in, line);) run.lines.push_back(line);
    return run;
}

// The written file holds the pattern's count bytes and nothing else.
bool holdsPattern(const std::string& path, size_t count) {
    std::error_code error;
    if (fs::file_size(path, error) != count || error) return false;
    std::ifstream in(path, std::ios::binary);
    std::string got(4 * kMegabyte, '\0'), wanted(got.size(), '\0');
    for (size_t done = 0; done < count; done += got.size()) {
        const size_t n = std::min(got.size(), count - done);
        if (!in.read(got.data(), static_cast<std::streamsize>(n))) return false;
        fillPattern(wanted.data(), n, done);
        if (std::memcmp(got.data(), wanted.data(), n) != 0) return false;
    }
    return true;
}

double megabytes(double bytes) { return bytes / static_cast<double>(kMegabyte); }

// Starts the stand-in of the service (its process and output left in server and serverOut, for the caller to
// end) and measures the fetches in the scratch folder; answers the exit code. Throws when an answer cannot be made.
int measure(const std::string& scratch, long answerMegabytes, const std::string& only, pid_t& server,
            FILE*& serverOut) {
    fs::create_directories(scratch + "home");
    fs::create_directories(scratch + "out");

    int ends[2];
    if (pipe(ends) != 0) return 1;
    std::fflush(nullptr);
    server = fork();
    if (server == 0) {
        dup2(ends[1], 1);
        close(ends[0]);
        close(ends[1]);
        execl("/usr/bin/python3", "python3", "-c", peer, scratch.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[1]);
    serverOut = fdopen(ends[0], "r");
    int port = 0;
    int exitCode = 0;
    if (server < 0 || serverOut == nullptr || std::fscanf(serverOut, "%d", &port) != 1) {
        std::fprintf(stderr, "the stand-in of the document service did not start\n");
        exitCode = 1;
    }

    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/Documentservice/";
    const std::string logIn = "call Ulmo_AuthBase64Encrypted(" +
                              argument(writeParameterBlock("ENDPOINT-URL:" + url + "\rUSER:bench\rDOCENCRYPTION-KEY:" +
                                                               kDocumentKeyHex, "k", nullptr)) +
                              "; \"k\")";
    auto fetch = [&](const std::string& name) {
        return "call Ulmo_GetDocument(" + argument(name) + "; \"\"; " + argument(scratch + "out/") + ")";
    };
    // The base64 of n bytes in lines of 72 characters takes about 4/3 * 73/72 n bytes.
    const size_t documentSize = static_cast<size_t>(answerMegabytes) * kMegabyte / 4 * 3 / 73 * 72;

    long baselineKilobytes = 0;
    if (exitCode == 0) {
        writeAnswer(scratch + "login.answer", "OK", "", "");
        writeAnswer(scratch + "small.bin.answer", "Found", "small.bin", pattern(1024));
        const HostRun run = runHost(scratch, {logIn, fetch("small.bin")});
        if (!run.ended || run.lines.size() != 2 || run.lines[1].rfind("rc=0 type=text text=Found", 0) != 0 ||
            !holdsPattern(scratch + "out/small.bin", 1024)) {
            std::fprintf(stderr, "the small document did not arrive: %s\n",
                         run.lines.empty() ? "(no output)" : run.lines.back().c_str());
            exitCode = 1;
        }
        baselineKilobytes = run.peakKilobytes;
    }
    if (exitCode == 0)
        std::printf("Ulmo_GetDocument through zevhost over the plug-in; peak resident memory of the host, goal 2.5 "
                    "times the answer\nbaseline, a session fetching a 1 kB document: %.0f MB\n",
                    megabytes(baselineKilobytes * 1024.0));

    for (const bool encrypted : {false, true}) {
        if (exitCode != 0 || (!only.empty() && encrypted != (only == "encrypted"))) continue;
        const std::string kind = encrypted ? "encrypted" : "plain";
        const std::string name = kind + ".bin";
        // Encrypted: the IV and the padding make the kept document 17 to 32 bytes longer than the plain text.
        const size_t plainSize = encrypted ? documentSize - 32 : documentSize;
        size_t answerSize = 0;
        {
            const std::string document = encrypted ? encryptedPattern(plainSize) : pattern(plainSize);
            answerSize = writeAnswer(scratch + name + (encrypted ? "_encrypted" : "") + ".answer", "Found",
                                     name + (encrypted ? "_encrypted" : ""), document);
        }
        const HostRun run = runHost(scratch, {logIn, fetch(encrypted ? name + "_encrypted" : name)});
        const bool arrived = run.ended && run.lines.size() == 2 && run.lines[1].rfind("rc=0 type=text text=Found", 0) == 0 &&
                             holdsPattern(scratch + "out/" + name, plainSize);
        fs::remove(scratch + name + (encrypted ? "_encrypted" : "") + ".answer");
        fs::remove(scratch + "out/" + name);
        if (!arrived) {
            std::fprintf(stderr, "the %s document did not arrive whole: %s\n", kind.c_str(),
                         run.lines.empty() ? "(no output)" : run.lines.back().c_str());
            exitCode = 1;
            break;
        }
        const double peak = run.peakKilobytes * 1024.0;
        const double added = (run.peakKilobytes - baselineKilobytes) * 1024.0;
        std::printf("%s document of %.1f MB, answer %.1f MB: peak %.0f MB = %.2f times the answer (goal 2.5); "
                    "%.0f MB above the baseline = %.2f times\n",
                    kind.c_str(), megabytes(static_cast<double>(plainSize)), megabytes(static_cast<double>(answerSize)),
                    megabytes(peak), peak / static_cast<double>(answerSize), megabytes(added),
                    added / static_cast<double>(answerSize));
    }

    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    const long answerMegabytes = argc > 1 ? std::atol(argv[1]) : 200;
    const std::string only = argc > 2 ? argv[2] : "";
    if (answerMegabytes < 1 || answerMegabytes > 1000 || (!only.empty() && only != "plain" && only != "encrypted")) {
        std::fprintf(stderr, "usage: bench_ulmo [MEGABYTES (1 to 1000, default 200) [plain|encrypted]]\n");
        return 2;
    }
    std::string scratch = (fs::temp_directory_path() / "bench_ulmo_XXXXXX").string();
    if (mkdtemp(scratch.data()) == nullptr) return 1;
    scratch += "/";
    pid_t server = -1;
    FILE* serverOut = nullptr;
    int exitCode = 0;
    try {
        exitCode = measure(scratch, answerMegabytes, only, server, serverOut);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_ulmo: %s\n", e.what());
        exitCode = 1;
    }
    // Only a started child: kill(-1, ...) would end every process of the user.
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    if (serverOut != nullptr) std::fclose(serverOut);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return exitCode;
}
