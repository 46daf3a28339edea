/*
 * Starts from a fixed word, hands the text to the switch entries that have a banner, in list
 * order, then pads or cuts it to the fixed width.
 */
#include "driver/model_description.h"

#include "config/model_switch_list.h"

namespace clusmin {

std::string buildModelDescription(const ModelSwitches& m) {
    std::string text = "DIM";
    for (const ModelSwitchEntry& e : modelSwitchList()) {
        if (e.banner != nullptr) e.banner(m, text);
    }
    text.resize(modelDescriptionLength, ' ');
    return text;
}

}  // namespace clusmin
