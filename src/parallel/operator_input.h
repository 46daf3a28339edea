#pragma once

#include <istream>
#include <mutex>
#include <streambuf>
#include <string>

namespace clusmin {

// One worker's view of the operator's input. Each refill takes one whole line from the shared
// input under a lock, so pauses of probes running side by side never split a line.
class OperatorLineBuffer : public std::streambuf {
public:
    OperatorLineBuffer(std::istream& source, std::mutex& lock) : source_(source), lock_(lock) {}

protected:
    int_type underflow() override {
        {
            std::lock_guard guard(lock_);
            if (!std::getline(source_, line_)) return traits_type::eof();
        }
        line_.push_back('\n');
        setg(line_.data(), line_.data(), line_.data() + line_.size());
        return traits_type::to_int_type(line_.front());
    }

private:
    std::istream& source_;
    std::mutex& lock_;
    std::string line_;
};

struct OperatorInput {
    OperatorLineBuffer buffer;
    std::istream stream;
    OperatorInput(std::istream& source, std::mutex& lock) : buffer(source, lock), stream(&buffer) {}
};

}  // namespace clusmin
