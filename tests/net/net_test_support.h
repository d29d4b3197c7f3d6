#pragma once
// Shared pieces of the HTTP and mail tests: a scratch folder of this process, shell commands, a test CA with a
// server certificate for localhost and 127.0.0.1 made by openssl once per run, and loopback servers run as
// child processes (Debian's python3, which has aiosmtpd) that a test starts and stops.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_helpers.h"

namespace nettest {

inline const char* const python = "/usr/bin/python3";

inline const std::string& scratch() { return zevtest::processScratchFolder("zev_net_"); }

inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command; its standard output. A failing command fails the test.
inline std::string shell(const std::string& command) {
    const std::string base = scratch() + "shell";
    const int status = std::system(("{ " + command + "; } > " + base + ".out 2> " + base + ".err").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << ": " << zevtest::readFile(base + ".err");
    return zevtest::readFile(base + ".out");
}

// A 1x1 grey PNG's signature and header chunk: all the picture reader needs to know the file for a picture.
inline std::string pictureBytes() {
    return std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\0\0\0\0\x3a\x7e\x9b\x55", 33);
}

inline std::string script(const char* name) { return std::string(ZEV_SOURCE_DIR) + "/tests/net/" + name; }

struct TestCertificates {
    std::string caPath, certPath, keyPath;
};

// A CA and a server certificate it signed, for localhost and 127.0.0.1.
inline const TestCertificates& certificates() {
    static const TestCertificates made = [] {
        const std::string dir = scratch() + "ca/";
        std::filesystem::create_directories(dir);
        zevtest::writeFile(dir + "san.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        shell("cd " + dir + " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
              " -subj '/CN=ZEV Test CA' -keyout ca.key -out ca.pem 2>/dev/null"
              " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=localhost"
              " -keyout server.key -out server.csr 2>/dev/null"
              " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
              " -extfile san.ext -out server.pem 2>/dev/null");
        return TestCertificates{dir + "ca.pem", dir + "server.pem", dir + "server.key"};
    }();
    return made;
}

// A child process whose first line of standard output is read at start; killed when the object goes.
class ServerProcess {
public:
    explicit ServerProcess(const std::vector<std::string>& arguments) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(pipeEnds[1], 1);
            const int errors = open((scratch() + "server.err").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (errors >= 0) dup2(errors, 2);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            std::vector<char*> argv;
            for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(pipeEnds[1]);
        FILE* out = fdopen(pipeEnds[0], "r");
        char line[256] = {};
        if (out != nullptr && std::fgets(line, sizeof line, out) != nullptr) firstLine = line;
        if (out != nullptr) std::fclose(out);
    }
    ~ServerProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    std::vector<int> ports() const {
        std::istringstream in(firstLine);
        std::vector<int> numbers;
        for (int port; in >> port;) numbers.push_back(port);
        return numbers;
    }

    pid_t pid = -1;
    std::string firstLine;
};

// Sets an environment variable for the scope, restoring what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        if (old != nullptr) previous_ = old, hadValue_ = true;
        if (value == nullptr) unsetenv(name);
        else setenv(name, value, 1);
    }
    ~ScopedEnvironment() {
        if (hadValue_) setenv(name_, previous_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::string previous_;
    bool hadValue_ = false;
};

}  // namespace nettest
