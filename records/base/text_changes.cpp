/*
 * Collects changed texts as ready-made phrases and joins them into a single note.
 */
#include "records/base/text_changes.hpp"

#include "records/base/terminal_text.hpp"

namespace ecgtool {

void TextChanges::add(const std::string& what, const std::string& from, const std::string& to) {
    if (from == to) return;
    // Changes past the limit are counted but not stored, which gives note its remainder: 5 changes
    // with listed_ at 2 end in "and 3 more".
    if (++count_ > listed_) return;
    items_.push_back(what + " '" + terminal_safe(from) + "' as '" + terminal_safe(to) + "'");
}

void TextChanges::note(std::vector<std::string>* notes, const std::string& path, const std::string& rule) const {
    if (!notes || count_ == 0) return;
    std::string list;
    for (const auto& item : items_) list += (list.empty() ? "" : ", ") + item;
    if (count_ > items_.size()) list += " and " + std::to_string(count_ - items_.size()) + " more";
    notes->push_back(path + ": " + rule + ": written " + list);
}

} // namespace ecgtool
