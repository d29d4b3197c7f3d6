#pragma once
// A MariaDB server of the test's own: a data folder made by mariadb-install-db in a temporary folder, the
// server listening on 127.0.0.1 only (port 3306 when free), a user "zev" with the password "secret". A second
// server started from a copy of the same data folder can carry a test certificate.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zevtest {

inline bool portIsFree(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return free;
}

inline int unusedPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

inline bool accepts(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return ok;
}

inline std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Standard output of a shell command; throws when it fails.
inline std::string commandOutput(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command + "\n" + out);
    return out;
}

class MariaDbServer {
public:
    int port = 0;
    std::string folder;

    // Starts a server on a data folder copied from `dataTemplate`; `tlsOptions` are extra server options.
    MariaDbServer(const std::string& dataTemplate, const std::string& serverFolder, int serverPort,
                  const std::vector<std::string>& tlsOptions = {})
        : port(serverPort), folder(serverFolder) {
        std::filesystem::create_directories(folder);
        std::filesystem::copy(dataTemplate, folder + "/data", std::filesystem::copy_options::recursive);
        std::vector<std::string> arguments = {"/usr/sbin/mariadbd",
                                              "--no-defaults",
                                              "--datadir=" + folder + "/data",
                                              "--socket=" + socketPath(),
                                              "--port=" + std::to_string(port),
                                              "--bind-address=127.0.0.1",
                                              "--skip-name-resolve",
                                              "--pid-file=" + folder + "/server.pid",
                                              "--log-error=" + folder + "/server.err",
                                              "--innodb-buffer-pool-size=16M",
                                              "--skip-log-bin"};
        if (getuid() == 0) arguments.push_back("--user=root");
        arguments.insert(arguments.end(), tlsOptions.begin(), tlsOptions.end());
        pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (auto& a : arguments) argv.push_back(a.data());
            argv.push_back(nullptr);
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);  // the server logs to its own file
            execv(argv[0], argv.data());
            _exit(127);
        }
        for (int i = 0; i < 300; ++i) {
            if (std::filesystem::exists(socketPath()) && accepts(port)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        stop();
        throw std::runtime_error("the MariaDB server did not start, see " + folder + "/server.err");
    }
    ~MariaDbServer() { stop(); }

    std::string socketPath() const { return folder + "/server.sock"; }
    // The server's process while it runs (-1 once stopped), for a program that must end it on a signal too.
    pid_t processId() const { return pid; }

    // Statements run as root over the server's socket; the rows in batch form.
    std::string sql(const std::string& statements) const {
        return commandOutput("mariadb --no-defaults -uroot -N -B -S " + shellQuoted(socketPath()) + " -e " +
                             shellQuoted(statements));
    }

    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }

private:
    pid_t pid = -1;
};

// The data folder every server of a test run starts from, with the users and a database "zevtest".
inline void makeMariaDbData(const std::string& dataFolder) {
    commandOutput("mariadb-install-db --no-defaults --auth-root-authentication-method=normal --skip-test-db " +
                  std::string(getuid() == 0 ? "--user=root " : "") + "--datadir=" + shellQuoted(dataFolder) +
                  " >/dev/null 2>&1");
}

}  // namespace zevtest
