#pragma once
#include <cstddef>
#include <functional>
#include <vector>

// The rows a user visited, in order, for going back and forward through them as a browser
// does: a new visit after going back drops the visits ahead. Rows are declaration IDs. The
// list keeps the latest `capacity` visits; a row visited twice in a row counts once.
class TVisitHistory {
public:
    explicit TVisitHistory(size_t capacity = 100);

    // Records `id` as the row now visited (after the current one).
    void Visit(int id);
    // Goes back (forward) to the nearest visit that `goTo` can still reach: visits it fails
    // for (rows deleted since) are dropped. True when one was reached.
    bool Back(const std::function<bool(int id)>& goTo);
    bool Forward(const std::function<bool(int id)>& goTo);
    bool CanBack() const { return current_ > 0; }
    bool CanForward() const { return !visits_.empty() && current_ + 1 < visits_.size(); }
    // The visit the user is at; -1 when there is none.
    int Current() const { return visits_.empty() ? -1 : visits_[current_]; }
    void Clear();

    const std::vector<int>& Visits() const { return visits_; }

private:
    void DropAt(size_t index);

    std::vector<int> visits_;
    size_t current_ = 0;  // index into visits_ (0 when empty)
    size_t capacity_;
};
