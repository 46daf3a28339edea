/*
 * Checks the text that names the active model terms by running a table of switch settings through
 * buildModelDescription. Each row fills a ModelSwitches, and the result must equal the expected
 * words padded with blanks to 100 characters.
 */
#include "driver/model_description.h"

#include <gtest/gtest.h>

#include <string>

namespace clusmin {
namespace {

// The text must not exceed 100 characters, since the unsigned subtraction would wrap around to a
// huge length.
std::string padded(const std::string& text) { return text + std::string(100 - text.size(), ' '); }

TEST(ModelDescription, NamesTheSwitchedTermsInBannerOrder) {
    struct Case {
        bool so, idid, damp, three;
        int order;
        bool overlap, field;
        const char* expected;
    };
    const Case cases[] = {
        {false, false, false, false, 1, false, false, "DIM"},
        {true, true, true, true, 1, true, false, "DIM + SO + ID-ID(DAMP) + N3(DDD) WITH OVERLAP"},
        {false, false, true, false, 1, false, false, "DIM"},            // damping alone shows nothing
        {false, true, false, false, 1, false, false, "DIM + ID-ID"},
        {false, false, false, true, 2, false, false, "DIM + N3(DDQ)"},
        {false, false, false, true, 3, false, false, "DIM + N3(DQQ)"},
        {false, false, false, true, 4, false, false, "DIM + N3(??" "?)"},
        {false, false, false, true, 5, false, false, "DIM + N3(??" "?)"},
        {false, false, false, true, -7, false, false, "DIM + N3(??" "?)"},
        {false, false, false, false, 4, false, false, "DIM"},           // order hidden while the term is off
        {true, false, false, false, 1, false, true, "DIM + SO"},        // the field never shows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ModelSwitches m;
        m.spinOrbitSwitch = c.so;
        m.inducedDipoleSwitch = c.idid;
        m.dampingSwitch = c.damp;
        m.threeBodySwitch = c.three;
        m.threeBodyOrder = c.order;
        m.overlapSwitch = c.overlap;
        m.externalFieldSwitch = c.field;
        const std::string text = buildModelDescription(m);
        // The length is checked on its own so that a padding error is easy to tell from a wrong
        // term.
        EXPECT_EQ(text.size(), 100u);
        EXPECT_EQ(text, padded(c.expected));
    }
}

}  // namespace
}  // namespace clusmin
