#pragma once

#include <span>
#include <vector>

#include "config/hopping_settings.h"
#include "random/random_generator.h"

namespace clusmin {

struct Walker;

// What a move reads besides the walker: the size and the lowest minimum of the whole run so
// far (packed, empty while there is none), as it stood when the job was made.
struct MoveInput {
    int atomCount = 0;
    std::span<const double> lowestGeometry;
};

// A move turns the walker's current geometry v (packed) into the start of its next quench,
// drawing only from the walker's own generator.
using MoveFunction = void (*)(Walker& w, std::vector<double>& v, const MoveInput& input);

struct MoveEntry {
    HoppingMove kind;
    MoveFunction apply;
};

// Every move, in the order of hoppingMoveKeys. A new move is a function here and one line in
// this table, with its share read from a new hopping.ini keyword line.
std::span<const MoveEntry> moveTable();

// The move of the walker's next step, drawn by one uniform of its generator against the
// shares (none for a single atom, which only moves as a whole).
HoppingMove chooseMove(const HoppingSettings& h, RandomGenerator& rng, int atomCount);

}  // namespace clusmin
