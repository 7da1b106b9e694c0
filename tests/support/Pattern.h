#pragma once
// A regular expression for tests (the ECMAScript grammar of std::regex), compiled once in
// Pattern.cpp so that the test files that match text do not each build the regex engine.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw::test {

class Pattern {
public:
    // One match: its groups (0: the whole match; an unmatched group is empty) and where it lies.
    struct Match {
        std::vector<std::string> groups;
        std::size_t position = 0;
        std::size_t length = 0;
        const std::string& operator[](std::size_t i) const { return groups.at(i); }
    };

    explicit Pattern(const std::string& expression);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // The match of the whole of `text`, if the pattern matches all of it.
    std::optional<Match> match(const std::string& text) const;
    // The first match within `text`.
    std::optional<Match> search(const std::string& text) const;
    // Every match within `text`, left to right.
    std::vector<Match> searchAll(const std::string& text) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

}  // namespace tw::test
