#include "toolkit/db/KeyList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using tk::KeyEntry;
using tk::KeyList;

// Keeps the chunked list beside a plain sorted vector through a long run of inserts and
// erases, mostly near the end (as an import appends) and anywhere else, and checks after
// each step that positions, lookups and lower bounds agree.
TEST(KeyList, PositionsFollowEveryInsertAndEraseLikeAPlainVector) {
    std::mt19937 rng(20261220);
    for (int run = 0; run < 3; ++run) {
        KeyList list;
        std::vector<KeyEntry> plain;
        if (run == 2) {  // start from a list assigned whole, as a rebuild makes it
            for (long long id = 1; id <= 3000; ++id) plain.push_back(KeyEntry{id, std::to_string(100000 + id)});
            list.Assign(std::vector<KeyEntry>(plain));
        }
        long long nextId = 10000;
        for (int step = 0; step < 6000; ++step) {
            const bool erase = !plain.empty() && rng() % 3 == 0;
            const bool nearEnd = rng() % 4 != 0;
            if (erase) {
                size_t at =
                    nearEnd ? plain.size() - 1 - rng() % std::min<size_t>(plain.size(), 5) : rng() % plain.size();
                plain.erase(plain.begin() + static_cast<long>(at));
                list.EraseAt(at);
            } else {
                std::string key = nearEnd ? "z" + std::to_string(100000 + step) : std::to_string(rng() % 200000);
                KeyEntry e{nextId++, key};
                auto it = std::lower_bound(plain.begin(), plain.end(), e, [](const KeyEntry& a, const KeyEntry& b) {
                    return tk::KeyLess(a.key, a.id, b.key, b.id);
                });
                const size_t at = static_cast<size_t>(it - plain.begin());
                ASSERT_EQ(list.LowerBound(e.key, e.id), at) << step;
                plain.insert(it, e);
                list.InsertAt(at, e);
            }
            ASSERT_EQ(list.Size(), plain.size()) << step;
            if (plain.empty()) continue;
            for (size_t probe :
                 {size_t{0}, plain.size() / 2, plain.size() - 1, static_cast<size_t>(rng() % plain.size())}) {
                ASSERT_EQ(list.At(probe).id, plain[probe].id) << step << " at " << probe;
                ASSERT_EQ(list.Find(plain[probe].key, plain[probe].id), static_cast<long>(probe)) << step;
            }
        }
        for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(list.At(i).id, plain[i].id) << run << " " << i;
    }
}

}  // namespace
