// Cutting the oldest answers of the most crowded address beyond the bounds on answers going out.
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
    // The oldest answer of `of` (any address when empty) among those of the most crowded addresses.
    const auto oldest_of_crowded = [&](const std::string* of) {
        int most = 0;
        auto chosen = going_.end();
        for (auto it = going_.begin(); it != going_.end(); ++it) {
            if (of && it->second.address != *of) continue;
            const int held = by_address_[it->second.address];
            if (held > most || (held == most && it->second.order < chosen->second.order)) {
                most = held;
                chosen = it;
            }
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
    while (of_address(address) > per_address_ && of_address(address) > 1) cut_one(oldest_of_crowded(&address));
    while (static_cast<int>(going_.size()) > in_all_ && going_.size() > 1) {
        const auto it = oldest_of_crowded(nullptr);
        // The newcomer alone is never its own address's crowd to cut: with every address at one answer, the
        // oldest of all goes.
        if (it->first == id) break;
        cut_one(it);
    }
    for (auto& c : to_cut)
        if (c) c();
    return addresses;
}

void AnswerBounds::ended(Id id)
{
    const auto it = going_.find(id);
    if (it == going_.end()) return;
    if (--by_address_[it->second.address] <= 0) by_address_.erase(it->second.address);
    going_.erase(it);
}

}  // namespace vweb
