#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "linalg/diagnostic_sink.h"

namespace clusmin::testing {

// Keeps what a solver reports: its lines and how often it paused for the operator.
struct RecordingSink {
    std::vector<std::string> lines;
    int pauses = 0;

    DiagnosticSink sink() {
        return DiagnosticSink{this,
                              [](void* self, std::string_view text) {
                                  static_cast<RecordingSink*>(self)->lines.emplace_back(text);
                              },
                              [](void* self) { ++static_cast<RecordingSink*>(self)->pauses; }};
    }
};

}  // namespace clusmin::testing
