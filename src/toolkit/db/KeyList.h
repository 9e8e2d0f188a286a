#pragma once
// The ordered row keys of one cursor: (sort key, row id) pairs in index order, kept in chunks
// so that inserting or removing one row and reading row i both stay cheap on large tables.
#include <algorithm>
#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

namespace tk {

struct KeyEntry {
    long long id;
    std::string key;  // the index fields of the row, comparable with memcmp (see TableImpl::MakeKey)
};

inline bool KeyLess(const std::string& ka, long long ia, const std::string& kb, long long ib) {
    int c = ka.compare(kb);
    return c < 0 || (c == 0 && ia < ib);
}

class KeyList {
public:
    static constexpr size_t kMaxChunk = 512;

    size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }

    void Clear() {
        chunks_.clear();
        starts_.clear();
        validStarts_ = 0;
        size_ = 0;
    }

    void Assign(std::vector<KeyEntry>&& all) {
        Clear();
        size_ = all.size();
        for (size_t i = 0; i < all.size(); i += kMaxChunk / 2) {
            size_t end = std::min(all.size(), i + kMaxChunk / 2);
            chunks_.emplace_back(std::make_move_iterator(all.begin() + static_cast<long>(i)),
                                 std::make_move_iterator(all.begin() + static_cast<long>(end)));
        }
        validStarts_ = 0;
    }

    const KeyEntry& At(size_t i) const {
        auto [c, off] = Locate(i);
        return chunks_[c][off];
    }

    // First position whose (key, id) is not less than the given pair.
    size_t LowerBound(const std::string& key, long long id) const {
        // The first chunk whose last entry is not less than the pair holds the answer.
        size_t lo = 0, hi = chunks_.size();
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            const KeyEntry& last = chunks_[mid].back();
            if (KeyLess(last.key, last.id, key, id))
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == chunks_.size()) return size_;
        const auto& ch = chunks_[lo];
        auto it = std::lower_bound(ch.begin(), ch.end(), 0,
                                   [&](const KeyEntry& e, int) { return KeyLess(e.key, e.id, key, id); });
        EnsureStarts();
        return starts_[lo] + static_cast<size_t>(it - ch.begin());
    }

    void InsertAt(size_t pos, KeyEntry e) {
        if (chunks_.empty()) {
            chunks_.emplace_back();
            chunks_[0].push_back(std::move(e));
            size_ = 1;
            validStarts_ = 0;
            return;
        }
        size_t c, off;
        if (pos >= size_) {
            c = chunks_.size() - 1;
            off = chunks_[c].size();
        } else {
            std::tie(c, off) = Locate(pos);
        }
        auto& ch = chunks_[c];
        ch.insert(ch.begin() + static_cast<long>(off), std::move(e));
        ++size_;
        if (ch.size() > kMaxChunk) {
            std::vector<KeyEntry> tail(std::make_move_iterator(ch.begin() + kMaxChunk / 2),
                                       std::make_move_iterator(ch.end()));
            ch.resize(kMaxChunk / 2);
            chunks_.insert(chunks_.begin() + static_cast<long>(c) + 1, std::move(tail));
        }
        Invalidate(c + 1);
    }

    void EraseAt(size_t pos) {
        auto [c, off] = Locate(pos);
        auto& ch = chunks_[c];
        ch.erase(ch.begin() + static_cast<long>(off));
        if (ch.empty()) {
            chunks_.erase(chunks_.begin() + static_cast<long>(c));
            Invalidate(c);
        } else {
            Invalidate(c + 1);
        }
        --size_;
    }

    // Position of row `id`, looked up by its key first and by a scan when the key is stale.
    long Find(const std::string& key, long long id) const {
        size_t p = LowerBound(key, id);
        if (p < size_ && At(p).id == id) return static_cast<long>(p);
        size_t i = 0;
        for (const auto& ch : chunks_)
            for (const auto& e : ch) {
                if (e.id == id) return static_cast<long>(i);
                ++i;
            }
        return -1;
    }

private:
    std::pair<size_t, size_t> Locate(size_t i) const {
        EnsureStarts();
        auto it = std::upper_bound(starts_.begin(), starts_.end(), i);
        size_t c = static_cast<size_t>(it - starts_.begin()) - 1;
        return {c, i - starts_[c]};
    }
    // The starts of the chunks before `chunk` still hold; the others are worked out again
    // when next needed. Rows mostly go in near the end (a unit imported after the others), so
    // the work after a change is mostly a few chunks, not the whole list.
    void Invalidate(size_t chunk) { validStarts_ = std::min(validStarts_, chunk); }
    void EnsureStarts() const {
        if (validStarts_ == chunks_.size() && starts_.size() == chunks_.size()) return;
        starts_.resize(chunks_.size());
        size_t c = std::min(validStarts_, chunks_.size());
        size_t s = c == 0 ? 0 : starts_[c - 1] + chunks_[c - 1].size();
        for (; c < chunks_.size(); ++c) {
            starts_[c] = s;
            s += chunks_[c].size();
        }
        validStarts_ = chunks_.size();
    }

    std::vector<std::vector<KeyEntry>> chunks_;
    mutable std::vector<size_t> starts_;
    mutable size_t validStarts_ = 0;  // chunks at the front whose start in starts_ is right
    size_t size_ = 0;
};

}  // namespace tk
