/*
 * Hands parsed units to a single consumer in list order, although worker threads may finish them
 * in any order. Workers claim indexes from a shared counter, parse outside the lock and park
 * results in a map keyed by index; Next waits for the index it is due. One mutex guards the
 * counters, the map and the flags.
 */
#include "parser/ParseQueue.h"

#include <algorithm>
#include <system_error>

TParseQueue::TParseQueue(std::vector<std::string> files, const Options& options, int jobs)
    : files_(std::move(files)), options_(options) {
    inline_.SetTabWidth(options_.TabWidth);
    inline_.SetCommentFromBlankLine(options_.CommentFromBlankLine);
    inline_.SetDialect(options_.Dialect);
    if (jobs <= 1 || files_.size() <= 1) return;
    const size_t workers = std::min(static_cast<size_t>(jobs), files_.size());
    // Sized by workers, not jobs: 8 jobs over 3 files give 3 workers and a window of 8.
    window_ = Window(static_cast<int>(workers));
    workers_.reserve(workers);
    // A thread the system refuses leaves the work to those that started, or to Next itself.
    try {
        for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
    }
}

TParseQueue::~TParseQueue() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    room_.notify_all();
    for (std::thread& t : workers_) t.join();
}

int TParseQueue::DefaultJobs() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

TParsedFile TParseQueue::ParseOne(TUnitParser& parser, const std::string& fileName) {
    TParsedFile out;
    out.FileName = fileName;
    // The caller's handler is put back on return, since the replacement refers to the local out.
    auto previous = std::move(parser.OnDeclaration);
    parser.OnDeclaration = [&out](TUnitParser*, const TDeclarationRec& rec) { out.Records.push_back(rec); };
    try {
        parser.SetFileName(fileName);
        out.Found = true;
        out.FileDate = parser.FileDate();
        parser.Parse();
    } catch (...) {
        // Records emitted before the failure stay in out; the exception travels to the consumer's
        // thread as data.
        out.Failure = std::current_exception();
    }
    parser.OnDeclaration = std::move(previous);
    return out;
}

void TParseQueue::Work() {
    TUnitParser parser;
    parser.SetTabWidth(options_.TabWidth);
    parser.SetCommentFromBlankLine(options_.CommentFromBlankLine);
    parser.SetDialect(options_.Dialect);
    for (;;) {
        size_t index;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // With a window of 8 and nothing taken, indexes 0 to 7 may be claimed; 8 waits until
            // file 0 is taken.
            room_.wait(lock,
                       [this] { return stop_ || nextToRead_ >= files_.size() || nextToRead_ < nextToTake_ + window_; });
            if (stop_ || nextToRead_ >= files_.size()) return;
            index = nextToRead_++;
        }
        TParsedFile parsed = ParseOne(parser, files_[index]);
        bool wake;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.emplace(index, std::move(parsed));
            // Only the file the consumer is blocked on is worth a wake-up; others are found in
            // done_ later.
            wake = consumerWaiting_ && index == nextToTake_;
        }
        if (wake) ready_.notify_one();
    }
}

bool TParseQueue::Next(TParsedFile& out) {
    // Read without the lock because only Next changes nextToTake_, so Next must stay on one
    // thread.
    if (nextToTake_ >= files_.size()) return false;
    if (workers_.empty()) {
        out = ParseOne(inline_, files_[nextToTake_++]);
        return true;
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        consumerWaiting_ = true;
        ready_.wait(lock, [this] { return done_.count(nextToTake_) > 0; });
        consumerWaiting_ = false;
        auto it = done_.find(nextToTake_);
        out = std::move(it->second);
        done_.erase(it);
        ++nextToTake_;
    }
    room_.notify_one();  // one more file may be read now
    return true;
}
