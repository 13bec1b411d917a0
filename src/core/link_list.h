// The program's keyed list: an intrusive, circular, doubly linked ring of nodes kept in key order
// by a comparator, with a pool of spare nodes so that steady-state insertion and removal do not
// allocate. Nodes can also be used on their own (objects derive from a node class and link
// themselves into rings keyed by their id).
#pragma once

#include <functional>
#include <new>

#include "platform/kernel/win_types.h"

template <class Key, class Value, class Compare = std::less<Key>>
class CLinkListNode {
public:
    CLinkListNode() : key_(), value_(), head_(nullptr), next_(this), prev_(this) {}
    CLinkListNode(const CLinkListNode&) = delete;
    CLinkListNode& operator=(const CLinkListNode&) = delete;
    // A node destroyed while linked leaves its ring first.
    virtual ~CLinkListNode() { Unlink(); }

    CLinkListNode* GetNext() const { return next_; }
    CLinkListNode* GetPrev() const { return prev_; }
    const Key& GetKey() const { return key_; }
    Value GetValue() const { return value_; }
    Value* ValuePtr() { return &value_; }
    void SetValue(const Value& value) { value_ = value; }
    // The head of the ring this node is in (the node itself when it heads one or is alone).
    CLinkListNode* HeadOf() { return head_ != nullptr ? head_ : this; }
    bool IsAlone() const { return next_ == this; }

    // Takes the node out of its ring. When it heads a ring with other members, the following
    // node becomes the new head of the rest.
    void Unlink() {
        if (next_ == this) {
            head_ = nullptr;
            return;
        }
        if (head_ == nullptr) {
            CLinkListNode* newHead = next_;
            newHead->head_ = nullptr;
            for (CLinkListNode* m = newHead->next_; m != this; m = m->next_) m->head_ = newHead;
        }
        prev_->next_ = next_;
        next_->prev_ = prev_;
        next_ = this;
        prev_ = this;
        head_ = nullptr;
    }

    // Unlinks node, then links it immediately before pos, in pos's ring.
    static void LinkBefore(CLinkListNode* pos, CLinkListNode* node) {
        node->Unlink();
        CLinkListNode* head = pos->HeadOf();
        node->prev_ = pos->prev_;
        node->next_ = pos;
        pos->prev_->next_ = node;
        pos->prev_ = node;
        node->head_ = head;
    }

    // Sets node's key and links it into this node's ring after every member whose key does not
    // compare greater (with `less`: ascending, insertion order among equals).
    bool Insert(const Key& key, CLinkListNode* node) {
        node->Unlink();
        CLinkListNode* start = HeadOf();
        node->key_ = key;
        Compare compare;
        CLinkListNode* cur = start->next_;
        while (cur != start && !compare(key, cur->key_)) cur = cur->next_;
        LinkBefore(cur, node);
        return true;
    }

    // The first member from the head's successor on whose key equals key; null when none.
    CLinkListNode* Find(const Key& key) {
        CLinkListNode* start = HeadOf();
        for (CLinkListNode* cur = start->next_; cur != start; cur = cur->next_)
            if (cur->key_ == key) return cur;
        return nullptr;
    }

    DWORD Count() {
        CLinkListNode* start = HeadOf();
        DWORD n = 0;
        for (CLinkListNode* cur = start->next_; cur != start; cur = cur->next_) ++n;
        return n;
    }

private:
    Key key_;
    Value value_;
    CLinkListNode* head_;
    CLinkListNode* next_;
    CLinkListNode* prev_;
};

template <class Key, class Value, class Compare = std::less<Key>>
class CLinkList {
public:
    using Node = CLinkListNode<Key, Value, Compare>;

    CLinkList() = default;
    CLinkList(const CLinkList&) = delete;
    CLinkList& operator=(const CLinkList&) = delete;
    virtual ~CLinkList() { Destroy(); }

    Node* GetHead() { return &head_; }
    Node* First() { return head_.GetNext(); }  // the head itself when empty

    // A node holding value, linked by key; null when no node could be had.
    Node* Insert(const Key& key, const Value& value) {
        Node* node = TakeNode();
        if (node == nullptr) return nullptr;
        node->SetValue(value);
        head_.Insert(key, node);
        return node;
    }

    // Returns node to the pool and gives the member after it (the head when it was the last);
    // null when node is not a member of this list.
    Node* Erase(Node* node) {
        if (node == nullptr || node == &head_) return nullptr;
        for (Node* cur = head_.GetNext(); cur != &head_; cur = cur->GetNext()) {
            if (cur != node) continue;
            Node* next = node->GetNext();
            ReturnNode(node);
            return next;
        }
        return nullptr;
    }

    Node* Find(const Key& key) { return head_.Find(key); }
    DWORD Count() { return head_.Count(); }

    void Clear() {
        while (head_.GetNext() != &head_) ReturnNode(head_.GetNext());
    }

    // Destroy, then a pool of n fresh spare nodes.
    bool Reserve(DWORD n) {
        Destroy();
        if (n == 0) return true;
        pool_ = new (std::nothrow) Node*[n];
        if (pool_ == nullptr) return false;
        poolCapacity_ = n;
        for (DWORD i = 0; i < n; ++i) {
            Node* node = new (std::nothrow) Node;
            if (node == nullptr) {
                Destroy();
                return false;
            }
            pool_[poolCount_++] = node;
        }
        return true;
    }

    void Destroy() {
        Clear();
        for (DWORD i = 0; i < poolCount_; ++i) delete pool_[i];
        delete[] pool_;
        pool_ = nullptr;
        poolCapacity_ = 0;
        poolCount_ = 0;
    }

    bool IsPoolEmpty() const { return poolCount_ == 0; }
    DWORD PoolCount() const { return poolCount_; }

private:
    Node* TakeNode() {
        if (poolCount_ > 0) return pool_[--poolCount_];
        return new (std::nothrow) Node;
    }
    void ReturnNode(Node* node) {
        node->Unlink();
        if (poolCount_ < poolCapacity_) {
            node->SetValue(Value());
            pool_[poolCount_++] = node;
        } else {
            delete node;
        }
    }

    Node head_;
    Node** pool_ = nullptr;
    DWORD poolCapacity_ = 0;
    DWORD poolCount_ = 0;
};
