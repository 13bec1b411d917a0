// The sorted linked list with its node pool.
#include <gtest/gtest.h>

#include <vector>

#include "core/link_list.h"

namespace {

// Says yes to whatever pair of keys it is given, so the place for a new node is found at the front
// and 1, 2, 3 come out as 3, 2, 1.
struct Always {
    bool operator()(long, long) const { return true; }
};

// The nodes form a ring closed by the head, which carries no value of the list; the walk therefore
// ends at the head and not at null.
template <class L>
std::vector<int> Values(L& list) {
    std::vector<int> out;
    for (auto* n = list.First(); n != list.GetHead(); n = n->GetNext())
        out.push_back(n->GetValue());
    return out;
}

TEST(LinkList, KeyOrderInsertionOrderAmongEqualsAndNewestFirst) {
    CLinkList<unsigned long, int> list;
    list.Insert(3, 30);
    list.Insert(1, 10);
    list.Insert(3, 31);
    list.Insert(2, 20);
    EXPECT_EQ(Values(list), (std::vector<int>{10, 20, 30, 31}));
    // Among equal keys the one inserted first is found.
    EXPECT_EQ(list.Find(3)->GetValue(), 30);
    EXPECT_EQ(list.Find(4), nullptr);
    EXPECT_EQ(list.Count(), 4u);

    CLinkList<long, int, Always> newestFirst;
    for (int v : {1, 2, 3}) newestFirst.Insert(0, v);
    EXPECT_EQ(Values(newestFirst), (std::vector<int>{3, 2, 1}));
}

TEST(LinkList, EraseAndThePool) {
    CLinkList<unsigned long, int> list;
    CLinkList<unsigned long, int> other;
    ASSERT_TRUE(list.Reserve(4));
    std::vector<CLinkList<unsigned long, int>::Node*> nodes;
    // Six nodes against a pool of four: the pool runs empty and the last two are allocated outside
    // it.
    for (int i = 0; i < 6; ++i) nodes.push_back(list.Insert(i, i));
    EXPECT_TRUE(list.IsPoolEmpty());
    auto* foreign = other.Insert(9, 9);
    EXPECT_EQ(list.Erase(foreign), nullptr);  // not a member: refused, nothing changes
    EXPECT_EQ(other.Count(), 1u);
    EXPECT_EQ(list.Erase(nodes[5]), list.GetHead());  // the last member: the head follows
    EXPECT_EQ(list.Erase(nodes[1]), nodes[2]);
    list.Clear();
    EXPECT_EQ(list.PoolCount(), 4u);  // the pool keeps its capacity; the rest are deleted
    EXPECT_EQ(list.Count(), 0u);
}

TEST(LinkList, UnlinkingTheHeadOfARingHandsItToTheNextNode) {
    using Node = CLinkListNode<unsigned long, int>;
    // Works on bare nodes without a list: a is the head, b and c are members with keys 1 and 2.
    // Once b is the head it no longer counts as a member, so the count is 1 and only c is left to
    // find.
    Node a, b, c;
    a.Insert(1, &b);
    a.Insert(2, &c);
    EXPECT_EQ(c.HeadOf(), &a);
    a.Unlink();
    EXPECT_TRUE(a.IsAlone());
    EXPECT_EQ(b.HeadOf(), &b);
    EXPECT_EQ(c.HeadOf(), &b);
    EXPECT_EQ(b.Count(), 1u);
    EXPECT_EQ(b.Find(2), &c);
}

}  // namespace
