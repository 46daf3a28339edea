#include "config/model_switch_list.h"

#include <array>
#include <string_view>
#include <type_traits>

namespace clusmin {
namespace {

void soBanner(const ModelSwitches& m, std::string& text) {
    if (m.spinOrbitSwitch) text += " + SO";
}
void inducedDipoleBanner(const ModelSwitches& m, std::string& text) {
    if (m.inducedDipoleSwitch) text += " + ID-ID";
}
void dampingBanner(const ModelSwitches& m, std::string& text) {
    if (m.inducedDipoleSwitch && m.dampingSwitch) text += "(DAMP)";
}
void threeBodyBanner(const ModelSwitches& m, std::string& text) {
    if (m.threeBodySwitch) text += " + N3";
}
void threeBodyOrderBanner(const ModelSwitches& m, std::string& text) {
    if (!m.threeBodySwitch) return;
    switch (m.threeBodyOrder) {
        case 1: text += "(DDD)"; break;
        case 2: text += "(DDQ)"; break;
        case 3: text += "(DQQ)"; break;
        default: text += "(??" "?)"; break;   // split: "??)" would read as a trigraph
    }
}
void overlapBanner(const ModelSwitches& m, std::string& text) {
    if (m.overlapSwitch) text += " WITH OVERLAP";
}

// Orders the gas has no coefficients for would silently drop the term.
std::string threeBodyOrderProblem(const ModelSwitches& m, const ElementProfile& profile) {
    if (!m.threeBodySwitch || threeBodyOrderAvailable(profile, m.threeBodyOrder)) return {};
    return "three-body order " + std::to_string(m.threeBodyOrder) + " is not supported for " +
           std::string(profile.symbol) + " (allowed 1.." + std::to_string(profile.maxThreeBodyOrder) + ")";
}

using S = ModelSwitches;
const std::array<ModelSwitchEntry, 9> entries = {{
    {"spinOrbitSwitch", "hamilton.ini", 3, &S::spinOrbitSwitch, soBanner, "spin_orbit", 1.0, nullptr},
    {"inducedDipoleSwitch", "hamilton.ini", 1, &S::inducedDipoleSwitch, inducedDipoleBanner, "induced_dipole", 1.0,
     nullptr},
    {"dampingSwitch", "triatom.ini", 1, &S::dampingSwitch, dampingBanner, "damping", 1.0, nullptr},
    {"threeBodySwitch", "hamilton.ini", 2, &S::threeBodySwitch, threeBodyBanner, nullptr, 1.0, nullptr},
    {"threeBodyOrder", "triatom.ini", 2, &S::threeBodyOrder, threeBodyOrderBanner, nullptr, 5.0, threeBodyOrderProblem},
    {"overlapSwitch", "hamilton.ini", 4, &S::overlapSwitch, overlapBanner, nullptr, 1.0, nullptr},
    {"externalFieldSwitch", "hamilton.ini", 5, &S::externalFieldSwitch, nullptr, nullptr, 1.0, nullptr},
    {"fieldCode", "extfield.ini", 1, &S::fieldCode, nullptr, nullptr, 1.0, nullptr},
    {"fieldStrength", "extfield.ini", 2, &S::fieldStrength, nullptr, nullptr, 3.0e10, nullptr},
}};

}  // namespace

std::span<const ModelSwitchEntry> modelSwitchList() { return entries; }

double switchValue(const ModelSwitches& m, const ModelSwitchEntry& e) {
    return std::visit([&](auto member) { return double(m.*member); }, e.member);
}

void setSwitchValue(ModelSwitches& m, const ModelSwitchEntry& e, double value) {
    std::visit(
        [&](auto member) {
            using T = std::remove_reference_t<decltype(m.*member)>;
            if constexpr (std::is_same_v<T, bool>) m.*member = value != 0.0;
            else m.*member = T(value);
        },
        e.member);
}

std::string switchProblem(const ModelSwitches& m, const ElementProfile& profile, const char* file) {
    for (const ModelSwitchEntry& e : entries) {
        if (e.problem == nullptr || (file != nullptr && std::string_view(e.file) != file)) continue;
        std::string problem = e.problem(m, profile);
        if (problem.empty()) continue;
        if (file != nullptr) problem = std::string(e.file) + ", line " + std::to_string(e.line) + ": " + problem;
        return problem;
    }
    return {};
}

}  // namespace clusmin
