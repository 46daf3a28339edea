#pragma once

namespace clusmin {

// The conversions as this program has always used them: rounded values, kept so that result
// files and field energies stay what they were.
inline constexpr double hartreeInEv = 27.21;
inline constexpr double bohrInAngstrom = 0.52917706;
inline constexpr double metresPerAngstrom = 1e-10;
// Boltzmann's constant in hartree per kelvin (CODATA 2018).
inline constexpr double boltzmannHartreePerKelvin = 3.166811563455546e-6;

}  // namespace clusmin
