// The batch list of the update machinery.
#include "feeds/update_batch.h"

namespace tw {

void TupdThreadList::Add(std::unique_ptr<TUpdateBatch> batch) {
    std::lock_guard guard(lock_);
    active_.insert(batch->Ref());
    batches_.push_back(std::move(batch));
}

std::unique_ptr<TUpdateBatch> TupdThreadList::TakeFirst() {
    std::lock_guard guard(lock_);
    if (batches_.empty())
        return nullptr;
    std::unique_ptr<TUpdateBatch> first = std::move(batches_.front());
    batches_.pop_front();
    return first;
}

bool TupdThreadList::RemoveNode(std::string_view ref) {
    std::lock_guard guard(lock_);
    for (auto it = batches_.begin(); it != batches_.end(); ++it) {
        if ((*it)->Ref() == ref) {
            if (auto active = active_.find(ref); active != active_.end())
                active_.erase(active);
            batches_.erase(it);
            return true;
        }
    }
    return false;
}

void TupdThreadList::ClearList() {
    std::lock_guard guard(lock_);
    batches_.clear();
    active_.clear();
}

bool TupdThreadList::InExecSQL(std::string_view ref) const {
    std::lock_guard guard(lock_);
    return active_.find(ref) != active_.end();
}

void TupdThreadList::Done(std::string_view ref) {
    std::lock_guard guard(lock_);
    if (auto active = active_.find(ref); active != active_.end())
        active_.erase(active);
}

std::size_t TupdThreadList::Count() const {
    std::lock_guard guard(lock_);
    return batches_.size();
}

} // namespace tw
