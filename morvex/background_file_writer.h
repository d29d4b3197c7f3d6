#pragma once
// The physical side of the output registry: creating, comparing and writing its files on a thread of its own,
// fed through a queue bounded in bytes and entries, so that a split goes on parsing while the file system
// creates tens of thousands of files and its memory stays flat whatever the export's size.
//
// The counts and the messages are the writer's. The messages are lines kept until the caller's thread prints
// them (at the next push or drain), so nothing but the caller's thread touches the console. Whoever reads the
// counts or the files drains the queue first. A filesystem_error of the writer is carried back and thrown on
// the caller's thread at its next push or drain; the files queued after it are dropped, as the split would
// have stopped at it.
#include "common/files/file_layer.h"
#include "morvex/output_names.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

class BackgroundFileWriter {
public:
    struct Job {
        std::filesystem::path folder;  // the folder below the root, made and checked by the caller, as shown
        std::string relative;          // the same folder relative to the root ("" for the root itself)
        std::string fileName;
        std::string content;
        bool create = false;  // the run found no such file at its start: create it outright
        bool refuse = false;  // only report folder / fileName as not writable, and count it
    };

    BackgroundFileWriter() = default;
    ~BackgroundFileWriter();  // drains (printing what is left, swallowing a carried error) and ends the thread
    BackgroundFileWriter(const BackgroundFileWriter&) = delete;
    BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

    // Throws the writer's carried error, if any; then queues the job, waiting while the queue is full.
    void push(Job&& job);
    // Waits until every queued job is done and prints their messages; throws the writer's carried error.
    void drain();
    // True once the writer holds an error that push or drain will throw.
    bool hasError() const { return carried.load(std::memory_order_acquire); }
    // The solution folder that every job's folder is opened below, one part at a time and never through a link
    // (a folder swapped for a link after the registry made it is not entered). Set before the first job.
    void setRoot(int folder);
    // True when name in the open folder is (a name of) a regular file this run wrote or found unchanged. Only
    // after drain.
    bool wroteFile(int folder, const std::string& name) const;

    // Written by the writer's thread: read them only after drain.
    uint32_t written = 0;
    uint32_t unchanged = 0;
    uint32_t failed = 0;

private:
    void run();
    void perform(Job& job);
    // Writes the job's content as fileName: true when that is done (written, unchanged or reported), false
    // when the name leads to a file this run has written already.
    bool place(const Job& job, const std::string& fileName, bool create);
    void refuse(const std::filesystem::path& path);
    // Counts the file written, or reports and counts the failure.
    void finishWrite(const Job& job, const std::string& fileName, const files::Failure& failed);
    // The job's folder opened below the root, or -1 with the layer's failure in failed.
    int folderDescriptor(const Job& job, files::Failure& failed);
    void printMessages(std::unique_lock<std::mutex>& lock);  // prints and clears messages, unlocking meanwhile
    void throwCarried(std::unique_lock<std::mutex>& lock);
    void waitForWriter(std::unique_lock<std::mutex>& lock);

    // Half a megabyte of text at most waits; one larger file still passes through an empty queue. The writer
    // is woken once a batch has gathered (or someone waits for it), not for every file: a wake-up per file costs
    // more processor time than the file.
    static constexpr size_t maxQueuedBytes = 512u << 10;
    static constexpr size_t maxQueuedJobs = 256;
    static constexpr size_t batchBytes = 128u << 10;
    static constexpr size_t batchJobs = 32;

    std::mutex mutex;
    std::condition_variable wakeWriter;  // a batch queued, someone waiting, or the end
    std::condition_variable wakeCaller;  // room in the queue, or all done
    std::deque<Job> queue;
    size_t pendingJobs = 0;   // queued or in the writer's hands
    size_t pendingBytes = 0;  // their text
    bool writerWaiting = false;  // the writer sleeps on wakeWriter
    bool callerWaiting = false;  // the caller sleeps on wakeCaller: the writer takes whatever is queued
    bool stopping = false;
    std::string messages;  // whole lines for the caller to print to the error stream
    std::exception_ptr error;
    std::atomic<bool> carried{false};
    std::thread thread;

    files::Descriptor root;  // set by the caller before the thread starts, then only read
    // The writer thread's own: a descriptor of the folder the last file went to, to create files relative to it.
    files::Descriptor openFolder;
    std::string openFolderRelative;
    std::string lines;  // the messages of the job in hand
    // Every file this run wrote or found unchanged: a create never overwrites one of them, whatever name the
    // file system took for its own (Abc.txt and abc.txt on a volume that ignores letter case).
    FileIdentitySet writtenIdentities;
};

// A count of the writer as the registry shows it: reading it first drains the writer's queue.
class DrainedCount {
public:
    DrainedCount(BackgroundFileWriter& writer, uint32_t BackgroundFileWriter::*count) : writer(writer), count(count) {}
    operator uint32_t() const {
        writer.drain();
        return writer.*count;
    }

private:
    BackgroundFileWriter& writer;
    uint32_t BackgroundFileWriter::*count;
};
