#pragma once

#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

namespace clusmin {

// A text that one thread writes through an ostream while another takes what has arrived so
// far; lets the main thread show a running probe's lines as they come.
class SharedTextBuffer : public std::streambuf {
public:
    // Everything written since the last call.
    std::string takeNew() {
        std::lock_guard lock(mutex_);
        std::string fresh = text_.substr(taken_);
        taken_ = text_.size();
        return fresh;
    }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        std::lock_guard lock(mutex_);
        text_.push_back(traits_type::to_char_type(c));
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard lock(mutex_);
        text_.append(s, std::size_t(n));
        return n;
    }

private:
    std::mutex mutex_;
    std::string text_;
    std::size_t taken_ = 0;
};

struct SharedText {
    SharedTextBuffer buffer;
    std::ostream stream{&buffer};
};

}  // namespace clusmin
