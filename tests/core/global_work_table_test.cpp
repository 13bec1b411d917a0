// The global-work table: one record per id, kept under the record's own id and owned by the
// table until it is erased.
#include <gtest/gtest.h>

#include <memory>

#include "core/global_work_table.h"

namespace {

class TableRecord : public IGlobalWork {
public:
    TableRecord(DWORD id, int* alive) : id_(id), alive_(alive) { ++*alive_; }
    ~TableRecord() override { --*alive_; }
    const char* GetName() override { return "TableRecord"; }
    DWORD GetId() const override { return id_; }

private:
    DWORD id_;
    int* alive_;
};

TEST(GlobalWorkTable, KeepsOneRecordPerIdUntilErased) {
    int alive = 0;
    auto* five = new TableRecord(5, &alive);
    ASSERT_TRUE(GlobalWorkTable::Insert(five));
    EXPECT_EQ(GlobalWorkTable::Find(5), five);
    EXPECT_EQ(GlobalWorkTable::Find(4), nullptr);

    std::unique_ptr<TableRecord> other(new TableRecord(5, &alive));
    EXPECT_FALSE(GlobalWorkTable::Insert(other.get()));  // refused: the caller keeps it
    EXPECT_FALSE(GlobalWorkTable::Insert(nullptr));
    EXPECT_EQ(GlobalWorkTable::Find(5), five);
    other.reset();
    EXPECT_EQ(alive, 1);

    std::unique_ptr<IGlobalWork> erased(GlobalWorkTable::Erase(5));
    EXPECT_EQ(erased.get(), five);
    EXPECT_EQ(GlobalWorkTable::Find(5), nullptr);
    EXPECT_EQ(GlobalWorkTable::Erase(5), nullptr);
    erased.reset();
    EXPECT_EQ(alive, 0);

    ASSERT_TRUE(GlobalWorkTable::Insert(new TableRecord(7, &alive)));
    ASSERT_TRUE(GlobalWorkTable::Insert(new TableRecord(8, &alive)));
    GlobalWorkTable::Clear();  // deletes what it holds
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(GlobalWorkTable::Find(7), nullptr);
}

}  // namespace
