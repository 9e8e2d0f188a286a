#pragma once
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QDateTime>

#include "parser/UnitParser.h"

// One unit file as a parser read it: what SetFileName found and every record Parse emitted,
// in emission order, up to the failure that ended it (if any).
struct TParsedFile {
    std::string FileName;
    bool Found = false;  // SetFileName accepted the file; false: Failure is "File not found."
    QDateTime FileDate;  // as the parser's FileDate
    std::vector<TDeclarationRec> Records;
    std::exception_ptr Failure;  // what SetFileName or Parse raised; null when read to the end
};

// Parses a list of unit files ahead of the one consumer that takes them, in list order.
//
// With jobs > 1 that many worker threads each run a parser of their own, at most a few files
// ahead of the consumer, so memory stays bounded by the files in flight rather than the list.
// With jobs of 1 or less there are no threads: Next parses the file itself, as a plain loop
// over one parser would. Either way the results, records and failures are those of a parser
// reading the files one after another with the same options.
class TParseQueue {
public:
    struct Options {
        int TabWidth = 0;
        bool CommentFromBlankLine = false;
        TDialect Dialect = TDialect::Standard;
    };

    TParseQueue(std::vector<std::string> files, const Options& options, int jobs);
    // Stops the workers (each ends the file it is reading); files not taken are dropped.
    ~TParseQueue();
    TParseQueue(const TParseQueue&) = delete;
    TParseQueue& operator=(const TParseQueue&) = delete;

    // The next file in list order, once it has been read; false when every file was taken.
    bool Next(TParsedFile& out);

    // How many files are read ahead of the consumer at most, for `jobs` workers.
    static size_t Window(int jobs) { return static_cast<size_t>(jobs) * 2 + 2; }
    // The number of cores, at least 1.
    static int DefaultJobs();
    // Reads one file with a parser of those options (what each worker does).
    static TParsedFile ParseOne(TUnitParser& parser, const std::string& fileName);

private:
    void Work();

    std::vector<std::string> files_;
    Options options_;
    size_t window_ = 0;
    TUnitParser inline_;  // the parser of the thread-less queue

    std::mutex mutex_;
    std::condition_variable ready_;  // a file was read, for the consumer
    std::condition_variable room_;   // a file was taken (or stop), for the workers
    std::map<size_t, TParsedFile> done_;
    size_t nextToRead_ = 0;
    size_t nextToTake_ = 0;
    bool stop_ = false;
    bool consumerWaiting_ = false;
    std::vector<std::thread> workers_;
};
