// Intrusive rings. An unlinked node points to itself in both directions; a ring is entered
// through a head node and iterated by following next until the head comes back.
#pragma once

// A ring node over the node type T (T derives from CChainT<T>).
template <class T>
class CChainT {
public:
    CChainT() : next_(this), prev_(this) {}
    CChainT(const CChainT&) = delete;
    CChainT& operator=(const CChainT&) = delete;
    // Destroying a linked node takes it out of its ring, so no ring keeps a dead member.
    virtual ~CChainT() { UnlinkRaw(); }

    T* GetNext() const { return static_cast<T*>(next_); }
    T* GetPrev() const { return static_cast<T*>(prev_); }
    bool IsLinked() const { return next_ != this || prev_ != this; }

    // Takes node out of any ring it is in, then links it immediately before this node
    // (before = true) or immediately after it (before = false).
    void Link(CChainT* node, bool before) {
        if (node == this) return;
        BeforeJoinBeside();
        node->UnlinkRaw();
        Splice(node, before);
    }

protected:
    // Told before a node is linked beside this one, and before this node leaves its ring (not
    // while a node is destroyed: a derived node tells itself then).
    virtual void BeforeJoinBeside() {}
    virtual void BeforeLeave() {}

    // Links the unlinked node beside this one, telling no one.
    void Splice(CChainT* node, bool before) {
        if (before) {
            node->prev_ = prev_;
            node->next_ = this;
            prev_->next_ = node;
            prev_ = node;
        } else {
            node->next_ = next_;
            node->prev_ = this;
            next_->prev_ = node;
            next_ = node;
        }
    }

    void UnlinkRaw() {
        if (next_ != this) BeforeLeave();
        prev_->next_ = next_;
        next_->prev_ = prev_;
        next_ = this;
        prev_ = this;
    }

private:
    CChainT* next_;
    CChainT* prev_;
};

// A ring node that belongs to an owner object O.
template <class O, class T>
class CChainObjectT : public CChainT<T> {
public:
    CChainObjectT() = default;

    void Unlink() { this->UnlinkRaw(); }
    void SetObject(O* owner) { owner_ = owner; }
    O* GetObject() const { return owner_; }

private:
    O* owner_ = nullptr;
};
