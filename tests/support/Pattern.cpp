/*
 * Keeps std::regex out of the header and turns its results into Match values that own their text.
 */
#include "support/Pattern.h"

#include <regex>

namespace tw::test {

struct Pattern::Compiled {
    std::regex expression;
};

namespace {

Pattern::Match matchOf(const std::smatch& m) {
    Pattern::Match out;
    // Groups are copied because a std::smatch only holds iterators into the searched string.
    for (const auto& group : m) out.groups.push_back(group.str());
    out.position = static_cast<std::size_t>(m.position(0));
    out.length = static_cast<std::size_t>(m.length(0));
    return out;
}

}  // namespace

// An invalid expression throws std::regex_error here, not at the first match.
Pattern::Pattern(const std::string& expression) : compiled_(std::make_unique<Compiled>(Compiled{std::regex(expression)})) {}

// Defined where Compiled is complete, as std::unique_ptr needs to delete it.
Pattern::~Pattern() = default;

std::optional<Pattern::Match> Pattern::match(const std::string& text) const {
    std::smatch m;
    if (!std::regex_match(text, m, compiled_->expression)) return std::nullopt;
    return matchOf(m);
}

std::optional<Pattern::Match> Pattern::search(const std::string& text) const {
    std::smatch m;
    if (!std::regex_search(text, m, compiled_->expression)) return std::nullopt;
    return matchOf(m);
}

std::vector<Pattern::Match> Pattern::searchAll(const std::string& text) const {
    std::vector<Match> out;
    // Matches do not overlap: "a+" in "aa b a" gives positions 0 and 5.
    for (std::sregex_iterator it(text.begin(), text.end(), compiled_->expression), end; it != end; ++it) out.push_back(matchOf(*it));
    return out;
}

}  // namespace tw::test
