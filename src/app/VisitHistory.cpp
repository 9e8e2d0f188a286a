#include "app/VisitHistory.h"

#include <algorithm>

TVisitHistory::TVisitHistory(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

void TVisitHistory::Visit(int id) {
    if (!visits_.empty()) {
        if (visits_[current_] == id) return;
        visits_.erase(visits_.begin() + static_cast<std::ptrdiff_t>(current_) + 1, visits_.end());
    }
    visits_.push_back(id);
    if (visits_.size() > capacity_) visits_.erase(visits_.begin());
    current_ = visits_.size() - 1;
}

bool TVisitHistory::Back(const std::function<bool(int id)>& goTo) {
    while (current_ > 0) {
        const size_t candidate = current_ - 1;
        if (goTo(visits_[candidate])) {
            current_ = candidate;
            return true;
        }
        DropAt(candidate);
    }
    return false;
}

bool TVisitHistory::Forward(const std::function<bool(int id)>& goTo) {
    while (current_ + 1 < visits_.size()) {
        const size_t candidate = current_ + 1;
        if (goTo(visits_[candidate])) {
            current_ = candidate;
            return true;
        }
        DropAt(candidate);
    }
    return false;
}

// A visit whose row is gone is dropped; the two visits it separated may then be the same row,
// which counts once, so that a step back or forward always moves.
void TVisitHistory::DropAt(size_t index) {
    auto erase = [this](size_t at) {
        visits_.erase(visits_.begin() + static_cast<std::ptrdiff_t>(at));
        if (current_ >= at && current_ > 0) --current_;
    };
    erase(index);
    if (index > 0 && index < visits_.size() && visits_[index - 1] == visits_[index]) erase(index);
}

void TVisitHistory::Clear() {
    visits_.clear();
    current_ = 0;
}
