#include "morvex/background_file_writer.h"

#include "morvex/output_registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;

BackgroundFileWriter::~BackgroundFileWriter() {
    try {
        drain();
    } catch (...) {
        // The error was the split's to report; a registry that goes away without asking drops it.
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wakeWriter.notify_one();
    if (thread.joinable()) thread.join();
    if (openFolder >= 0) ::close(openFolder);
}

void BackgroundFileWriter::push(Job&& job) {
    std::unique_lock<std::mutex> lock(mutex);
    if (error) throwCarried(lock);
    if (!messages.empty()) printMessages(lock);
    if (!thread.joinable()) thread = std::thread([this] { run(); });
    const size_t bytes = job.content.size();
    while (pendingJobs > 0 && (pendingJobs >= maxQueuedJobs || pendingBytes + bytes > maxQueuedBytes))
        waitForWriter(lock);
    if (error) throwCarried(lock);
    pendingJobs += 1;
    pendingBytes += bytes;
    queue.push_back(std::move(job));
    if (writerWaiting && (queue.size() >= batchJobs || pendingBytes >= batchBytes)) wakeWriter.notify_one();
}

void BackgroundFileWriter::drain() {
    std::unique_lock<std::mutex> lock(mutex);
    while (pendingJobs > 0) waitForWriter(lock);
    printMessages(lock);
    if (error) throwCarried(lock);
}

void BackgroundFileWriter::waitForWriter(std::unique_lock<std::mutex>& lock) {
    callerWaiting = true;
    if (writerWaiting) wakeWriter.notify_one();
    wakeCaller.wait(lock);
    callerWaiting = false;
}

void BackgroundFileWriter::printMessages(std::unique_lock<std::mutex>& lock) {
    if (messages.empty()) return;
    std::string text = std::move(messages);
    messages.clear();
    lock.unlock();
    std::cerr << text;
    lock.lock();
}

void BackgroundFileWriter::throwCarried(std::unique_lock<std::mutex>& lock) {
    printMessages(lock);  // the files before the failing one were reported before it
    std::exception_ptr failure = std::exchange(error, nullptr);
    carried.store(false, std::memory_order_release);
    lock.unlock();
    std::rethrow_exception(failure);
}

void BackgroundFileWriter::run() {
    std::deque<Job> batch;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        while (!stopping && (queue.empty() || (!callerWaiting && queue.size() < batchJobs && pendingBytes < batchBytes))) {
            writerWaiting = true;
            wakeWriter.wait(lock);
            writerWaiting = false;
        }
        if (queue.empty()) return;  // stopping, with nothing left
        batch.swap(queue);
        lock.unlock();
        size_t doneJobs = 0, doneBytes = 0;
        std::exception_ptr failure;
        for (Job& job : batch) {
            ++doneJobs;
            doneBytes += job.content.size();
            try {
                perform(job);
            } catch (...) {
                failure = std::current_exception();
                break;
            }
        }
        batch.clear();  // the texts are freed outside the lock
        lock.lock();
        pendingJobs -= doneJobs;
        pendingBytes -= doneBytes;
        messages += lines;
        lines.clear();
        if (failure) {
            // What was queued after the failing file is dropped, as the split would have stopped at it.
            error = failure;
            carried.store(true, std::memory_order_release);
            pendingJobs = 0;
            pendingBytes = 0;
            queue.clear();
        }
        if (callerWaiting) wakeCaller.notify_one();
    }
}

void BackgroundFileWriter::refuse(const fs::path& path) {
    std::ostringstream line;
    line << "\xE2\x9D\x8C Could not open for write: " << path << "\n";
    lines += line.str();
    ++failed;
}

int BackgroundFileWriter::folderDescriptor(const fs::path& folder) {
    if (openFolder >= 0 && openFolderPath.native() == folder.native()) return openFolder;
    if (openFolder >= 0) ::close(openFolder);
    openFolder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    openFolderPath = folder;
    return openFolder;
}

void BackgroundFileWriter::perform(Job& job) {
    if (job.refuse) {
        refuse(job.folder / job.fileName);
        return;
    }
    // A file the run has not seen yet is created outright, relative to its folder; O_EXCL fails on anything
    // already there (a symbolic link included), which then takes the checks below.
    if (job.create) {
        const int dirFd = folderDescriptor(job.folder);
        if (dirFd >= 0) {
            int fd = ::openat(dirFd, job.fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) {
                finishWrite(fd, job);
                return;
            }
        }
    }
    const fs::path file = job.folder / job.fileName;
    std::error_code ec;
    fs::file_status status = fs::symlink_status(file, ec);
    // A name longer than the file system takes is one file that cannot be written, not the end of the split.
    if (ec == std::errc::filename_too_long) {
        refuse(file);
        return;
    }
    if (ec && status.type() != fs::file_type::not_found) throw fs::filesystem_error("exists", file, ec);
    if (fs::is_symlink(status)) {
        refuse(file);
        return;
    }
    if (fs::is_regular_file(status)) {
        std::string existing;
        if (readWholeFile(file, existing) && existing == job.content) {
            ++unchanged;
            return;
        }
    }
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        refuse(file);
        return;
    }
    finishWrite(fd, job);
}

void BackgroundFileWriter::finishWrite(int fd, const Job& job) {
    bool ok = writeAllBytes(fd, job.content);
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        std::ostringstream line;
        line << "\xE2\x9D\x8C Write failed: " << job.folder / job.fileName << "\n";
        lines += line.str();
        ++failed;
        return;
    }
    ++written;
}
