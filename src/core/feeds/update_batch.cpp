// The batch list of the update machinery.
#include "feeds/update_batch.h"

namespace tw {

void TBatchList::Add(std::unique_ptr<TUpdateBatch> batch, const std::function<bool()>& stop) {
    std::unique_lock guard(lock_);
    // The stop check reads only the engine's flags, never this list, so calling it under the
    // lock is safe.
    while (batches_.size() >= kMaxWaitingBatches && !(stop && stop()))
        taken_.wait_for(guard, std::chrono::milliseconds(100));
    // Counted before the batch becomes visible, so InExecSQL holds from the moment a worker could
    // see the batch. As a multiset, two batches of one node keep it active until both are done or
    // removed.
    active_.insert(batch->Ref());
    batches_.push_back(std::move(batch));
    added_.notify_one();
}

std::unique_ptr<TUpdateBatch> TBatchList::PopFrontLocked() {
    // Precondition: the caller holds the lock and has checked that the list is not empty.
    std::unique_ptr<TUpdateBatch> first = std::move(batches_.front());
    batches_.pop_front();
    // Releases one Add that is blocked at kMaxWaitingBatches.
    taken_.notify_one();
    return first;
}

std::unique_ptr<TUpdateBatch> TBatchList::TakeFirst() {
    std::lock_guard guard(lock_);
    return batches_.empty() ? nullptr : PopFrontLocked();
}

std::unique_ptr<TUpdateBatch> TBatchList::TakeFirstOfKind(TUpdateBatch::Kind kind) {
    std::lock_guard guard(lock_);
    // A front batch of another kind stays in place, so this never reaches past it and arrival
    // order is kept.
    return batches_.empty() || batches_.front()->kind != kind ? nullptr : PopFrontLocked();
}

std::unique_ptr<TUpdateBatch> TBatchList::TakeFirstWaiting(std::chrono::milliseconds wait,
                                                               std::uint64_t wakesSeen) {
    std::unique_lock guard(lock_);
    // Wakes early when wakes_ differs from wakesSeen. With wakesSeen 3, a Wake makes it 4 and the
    // wait ends; it returns nullptr only if no batch arrived meanwhile.
    added_.wait_for(guard, wait, [&] { return !batches_.empty() || wakes_ != wakesSeen; });
    return batches_.empty() ? nullptr : PopFrontLocked();
}

std::uint64_t TBatchList::Wakes() const {
    std::lock_guard guard(lock_);
    return wakes_;
}

void TBatchList::Wake() {
    {
        std::lock_guard guard(lock_);
        ++wakes_;
    }
    // notify_all, so every waiter rechecks its predicate and sees the new count.
    added_.notify_all();
}

bool TBatchList::RemoveNode(std::string_view ref) {
    std::lock_guard guard(lock_);
    for (auto it = batches_.begin(); it != batches_.end(); ++it) {
        // Batches of Kind::Downloaded with this reference are skipped. Only the first other batch
        // is removed.
        if ((*it)->Ref() == ref && (*it)->kind != TUpdateBatch::Kind::Downloaded) {
            // Erasing through the iterator removes one occurrence, not every copy of the
            // reference.
            if (auto active = active_.find(ref); active != active_.end())
                active_.erase(active);
            batches_.erase(it);
            taken_.notify_all();
            return true;
        }
    }
    return false;
}

void TBatchList::ClearList() {
    std::lock_guard guard(lock_);
    // The Downloaded batches keep their order and their references. References of batches already
    // taken are dropped with the rest, so InExecSQL turns false for them before their Done, which
    // then finds nothing.
    std::deque<std::unique_ptr<TUpdateBatch>> kept;
    std::multiset<std::string, std::less<>> keptActive;
    for (auto& batch : batches_) {
        if (batch->kind != TUpdateBatch::Kind::Downloaded)
            continue;
        keptActive.insert(batch->Ref());
        kept.push_back(std::move(batch));
    }
    batches_.swap(kept);
    active_.swap(keptActive);
    taken_.notify_all();
}

std::vector<std::unique_ptr<TUpdateBatch>> TBatchList::TakeAll() {
    std::lock_guard guard(lock_);
    std::vector<std::unique_ptr<TUpdateBatch>> taken;
    for (auto& batch : batches_)
        taken.push_back(std::move(batch));
    batches_.clear();
    // Clears the references of taken batches too, not only those still listed.
    active_.clear();
    taken_.notify_all();
    return taken;
}

bool TBatchList::InExecSQL(std::string_view ref) const {
    std::lock_guard guard(lock_);
    return active_.find(ref) != active_.end();
}

void TBatchList::Done(std::string_view ref) {
    std::lock_guard guard(lock_);
    if (auto active = active_.find(ref); active != active_.end())
        active_.erase(active);
}

// Counts only batches still listed, not taken ones being handled.
std::size_t TBatchList::Count() const {
    std::lock_guard guard(lock_);
    return batches_.size();
}

} // namespace tw
