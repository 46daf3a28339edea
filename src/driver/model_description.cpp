#include "driver/model_description.h"

namespace clusmin {

std::string buildModelDescription(const ModelSwitches& m) {
    std::string text = "DIM";
    if (m.spinOrbitSwitch) text += " + SO";
    if (m.inducedDipoleSwitch) {
        text += " + ID-ID";
        if (m.dampingSwitch) text += "(DAMP)";
    }
    if (m.threeBodySwitch) {
        text += " + N3";
        switch (m.threeBodyOrder) {
            case 1: text += "(DDD)"; break;
            case 2: text += "(DDQ)"; break;
            case 3: text += "(DQQ)"; break;
            default: text += "(??" "?)"; break;   // split: "??)" would read as a trigraph
        }
    }
    if (m.overlapSwitch) text += " WITH OVERLAP";
    text.resize(modelDescriptionLength, ' ');
    return text;
}

}  // namespace clusmin
