// Cutting the answers that waited longest on their clients beyond the bounds on answers going out.
#include "platform/web/answers.h"

namespace vweb {

AnswerBounds::AnswerBounds(int per_address, int in_all) : per_address_(per_address), in_all_(in_all) {}

int AnswerBounds::of_address(const std::string& address) const
{
    const auto it = by_address_.find(address);
    return it == by_address_.end() ? 0 : it->second;
}

std::vector<std::string> AnswerBounds::begun(Id id, const std::string& address, Cut cut)
{
    ended(id);
    going_[id] = Answer{address, next_order_++, std::move(cut)};
    ++by_address_[address];
    // The answer of `of` (any address when empty) that has waited on its client the longest.
    const auto stalest = [&](const std::string* of) {
        auto chosen = going_.end();
        for (auto it = going_.begin(); it != going_.end(); ++it) {
            if (of && it->second.address != *of) continue;
            if (chosen == going_.end() || it->second.order < chosen->second.order) chosen = it;
        }
        return chosen;
    };
    std::vector<Cut> to_cut;
    std::vector<std::string> addresses;
    const auto cut_one = [&](std::map<Id, Answer>::iterator it) {
        to_cut.push_back(std::move(it->second.cut));
        addresses.push_back(it->second.address);
        if (--by_address_[it->second.address] <= 0) by_address_.erase(it->second.address);
        going_.erase(it);
    };
    // The newcomer has waited on its client least of all: never cut for its own sake.
    while (of_address(address) > per_address_ && of_address(address) > 1) cut_one(stalest(&address));
    while (static_cast<int>(going_.size()) > in_all_ && going_.size() > 1) cut_one(stalest(nullptr));
    for (auto& c : to_cut)
        if (c) c();
    return addresses;
}

void AnswerBounds::progressed(Id id)
{
    const auto it = going_.find(id);
    if (it != going_.end()) it->second.order = next_order_++;
}

void AnswerBounds::ended(Id id)
{
    const auto it = going_.find(id);
    if (it == going_.end()) return;
    if (--by_address_[it->second.address] <= 0) by_address_.erase(it->second.address);
    going_.erase(it);
}

}  // namespace vweb
