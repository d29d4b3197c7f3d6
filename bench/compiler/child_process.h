#pragma once
// Runs one measurement in a child process of its own, so that its peak resident memory is its own: the child
// fills a plain record of figures and hands it back through a pipe.
#include <sys/wait.h>
#include <unistd.h>

// measure(figures) runs in the child and answers whether the figures count; false when the child failed.
template <class Figures, class Measure>
bool measureInChild(Figures& figures, Measure measure)
{
    int channel[2];
    if (pipe(channel) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        Figures measured{};
        const bool counts = measure(measured);
        const bool written = write(channel[1], &measured, sizeof measured) == static_cast<ssize_t>(sizeof measured);
        _exit(written && counts ? 0 : 1);
    }
    close(channel[1]);
    const bool read = child > 0 && ::read(channel[0], &figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
    close(channel[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
