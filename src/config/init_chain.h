#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "config/run_settings.h"
#include "elements/element_profile.h"

namespace clusmin {

// Done flags of the guarded initializations; each is set last.
struct InitFlags {
    bool path = false, minimumType = false, gradientMethod = false, surface = false,
         coordinateVector = false, clusterState = false, hamiltonian = false, element = false,
         triatom = false;
};

// The settings as the chain fills them, with the chain's own state.
struct SettingsChain {
    RunSettings settings;
    InitFlags done;
    std::vector<std::string> filesRead;   // settings files in the order they were opened
    std::ostream* console = nullptr;      // the chain's own console lines; nullptr drops them
};

SettingsChain makeSettingsChain(const std::filesystem::path& workDir, const ElementProfile& profile,
                                std::ostream* console);

// Reads every settings file of a run in order. beforeSearchSettings runs after the model
// files and before darudiv.ini (the run's first console line goes there).
RunSettings readRunSettings(SettingsChain& chain, const std::function<void(const RunSettings&)>& beforeSearchSettings);

// The guarded initializations. Each returns at once when its done flag is set, runs the
// initializations it depends on, reads its own settings file and sets its flag last.
void pathInit(SettingsChain& chain);
void minimumTypeInit(SettingsChain& chain);
void gradientMethodInit(SettingsChain& chain);
void surfaceInit(SettingsChain& chain);
void coordinateVectorInit(SettingsChain& chain);
void clusterStateInit(SettingsChain& chain);
void hamiltonianInit(SettingsChain& chain);
void elementInit(SettingsChain& chain);
void triatomInit(SettingsChain& chain);

// darudiv.ini.
void readSearchSettings(SettingsChain& chain);
// engine.ini, when the folder has one: the engine, its convergence and its stationary test.
void readEngineSettings(SettingsChain& chain);
// hopping.ini, when the folder has one: basin-hopping walkers instead of single probes.
void readHoppingSettings(SettingsChain& chain);

}  // namespace clusmin
