// Texts a writer had to change to fit its format, gathered for one note:
// "out.edf: <rule>: written <what> '<old>' as '<new>', ...". Both texts are
// shown with their control characters escaped (terminal_safe), so that the
// note stays one line also where it becomes a Python warning.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ecgtool {

class TextChanges {
public:
    // listed: how many changes the note names (the others are counted).
    explicit TextChanges(std::size_t listed = static_cast<std::size_t>(-1)) : listed_(listed) {}

    // what names the field or the item ("label of signal 2"); nothing is
    // added when from == to.
    void add(const std::string& what, const std::string& from, const std::string& to);
    std::size_t count() const { return count_; }

    // "<path>: <rule>: written ..., and N more" into notes; nothing when no
    // text changed or notes is null.
    void note(std::vector<std::string>* notes, const std::string& path, const std::string& rule) const;

private:
    std::size_t listed_, count_ = 0;
    std::vector<std::string> items_;
};

} // namespace ecgtool
