/*
 * Generates throwaway TLS certificates with openssl and runs a Python chat server as a child
 * process for the tests. The test side and the server share one temporary folder: the server's
 * port and the recorded requests are read from files there, and canned replies and translations
 * are written there as JSON. An object is usable only once its constructor has seen the port file.
 * Its destructor ends the child before deleting the folder, while the certificates live until the
 * test process exits.
 */
#include "chat_service.h"

#include "test_support.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace morvex_test {

const TestCertificates& testCertificates() {
    // The folder holds private keys: it goes when the test process that made it ends (not a child of it).
    static const struct RemovedAtExit {
        fs::path folder;
        // A forked child inherits this static object and may run its destructor too, so the
        // creator's process id is kept for comparison.
        pid_t owner = getpid();
        ~RemovedAtExit() {
            std::error_code ignored;
            if (getpid() == owner) fs::remove_all(folder, ignored);
        }
    } keys{makeTempFolder()};
    // Relies on keys being declared above it, so that the folder exists first. If the lambda
    // throws, this static stays uninitialized and the next call runs the script again in the same
    // folder.
    static const TestCertificates certificates = [] {
        const fs::path& folder = keys.folder;
        // EC keys are quick to make; the server certificate names the loopback address.
        const char* script = R"(set -e
cd "$1"
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' > server.ext
for ca in ca other; do
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout $ca.key -out $ca.pem \
    -days 2 -subj "/CN=Morvex test $ca" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout $ca-server.key \
    -out $ca-server.csr -subj /CN=127.0.0.1 2>/dev/null
  openssl x509 -req -in $ca-server.csr -CA $ca.pem -CAkey $ca.key -CAcreateserial -days 2 \
    -extfile server.ext -out $ca-server.pem 2>/dev/null
done)";
        // The second "sh" becomes $0 of the script and the folder becomes $1. With set -e, the
        // first openssl command that fails ends the script with a non-zero code.
        ProcessResult made = runProcess({"sh", "-c", script, "sh", folder.string()});
        if (made.code != 0) throw std::runtime_error("openssl could not make the test CA: " + made.err);
        return TestCertificates{folder / "ca.pem",    folder / "ca-server.pem",    folder / "ca-server.key",
                                folder / "other.pem", folder / "other-server.pem", folder / "other-server.key"};
    }();
    return certificates;
}

FakeChatService::FakeChatService(bool otherCa) : folder(makeTempFolder()) {
    const TestCertificates& certificates = testCertificates();
    std::vector<std::string> words{"python3", std::string(ZEV_TEST_SUPPORT) + "/fake_chat_server.py",
                                   (otherCa ? certificates.otherServerCert : certificates.serverCert).string(),
                                   (otherCa ? certificates.otherServerKey : certificates.serverKey).string(),
                                   folder.string()};
    // argv holds pointers into the strings of words, so words must stay alive and unchanged until
    // the spawn call returns. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start the fake chat service");
    // A loaded machine can take many seconds to start Python; a service that never comes up is stopped here,
    // since a throwing constructor runs no destructor and its output pipe would keep ctest waiting.
    bool exited = false;
    // Polls for at most 1200 x 50 ms, about 60 seconds of sleep. With WNOHANG, waitpid returns 0
    // while the child runs and its pid once it has ended, which also reaps it.
    for (int i = 0; i < 1200 && !exited && !fs::exists(folder / "port"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        exited = waitpid(pid, nullptr, WNOHANG) == pid;
    }
    if (!fs::exists(folder / "port")) {
        // A child already reaped in the loop must not be signalled or waited for again, as its pid
        // may belong to another process by then.
        if (!exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
        std::error_code ec;
        fs::remove_all(folder, ec);
        throw std::runtime_error("the fake chat service did not start");
    }
    port = std::stoi(readFile(folder / "port"));
}

FakeChatService::~FakeChatService() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        // Waits for the child to end before the folder goes, so that the server cannot write into
        // it during the removal.
        waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}

int FakeChatService::requestCount() const {
    int count = 0;
    while (fs::exists(folder / ("request-" + std::to_string(count + 1) + ".body"))) ++count;
    return count;
}

std::string FakeChatService::head(int request) const {
    return readFile(folder / ("request-" + std::to_string(request) + ".head"));
}

std::string FakeChatService::body(int request) const {
    return readFile(folder / ("request-" + std::to_string(request) + ".body"));
}

// Stays const because the replies live in the shared folder and not in the object.
void FakeChatService::queue(const nlohmann::json& replies) const { writeFile(folder / "queue.json", replies.dump()); }

void FakeChatService::table(const nlohmann::json& translations) const {
    writeFile(folder / "table.json", translations.dump());
}

void FakeChatService::reset() {
    // Deletes from the highest number down, so the files that remain at any moment still count
    // without a gap.
    for (int request = requestCount(); request > 0; --request) {
        fs::remove(folder / ("request-" + std::to_string(request) + ".head"));
        fs::remove(folder / ("request-" + std::to_string(request) + ".body"));
    }
    // The two empty values differ in kind: the queue is a JSON array, the table a JSON object.
    queue(nlohmann::json::array());
    table(nlohmann::json::object());
}

}  // namespace morvex_test
