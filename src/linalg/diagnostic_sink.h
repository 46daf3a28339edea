#pragma once

#include <string_view>

namespace clusmin {

// Where a solver reports what the operator should see: one console line per message, and
// operator pauses. The owner decides the format and the streams; an empty sink drops lines
// and pauses return at once. Plain function pointers, so binding one never allocates.
struct DiagnosticSink {
    void* context = nullptr;
    void (*line)(void* context, std::string_view text) = nullptr;
    void (*pause)(void* context) = nullptr;
};

inline void reportLine(const DiagnosticSink& sink, std::string_view text) {
    if (sink.line != nullptr) sink.line(sink.context, text);
}

inline void operatorPause(const DiagnosticSink& sink) {
    if (sink.pause != nullptr) sink.pause(sink.context);
}

}  // namespace clusmin
