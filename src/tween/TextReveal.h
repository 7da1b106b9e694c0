#pragma once
// TextReveal: the frames of a letter-by-letter text reveal. The target text is cut into letters
// (UTF-8 code points) and, for rich text, markup tags ("<...>"), which are not letters: they are
// never counted or replaced. At progress p (0..1) the first round(p x letters) letters are shown with
// the tags before them, each letter still hidden is shown as a placeholder, and the tags of the hidden
// part follow, so that markup stays balanced. At progress 1 the text is exactly the target.
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace tw {

class TextReveal {
public:
    TextReveal(std::string target, bool rich) : target_(std::move(target)) {
        for (std::size_t i = 0; i < target_.size();) {
            if (rich && target_[i] == '<') {
                std::size_t close = target_.find('>', i + 1);
                if (close != std::string::npos && target_.find('<', i + 1) > close) {
                    units_.push_back({i, close + 1, true});
                    i = close + 1;
                    continue;
                }
            }
            std::size_t end = i + codePointLength(static_cast<unsigned char>(target_[i]));
            if (end > target_.size()) end = target_.size();
            units_.push_back({i, end, false});
            ++letters_;
            i = end;
        }
    }

    int letters() const { return letters_; }

    // The text at `progress`; `placeholder()` gives the character for each hidden letter.
    template <class Placeholder>
    std::string at(float progress, Placeholder&& placeholder) const {
        if (!(progress < 1.0f)) return target_;
        int shown = progress > 0 ? static_cast<int>(std::lround(static_cast<double>(progress) * letters_)) : 0;
        if (shown >= letters_) return target_;
        std::string out, hiddenTags;
        int seen = 0;
        for (const Unit& u : units_) {
            if (u.tag) {
                (seen < shown || shown == letters_ ? out : hiddenTags).append(target_, u.begin, u.end - u.begin);
            } else if (seen < shown) {
                out.append(target_, u.begin, u.end - u.begin);
                ++seen;
            } else {
                out += placeholder();
                ++seen;
            }
        }
        return out + hiddenTags;
    }

private:
    struct Unit {
        std::size_t begin, end;
        bool tag;
    };
    static std::size_t codePointLength(unsigned char lead) {
        if (lead >= 0xF0) return 4;
        if (lead >= 0xE0) return 3;
        if (lead >= 0xC0) return 2;
        return 1;
    }
    std::string target_;
    std::vector<Unit> units_;
    int letters_ = 0;
};

}  // namespace tw
