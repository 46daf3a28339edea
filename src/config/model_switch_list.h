#pragma once

#include <span>
#include <string>
#include <variant>

#include "config/model_settings.h"
#include "elements/element_profile.h"

namespace clusmin {

// Every setting of ModelSwitches, declared once: where the programs read it, what it adds to
// the model text, what the Python module calls it and what it must satisfy. The init chain,
// the model text, the Python constructor, repr and pickle, and the test helpers all walk this
// list, so a new term is one member and one line here.
struct ModelSwitchEntry {
    using Member = std::variant<bool ModelSwitches::*, int ModelSwitches::*, double ModelSwitches::*>;
    const char* name;         // the member's name; the pickle key
    const char* file;         // settings file
    int line;                 // its record in that file
    Member member;
    // Appends this setting's piece of the model text ("DIM + SO + ID-ID(DAMP) ..."); the
    // list is in the order of the text. nullptr: the setting does not show.
    void (*banner)(const ModelSwitches&, std::string&);
    // The Python keyword when the setting is a keyword of its own (nullptr: set through
    // another keyword, such as three_body_order or field, or only by a settings file).
    const char* keyword;
    double onValue;           // the value that switches the term fully on (1 for a logical)
    // What is wrong with the switches, or empty; checked once every file the setting
    // depends on is read. nullptr: every value is accepted.
    std::string (*problem)(const ModelSwitches&, const ElementProfile&);
};

std::span<const ModelSwitchEntry> modelSwitchList();

// The value of one setting as a double (a logical as 0 or 1), and its assignment.
double switchValue(const ModelSwitches& m, const ModelSwitchEntry& e);
void setSwitchValue(ModelSwitches& m, const ModelSwitchEntry& e, double value);

// The first problem of the settings read from file (every file when file is nullptr),
// prefixed with the file and line of the setting when a file is given; empty when none.
std::string switchProblem(const ModelSwitches& m, const ElementProfile& profile, const char* file);

}  // namespace clusmin
