#include "morvex/background_file_writer.h"

#include "common/files/file_layer.h"
#include "morvex/output_registry.h"
#include "morvex/text_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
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
}

void BackgroundFileWriter::setRoot(int folder) {
    std::lock_guard<std::mutex> lock(mutex);
    root = files::Descriptor(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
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
        // Each batch opens its folders afresh: one swapped for a link since the last batch is not entered.
        openFolder = files::Descriptor();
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

int BackgroundFileWriter::folderDescriptor(const Job& job, files::Failure& failed) {
    if (openFolder && openFolderRelative == job.relative) return openFolder.get();
    openFolder = files::Descriptor();
    if (!root) {
        failed = {files::Failure::open, EBADF};
        return -1;
    }
    // Judged again part by part: a folder the registry made may have been swapped for a link since.
    failed = files::openFolderBelow(root.get(), job.relative, false, openFolder);
    if (failed) return -1;
    openFolderRelative = job.relative;
    return openFolder.get();
}

void BackgroundFileWriter::perform(Job& job) {
    if (job.refuse) {
        refuse(job.folder / job.fileName);
        return;
    }
    if (place(job, job.fileName, job.create)) return;
    // The name leads to a file written earlier in this run (a volume that folds letter case or Unicode forms
    // together): the file gets a numbered name, as the registry gives a second file of the same name.
    const fs::path name(job.fileName);
    const std::string stem = name.stem().string(), extension = name.extension().string();
    for (int n = 1; !place(job, diskFileName(stem + "_" + std::to_string(n) + extension), true); ++n) {
    }
}

bool BackgroundFileWriter::place(const Job& job, const std::string& fileName, bool create) {
    const fs::path file = job.folder / fileName;
    files::Failure folderFailed;
    const int dirFd = folderDescriptor(job, folderFailed);
    if (dirFd < 0) {
        const int error = folderFailed.error;
        // A folder that is gone or became a link (or a mount), or a name too long, is one file that cannot be
        // written; anything else (an I/O error) ends the split as the file system's error.
        if (folderFailed.step == files::Failure::link || folderFailed.step == files::Failure::otherMount ||
            error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == EACCES || error == ELOOP) {
            refuse(file);
            return true;
        }
        throw fs::filesystem_error("exists", file, std::error_code(error, std::generic_category()));
    }
    // A file the run has not seen yet is created outright, relative to its folder; O_EXCL fails on anything
    // already there (a symbolic link included), which then takes the checks below.
    if (create) {
        files::FileIdentity made;
        const files::Failure failed = files::createFileAt(dirFd, fileName, job.content, &made);
        if (!failed || failed.step != files::Failure::create) {
            if (!failed) writtenIdentities.insert(made.device, made.inode);
            finishWrite(job, fileName, failed);
            return true;
        }
    }
    struct stat status;
    const bool found = ::fstatat(dirFd, fileName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (!found) {
        const int error = errno;
        // A name longer than the file system takes is one file that cannot be written, not the end of the split.
        if (error == ENAMETOOLONG) {
            refuse(file);
            return true;
        }
        if (error != ENOENT && error != ENOTDIR)
            throw fs::filesystem_error("exists", file, std::error_code(error, std::generic_category()));
    } else if (!S_ISREG(status.st_mode)) {
        // A link is never written through; a FIFO, device or folder is never opened (a FIFO would wait).
        refuse(file);
        return true;
    } else {
        if (writtenIdentities.contains(status.st_dev, status.st_ino)) return false;
        std::string existing;
        // Read no further than the new text: a longer file differs anyway.
        if (!files::readFile(dirFd, fileName, existing, job.content.size(), false) && existing == job.content) {
            ++unchanged;
            writtenIdentities.insert(status.st_dev, status.st_ino);
            return true;
        }
    }
    // The old file stays whole until the complete new one is renamed over it.
    files::ReplacingFile replacing;
    if (replacing.beginAt(dirFd, fileName)) {
        refuse(file);
        return true;
    }
    struct stat made;
    if (::fstat(replacing.descriptor(), &made) == 0) writtenIdentities.insert(made.st_dev, made.st_ino);
    files::Failure failed = replacing.write(job.content);
    if (!failed) failed = replacing.commit();
    finishWrite(job, fileName, failed);
    return true;
}

bool BackgroundFileWriter::wroteFile(int folder, const std::string& name) const {
    struct stat status;
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
           writtenIdentities.contains(status.st_dev, status.st_ino);
}

void BackgroundFileWriter::finishWrite(const Job& job, const std::string& fileName, const files::Failure& failed) {
    if (failed) {
        std::ostringstream line;
        line << "\xE2\x9D\x8C Write failed: " << job.folder / fileName << "\n";
        lines += line.str();
        ++this->failed;
        return;
    }
    ++written;
}
