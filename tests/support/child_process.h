#pragma once
// A piece of a test run in a child process of its own, so that a crash, a cap on its memory or an endless wait
// ends the child and not the test run.
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>

namespace zevtest {

// What body answers, run in a child process (an exception's text included), or "child ended: <status>" when the
// child did not end normally: a crash, or a wait that the alarm of waitSeconds ends, is the child's end and not
// the test run's.
inline std::string inChild(const std::function<std::string()>& body, unsigned waitSeconds = 60) {
    int answer[2];
    if (pipe(answer) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(answer[0]);
        alarm(waitSeconds);
        std::string text;
        try {
            text = body();
        } catch (const std::exception& e) {
            text = std::string("exception: ") + e.what();
        }
        (void)!write(answer[1], text.data(), text.size());
        _exit(0);
    }
    close(answer[1]);
    std::string text;
    char chunk[4096];
    ssize_t got;
    while (child > 0 && (got = read(answer[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(got));
    close(answer[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return "no child";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child ended: " + std::to_string(status);
    return text;
}

}  // namespace zevtest
