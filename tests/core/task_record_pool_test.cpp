// The pool of task records: tasks made and released in long random orders (plain tasks, which
// the pool serves, and a task class of another size, which the heap serves) each keep their own
// memory, the pool grows only to the most tasks alive at once, and a lone pool hands out
// distinct, aligned, reused blocks, cut again in address order once all came back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/task_info.h"
#include "core/task_record_pool.h"

namespace {

class WiderTask : public CTaskInfo {
public:
    std::uint64_t extra[5] = {};
};

// What a task was given when it was made, read back before it is released.
struct Expected {
    std::string name;
    DWORD priority;
    DWORD drawPriority;
    std::uint64_t extra;  // WiderTask only
};

TEST(TaskRecordPool, TasksMadeAndReleasedInRandomOrderKeepTheirOwnMemory) {
    CTaskRecordPool& pool = GetTaskRecordPool();
    const std::size_t liveBefore = pool.LiveRecords();
    std::mt19937 random(7735);
    std::vector<std::unique_ptr<CTaskInfo>> tasks;
    std::map<const CTaskInfo*, Expected> expected;
    std::size_t plainAlive = 0, mostPlainAlive = 0;
    auto check = [&](const CTaskInfo* task) {
        const Expected& e = expected.at(task);
        EXPECT_EQ(task->GetName(), e.name);
        EXPECT_EQ(task->GetPriority(), e.priority);
        EXPECT_EQ(task->GetDrawPriority(), e.drawPriority);
        if (auto* wide = dynamic_cast<const WiderTask*>(task)) {
            for (std::uint64_t v : wide->extra) EXPECT_EQ(v, e.extra);
        }
    };
    for (int step = 0; step < 200000; ++step) {
        const bool make = tasks.empty() || random() % 100 < (step < 100000 ? 55u : 45u);
        if (make) {
            const bool wide = random() % 8 == 0;
            std::unique_ptr<CTaskInfo> task(wide ? new WiderTask : new (std::nothrow) CTaskInfo);
            ASSERT_NE(task, nullptr);
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(task.get()) % alignof(std::max_align_t), 0u);
            Expected e{"t" + std::to_string(step), static_cast<DWORD>(random()),
                       static_cast<DWORD>(random()), random()};
            task->SetName(e.name.c_str());
            task->SetPriority(e.priority);
            task->SetDrawPriority(e.drawPriority);
            if (wide) {
                for (std::uint64_t& v : static_cast<WiderTask*>(task.get())->extra) v = e.extra;
            } else {
                mostPlainAlive = std::max(mostPlainAlive, ++plainAlive);
            }
            ASSERT_TRUE(expected.emplace(task.get(), e).second)
                << "a live task's memory handed out again";
            tasks.push_back(std::move(task));
        } else {
            const std::size_t at = random() % tasks.size();
            check(tasks[at].get());
            if (dynamic_cast<WiderTask*>(tasks[at].get()) == nullptr) --plainAlive;
            expected.erase(tasks[at].get());
            tasks[at] = std::move(tasks.back());
            tasks.pop_back();
        }
        ASSERT_EQ(pool.LiveRecords(), liveBefore + plainAlive);
    }
    for (const auto& task : tasks) check(task.get());
    tasks.clear();
    EXPECT_EQ(pool.LiveRecords(), liveBefore);
    // Chunks double from 64 records up to 4096: never more than twice the peak, plus one chunk.
    EXPECT_LE(pool.ReservedRecords(), 2 * (liveBefore + mostPlainAlive) + 4096);
}

TEST(TaskRecordPool, ALonePoolReusesFreedRecordsAndPassesOtherSizesToTheHeap) {
    CTaskRecordPool pool(40);
    std::set<void*> live;
    std::vector<void*> inOrder;
    for (int i = 0; i < 300; ++i) {
        void* record = pool.Allocate(40);
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(live.insert(record).second);
        inOrder.push_back(record);
        std::memset(record, i, 40);
    }
    EXPECT_EQ(pool.LiveRecords(), 300u);
    const std::size_t reserved = pool.ReservedRecords();
    EXPECT_GE(reserved, 300u);
    // Released in a scattered order, the last one empties the pool: made again, the same
    // records come in the order of the first time, and no new chunk.
    std::mt19937 random(2);
    std::vector<void*> scattered = inOrder;
    std::shuffle(scattered.begin(), scattered.end(), random);
    for (void* record : scattered) pool.Free(record, 40);
    EXPECT_EQ(pool.LiveRecords(), 0u);
    std::vector<void*> madeAgain;
    for (int i = 0; i < 300; ++i) madeAgain.push_back(pool.Allocate(40));
    EXPECT_EQ(madeAgain, inOrder);
    const std::set<void*> again(madeAgain.begin(), madeAgain.end());
    EXPECT_EQ(pool.ReservedRecords(), reserved);
    // Freed without its size (the release after a failed construction): found by its address.
    pool.Free(*again.begin());
    EXPECT_EQ(pool.LiveRecords(), 299u);
    EXPECT_EQ(pool.Allocate(40), *again.begin());
    // Another size is a heap block, given back to the heap whichever way it is freed.
    void* other = pool.Allocate(41);
    void* third = pool.Allocate(100);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(pool.LiveRecords(), 300u);
    pool.Free(other, 41);
    pool.Free(third);
    for (void* record : again) pool.Free(record, 40);
    EXPECT_EQ(pool.LiveRecords(), 0u);
    pool.Free(nullptr, 40);
    EXPECT_EQ(pool.LiveRecords(), 0u);
}

}  // namespace
