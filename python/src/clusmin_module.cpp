// The DIM surface for Python: a model of one gas and its terms, evaluated on (N, 3) arrays
// in bohr with results in hartree, through the fast engine (partial LAPACK solve and
// Hellmann-Feynman gradient).

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cctype>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "catalog/minimum_type.h"
#include "catalog/read_catalog.h"
#include "config/init_chain.h"
#include "config/model_settings.h"
#include "config/model_switch_list.h"
#include "config/run_settings.h"
#include "elements/element_profile.h"
#include "io/run_stop.h"
#include "surface/workspace.h"
#include "surface/all_levels.h"
#include "surface/fast_surface.h"
#include "surface/transitions.h"
#include "units/units.h"

namespace py = pybind11;

namespace clusmin {
namespace {

using Positions = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Matches without regard to case, so "XE" and "Xenon" both give xenon. Model keeps the address of
// the result, so the profiles must outlive the models.
const ElementProfile& profileOf(const std::string& gas) {
    std::string name;
    // The cast matters because std::tolower is undefined for negative values, which a plain char
    // can hold for non-ASCII text.
    for (char c : gas) name += char(std::tolower(static_cast<unsigned char>(c)));
    if (name == "xe" || name == "xenon") return xenonProfile();
    if (name == "kr" || name == "krypton") return kryptonProfile();
    if (name == "ar" || name == "argon") return argonProfile();
    throw py::value_error("unknown gas \"" + gas + "\": expected Xe, Kr or Ar");
}

// What one evaluation writes. Buffers of packed coordinates sit beside the workspace so a
// call allocates nothing but its result arrays.
struct Slot {
    // The energy call leaves its solution here and fastAtomCharges reads it back, so both must run
    // on the same slot with no other solve between.
    Workspace ws;
    std::vector<double> v;          // 3N, packed x1..xN, y1..yN, z1..zN (bohr)
    std::vector<double> gradient;   // 3N, packed like v
    // Charges use only the first N entries; the levels fill all 6N.
    std::vector<double> values;     // 6N: charges or all levels
};

// The settings for one atom count and the workspaces made for it so far. A workspace is
// lent to one call at a time, so Python threads never share one.
struct SizedModel {
    // Read without the lock by running calls, so it must not change once the SizedModel has been
    // handed out.
    ModelSettings settings;
    // Guards idle only, and is held just while a slot is taken or put back, not during a
    // calculation.
    std::mutex lock;
    // Grows to the largest number of calls that ran at once for this size and is not trimmed;
    // slots on loan are absent from it.
    std::vector<std::unique_ptr<Slot>> idle;
};

// Ownership of one Slot for the length of one call: taken from the idle list or newly made, and
// put back by the destructor, also when the call ends in an exception. A reused slot still holds
// the numbers of its last call, so each call packs its own positions before computing.
class Lease {
public:
    explicit Lease(SizedModel& sized) : sized_(sized) {
        {
            // The inner block ends the lock before a new slot is built, so making a workspace does
            // not hold up other threads that take or return one.
            std::lock_guard<std::mutex> hold(sized_.lock);
            if (!sized_.idle.empty()) {
                slot_ = std::move(sized_.idle.back());
                sized_.idle.pop_back();
            }
        }
        if (!slot_) {
            const ModelSettings& m = sized_.settings;
            // The buffers get their final sizes here, which pack, unpack and the level solve rely
            // on: for 4 atoms, 12 coordinates, 12 gradient components and 24 values.
            slot_ = std::make_unique<Slot>(Slot{makeWorkspace(m), std::vector<double>(std::size_t(coordinateCount(m))),
                                                std::vector<double>(std::size_t(coordinateCount(m))),
                                                std::vector<double>(std::size_t(basisSize(m)))});
        }
    }
    ~Lease() {
        std::lock_guard<std::mutex> hold(sized_.lock);
        sized_.idle.push_back(std::move(slot_));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Slot& operator*() { return *slot_; }
    Slot* operator->() { return slot_.get(); }

private:
    // The SizedModel must outlive the lease; it does while the Model lives, since entries of
    // sizes_ are not removed.
    SizedModel& sized_;
    std::unique_ptr<Slot> slot_;
};

// A std::runtime_error reaches Python as RuntimeError, which lets callers tell a failed solve from
// the ValueError raised for bad arguments.
[[noreturn]] void solverFailed() {
    throw std::runtime_error(
        "the eigenvalue solver failed at this geometry (a non-finite Hamiltonian: atoms on top of each other?)");
}

// One gas with fixed switches and state, evaluated at any allowed atom count. Each numeric method
// takes the same path: prepare checks the array and finds the settings for its size, a Lease
// supplies buffers, pack reorders the coordinates, the engine runs without the GIL, and the result
// is copied into new arrays before the lease ends. Only sizes_ and the idle lists change after
// construction, each under its own mutex.
class Model {
public:
    Model(const ElementProfile& profile, const ModelSwitches& switches, int state, std::optional<int> fixedCount)
        : profile_(&profile), switches_(switches), state_(state), fixedCount_(fixedCount) {
        // makeModelSettings checks the three-body order and the state. Without a fixed N, 1
        // stands in until a call brings the real one, and the state is checked against that.
        if (fixedCount_) checkState(*fixedCount_);
        // With state 7 and no fixed count, the template is built for one atom and state 1, because
        // state 7 would not fit the 6 levels of one atom.
        template_ = makeModelSettings(profile, fixedCount_.value_or(1), switches_, fixedCount_ ? state_ : 1);
        // Puts the requested state back; prepare checks it against each real count, so state 7 is
        // refused for one atom and accepted for two (limit 12).
        template_.stateIndex = state_;
    }

    // The settings that are keywords of their own (spin_orbit, induced_dipole, damping) come
    // from modelSwitchList; three_body_order and field each set several.
    static std::unique_ptr<Model> create(const std::string& gas, int threeBodyOrder, std::optional<double> field,
                                         int state, std::optional<int> fixedCount, const py::kwargs& options) {
        const ElementProfile& profile = profileOf(gas);
        ModelSwitches s;
        // Counts the options that matched an entry. If that equals the number given, none is
        // unknown and the search for a name to report is skipped.
        std::size_t known = 0;
        for (const ModelSwitchEntry& e : modelSwitchList()) {
            if (e.keyword == nullptr || !options.contains(e.keyword)) continue;
            setSwitchValue(s, e, options[e.keyword].cast<double>());
            ++known;
        }
        if (known != options.size()) {
            // Reached only when something did not match: with spin_orbit and a misspelt dampng,
            // known is 1 of 2 and the loop raises TypeError naming dampng.
            for (const auto& [key, value] : options) {
                const std::string name = py::str(key);
                bool listed = false;
                for (const ModelSwitchEntry& e : modelSwitchList()) listed = listed || (e.keyword && name == e.keyword);
                if (!listed) throw py::type_error("Model() got an unexpected keyword argument '" + name + "'");
            }
        }
        const bool inducedDipole = s.inducedDipoleSwitch, damping = s.dampingSwitch;
        // Order 0 means off and skips the availability check, so it is accepted for each gas.
        if (threeBodyOrder < 0 || (threeBodyOrder > 0 && !threeBodyOrderAvailable(profile, threeBodyOrder))) {
            throw py::value_error("three_body_order " + std::to_string(threeBodyOrder) + " is not available for " +
                                  std::string(profile.symbol) + ": expected 0 (off) or 1.." +
                                  std::to_string(profile.maxThreeBodyOrder));
        }
        if (damping && !profile.dampingSupported) {
            throw py::value_error(std::string(profile.symbol) + " has no damping of the induced-dipole term");
        }
        // Comes after the gas check, so a gas without damping gets that message and not advice to
        // switch on another term.
        if (damping && !inducedDipole) {
            throw py::value_error("damping applies to the induced-dipole term: set induced_dipole=True");
        }
        if (field && !std::isfinite(*field)) throw py::value_error("field must be a finite strength in V/m or None");
        // Only the lower bound can be checked here; the upper one, 6N, needs an atom count.
        if (state < 1) throw py::value_error("state must be at least 1, found " + std::to_string(state));
        if (fixedCount && (*fixedCount < 1 || *fixedCount > NN)) {
            throw py::value_error("atom_count must be 1.." + std::to_string(NN) + ", found " + std::to_string(*fixedCount));
        }
        s.threeBodySwitch = threeBodyOrder > 0;
        // An order that is off is stored as 1 because makeModelSettings checks the order in any
        // case; the switch, not the order, says whether the term acts, and threeBodyOrder() still
        // reports 0.
        s.threeBodyOrder = threeBodyOrder > 0 ? threeBodyOrder : 1;
        // A field of 0.0 is not the same as None: it switches the term on with zero strength.
        s.externalFieldSwitch = field.has_value();
        s.fieldCode = field ? 1 : 0;
        s.fieldStrength = field.value_or(0.0);
        return std::make_unique<Model>(profile, s, state, fixedCount);
    }

    static std::unique_ptr<Model> fromFolder(const std::filesystem::path& folder, const std::string& gas) {
        const ElementProfile& profile = profileOf(gas);
        // With the error_code overload, a path that cannot be examined gives the same ValueError
        // as one that is not a folder, instead of a filesystem exception.
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error)) {
            throw py::value_error("settings folder \"" + folder.string() + "\" does not exist");
        }
        // No console stream is passed, unlike in a caller that wants the chain's output.
        SettingsChain chain = makeSettingsChain(folder, profile, nullptr);
        RunSettings s;
        try {
            s = readRunSettings(chain, {});
        } catch (const RunStopped& e) {
            // The programs run inside the folder; here the message has to say which one.
            throw py::value_error(folder.string() + ": " + e.what());
        }
        // The folder's atom count becomes the fixed count, so the constructor checks the state
        // against it at once and later calls must bring exactly that many atoms.
        return std::make_unique<Model>(profile, s.model.switches, s.model.stateIndex, s.model.atomCount);
    }

    double energy(const Positions& positions) {
        SizedModel& sized = prepare(positions);
        // Leased only after prepare has accepted the positions, so refused input takes no slot and
        // makes no workspace.
        Lease slot(sized);
        pack(positions, slot->v);
        FastLevel level;
        {
            // Other Python threads run during this block, so it must touch no Python object:
            // positions was already copied into slot->v, and the rest is C++ data held by this
            // call.
            py::gil_scoped_release released;
            level = fastEnergy(sized.settings, slot->ws, slot->v);
        }
        // Tested once the block has ended, so the GIL is held again before the exception starts on
        // its way to Python.
        if (!level.ok) solverFailed();
        return level.energy;
    }

    py::tuple energyAndGradient(const Positions& positions) {
        SizedModel& sized = prepare(positions);
        Lease slot(sized);
        pack(positions, slot->v);
        FastLevel level;
        {
            py::gil_scoped_release released;
            level = fastEnergyGradient(sized.settings, slot->ws, slot->v, slot->gradient);
        }
        if (!level.ok) solverFailed();
        // unpack copies into a new array, so the slot can go to another call as soon as this one
        // returns.
        return py::make_tuple(level.energy, unpack(slot->gradient));
    }

    py::tuple energyGradientCharges(const Positions& positions) {
        SizedModel& sized = prepare(positions);
        Lease slot(sized);
        pack(positions, slot->v);
        const int n = sized.settings.atomCount;
        FastLevel level;
        {
            py::gil_scoped_release released;
            level = fastEnergyGradient(sized.settings, slot->ws, slot->v, slot->gradient);
            // Runs only after a successful solve, since it takes no positions and works from what
            // the solve left in the workspace. The span is cut to N because values has room for
            // 6N: for 4 atoms it covers 4 of 24 entries.
            if (level.ok) fastAtomCharges(sized.settings, slot->ws, std::span<double>(slot->values.data(), std::size_t(n)));
        }
        if (!level.ok) solverFailed();
        return py::make_tuple(level.energy, unpack(slot->gradient), copyOut(slot->values, n));
    }

    py::array_t<double> charges(const Positions& positions) {
        SizedModel& sized = prepare(positions);
        Lease slot(sized);
        pack(positions, slot->v);
        const int n = sized.settings.atomCount;
        FastLevel level;
        {
            py::gil_scoped_release released;
            // The charges need the solved state but no gradient, so the energy call is enough
            // here.
            level = fastEnergy(sized.settings, slot->ws, slot->v);
            if (level.ok) fastAtomCharges(sized.settings, slot->ws, std::span<double>(slot->values.data(), std::size_t(n)));
        }
        if (!level.ok) solverFailed();
        return copyOut(slot->values, n);
    }

    py::array_t<double> states(const Positions& positions) {
        SizedModel& sized = prepare(positions);
        Lease slot(sized);
        pack(positions, slot->v);
        bool ok = false;
        {
            py::gil_scoped_release released;
            // Writes the full length of values, which the Lease sized with the same basisSize that
            // copyOut uses below.
            ok = allLevels(sized.settings, slot->ws, slot->v, slot->values);
        }
        if (!ok) solverFailed();
        return copyOut(slot->values, basisSize(sized.settings));
    }

    // A full solve at positions; returned as a clusmin.Spectrum, the type read_spectrum gives
    // for a SPECTRUM_XXX.TXT, so that computed and filed spectra are used alike.
    py::object spectrum(const Positions& positions) {
        SizedModel& sized = prepare(positions);
        Lease slot(sized);
        pack(positions, slot->v);
        // Declared outside the block so the result survives it; the Python arrays can only be
        // filled once the GIL is back.
        Spectrum s;
        {
            py::gil_scoped_release released;
            s = computeSpectrum(sized.settings, slot->ws, slot->v);
        }
        // Every geometry has at least two other pairs, so no transitions means the solve failed.
        if (s.transitions.empty()) solverFailed();
        const py::ssize_t count = py::ssize_t(s.transitions.size());
        py::array_t<int> pairs(count);
        py::array_t<double> energies(count), dipoleSquared(count), strengths(count);
        // Entry k of all four arrays describes the same transition, so they must be filled
        // together and keep one order.
        for (py::ssize_t k = 0; k < count; ++k) {
            const Transition& t = s.transitions[std::size_t(k)];
            pairs.mutable_at(k) = t.pair;
            energies.mutable_at(k) = t.energy;
            dipoleSquared.mutable_at(k) = t.dipoleSquared;
            strengths.mutable_at(k) = t.strength;
        }
        // Looked up at call time, so this compiled module can be loaded without
        // clusmin.transitions; if that import fails, only this method raises.
        py::object type = py::module_::import("clusmin.transitions").attr("Spectrum");
        // Passed by keyword, so the names must match the parameters of the Python class, while
        // their order is free.
        return type(py::arg("level") = s.level, py::arg("energy") = s.energy,
                    py::arg("dipole_variance") = s.dipoleVariance, py::arg("pairs") = pairs,
                    py::arg("energies") = energies, py::arg("dipole_squared") = dipoleSquared,
                    py::arg("strengths") = strengths);
    }

    // Pickling stores this symbol and loading gives it to profileOf, so it must stay one of the
    // names accepted there.
    std::string gas() const { return std::string(profile_->symbol); }
    bool spinOrbit() const { return switches_.spinOrbitSwitch; }
    bool inducedDipole() const { return switches_.inducedDipoleSwitch; }
    // A folder or a pickle bypasses the check in create and can set the switch for a gas without
    // damping; it is then reported as off.
    bool damping() const { return switches_.dampingSwitch && profile_->dampingSupported; }
    int threeBodyOrder() const { return switches_.threeBodySwitch ? switches_.threeBodyOrder : 0; }
    std::optional<double> field() const {
        // Only code 1 (uniform along x) acts; a folder may switch the field on with another code.
        if (!switches_.externalFieldSwitch || switches_.fieldCode != 1) return std::nullopt;
        // Can be 0.0, which still differs from the empty result for no field.
        return switches_.fieldStrength;
    }
    // The raw code, given even when field() is None, so that a folder's other codes can be seen
    // from Python.
    int fieldCode() const { return switches_.fieldCode; }
    int state() const { return state_; }
    std::optional<int> atomCount() const { return fixedCount_; }

    // Everything the model depends on, so that copies and other processes get the same one
    // (a folder may hold switches the keyword arguments cannot express, such as field code 2):
    // every setting of modelSwitchList by name.
    py::dict switches() const {
        py::dict values;
        for (const ModelSwitchEntry& e : modelSwitchList()) {
            // The members differ in type, so the entry holds a variant of member pointers; the
            // visit reads each one and hands Python a value of its own type.
            std::visit([&](auto member) { values[e.name] = py::cast(switches_.*member); }, e.member);
        }
        return values;
    }
    // The derived tables are left out and rebuilt by the constructor on loading. A change to the
    // number or order of these four items must be matched in fromPickleState.
    py::tuple pickleState() const { return py::make_tuple(gas(), switches(), state_, fixedCount_); }
    static std::unique_ptr<Model> fromPickleState(const py::tuple& t) {
        ModelSwitches m;
        // The tuple length is the only mark of the layout: 12 items are read by position, 4 as
        // gas, settings by name, state and atom count.
        if (t.size() == 12) {
            // Pickles made before the settings were kept by name.
            m.inducedDipoleSwitch = t[1].cast<bool>();
            m.threeBodySwitch = t[2].cast<bool>();
            m.spinOrbitSwitch = t[3].cast<bool>();
            m.overlapSwitch = t[4].cast<bool>();
            m.externalFieldSwitch = t[5].cast<bool>();
            m.fieldCode = t[6].cast<int>();
            m.fieldStrength = t[7].cast<double>();
            m.dampingSwitch = t[8].cast<bool>();
            m.threeBodyOrder = t[9].cast<int>();
            return std::make_unique<Model>(profileOf(t[0].cast<std::string>()), m, t[10].cast<int>(),
                                           t[11].cast<std::optional<int>>());
        }
        if (t.size() != 4) throw py::value_error("not a pickled clusmin.Model");
        const py::dict values = t[1].cast<py::dict>();
        for (const ModelSwitchEntry& e : modelSwitchList()) {
            // A setting missing from the pickle keeps its ModelSwitches default, so adding an
            // entry to the list does not stop older pickles from loading. Names that are no longer
            // listed are ignored.
            if (values.contains(e.name)) setSwitchValue(m, e, values[e.name].cast<double>());
        }
        // Goes through the constructor, not create, because create would rebuild the field and
        // three-body switches from keywords and lose other field codes.
        return std::make_unique<Model>(profileOf(t[0].cast<std::string>()), m, t[2].cast<int>(),
                                       t[3].cast<std::optional<int>>());
    }

    // The keywords of modelSwitchList as their properties give them, then the others.
    static std::string repr(const py::object& self) {
        // Works on the Python object, not just the Model, because the loop reads the properties by
        // name; a new keyword in the list therefore needs a property of the same name.
        const Model& model = self.cast<const Model&>();
        std::string text = "clusmin.Model('" + model.gas() + "'";
        for (const ModelSwitchEntry& e : modelSwitchList()) {
            if (e.keyword != nullptr) text += std::string(", ") + e.keyword + "=" + py::repr(self.attr(e.keyword)).cast<std::string>();
        }
        return text + model.reprTail();
    }
    std::string reprTail() const {
        std::string text;
        text += ", three_body_order=" + std::to_string(threeBodyOrder());
        // Python's own repr is used because std::to_string writes six decimals, which would turn a
        // field of 1e-7 into 0.000000.
        text += ", field=" + (field() ? py::repr(py::float_(*field())).cast<std::string>() : std::string("None"));
        text += ", state=" + std::to_string(state_);
        // Left out when no count is fixed, as None is the default of that keyword.
        if (fixedCount_) text += ", atom_count=" + std::to_string(*fixedCount_);
        return text + ")";
    }

private:
    // Used by the constructor for a fixed count and by prepare for each call; state 13 with 2
    // atoms is refused because the limit is 12.
    void checkState(int atomCount) const {
        if (!stateNumberInRange(state_, atomCount)) {
            throw py::value_error("state " + std::to_string(state_) + " is outside 1.." + std::to_string(6 * atomCount) +
                                  " for " + std::to_string(atomCount) + " atoms");
        }
    }

    // The settings and workspaces for the atom count of positions, after checking them.
    SizedModel& prepare(const Positions& positions) {
        // The dimension count must be tested first, since shape(1) does not exist for a
        // one-dimensional array.
        if (positions.ndim() != 2 || positions.shape(1) != 3) {
            std::string shape = "(";
            for (py::ssize_t d = 0; d < positions.ndim(); ++d) {
                shape += (d ? ", " : "") + std::to_string(positions.shape(d));
            }
            // Follows Python's way of writing a tuple of one: an array of 6 numbers is reported as
            // (6,), one of 4 rows and 2 columns as (4, 2).
            if (positions.ndim() == 1) shape += ",";
            throw py::value_error("positions must have shape (N, 3), found " + shape + ")");
        }
        const py::ssize_t rows = positions.shape(0);
        // Also refuses an empty array, and bounds the row count before it is narrowed to int
        // below.
        if (rows < 1 || rows > NN) {
            throw py::value_error("a cluster has 1.." + std::to_string(NN) + " atoms, found " + std::to_string(rows));
        }
        const int n = int(rows);
        if (fixedCount_ && n != *fixedCount_) {
            throw py::value_error("this model is for " + std::to_string(*fixedCount_) + " atoms, found positions of " +
                                  std::to_string(n));
        }
        // Positions asks for a C-ordered array of doubles, so the 3N values lie in one run and can
        // be walked with a plain pointer, whatever layout or number type the caller passed.
        const double* p = positions.data();
        for (py::ssize_t k = 0; k < 3 * rows; ++k) {
            if (!std::isfinite(p[k])) throw py::value_error("positions must be finite");
        }
        checkState(n);
        // Taken after the checks, so refused input leaves no entry behind. It covers both search
        // and creation, so two threads that bring a new size at once get the same SizedModel.
        std::lock_guard<std::mutex> hold(lock_);
        // operator[] inserts an empty pointer for a size not seen before, and that emptiness is
        // what the next test looks for.
        std::unique_ptr<SizedModel>& sized = sizes_[n];
        if (!sized) {
            sized = std::make_unique<SizedModel>();
            // A copy, so that only the atom count differs between sizes; the state in it was
            // checked against this count above.
            sized->settings = template_;
            sized->settings.atomCount = n;
        }
        return *sized;
    }

    // Goes from rows to columns: for 2 atoms, x1 y1 z1 x2 y2 z2 becomes x1 x2 y1 y2 z1 z2, so y2
    // moves from index 4 to index 3. v must already have 3N entries, as the Lease gives it.
    static void pack(const Positions& positions, std::vector<double>& v) {
        const std::size_t n = std::size_t(positions.shape(0));
        const double* p = positions.data();
        for (std::size_t i = 0; i < n; ++i) {
            v[i] = p[3 * i];
            v[n + i] = p[3 * i + 1];
            v[2 * n + i] = p[3 * i + 2];
        }
    }

    // The inverse of pack, into a new array. N comes from the length, so packed must hold exactly
    // three values for each atom.
    static py::array_t<double> unpack(const std::vector<double>& packed) {
        const std::size_t n = packed.size() / 3;
        py::array_t<double> out({py::ssize_t(n), py::ssize_t(3)});
        double* o = out.mutable_data();
        for (std::size_t i = 0; i < n; ++i) {
            o[3 * i] = packed[i];
            o[3 * i + 1] = packed[n + i];
            o[3 * i + 2] = packed[2 * n + i];
        }
        return out;
    }

    // count may be less than the size of values, as it is for charges, but must not be more.
    static py::array_t<double> copyOut(const std::vector<double>& values, int count) {
        py::array_t<double> out(count);
        std::copy(values.begin(), values.begin() + count, out.mutable_data());
        return out;
    }

    // Not owned; it points at the profile returned by profileOf, which has to remain valid as long
    // as the model.
    const ElementProfile* profile_;
    ModelSwitches switches_;
    int state_;
    // Empty means that each call may bring its own atom count.
    std::optional<int> fixedCount_;
    ModelSettings template_;   // curve tables built once; atomCount set per size
    // Held by unique_ptr so a SizedModel stays put while calls of other sizes are added.
    std::mutex lock_;
    // Keyed by atom count and guarded by lock_. Entries are added on first use and stay until the
    // Model goes, which keeps the references returned by prepare valid after the lock is released.
    std::map<int, std::unique_ptr<SizedModel>> sizes_;
};

// MINIMA.TXT and MIN_XXX.TXT through the programs' own reader, for clusmin.catalog: plain
// values and arrays, which the package wraps into its Minimum records.
py::dict catalogFileForPython(const std::filesystem::path& file, const std::string& name) {
    const CatalogFile catalog = readCatalogFile(file, name);
    // One atom count holds for the whole catalog, so each entry gives arrays of the same length;
    // only the first n places of a record are copied.
    const int n = catalog.cluster.atomCount;
    py::list entries;
    for (const CatalogEntry& e : catalog.entries) {
        // Made anew for each entry, because the dict keeps a reference to the array and a shared
        // one would show the last entry's numbers everywhere.
        py::array_t<double> positions({py::ssize_t(n), py::ssize_t(3)});
        py::array_t<double> charges(n);
        for (int i = 0; i < n; ++i) {
            const auto a = std::size_t(i);
            positions.mutable_at(i, 0) = e.record.X[a];
            positions.mutable_at(i, 1) = e.record.Y[a];
            positions.mutable_at(i, 2) = e.record.Z[a];
            charges.mutable_at(i) = e.record.Q[a];
        }
        py::array_t<double> moments(3);
        moments.mutable_at(0) = e.record.Jxx;
        moments.mutable_at(1) = e.record.Jyy;
        moments.mutable_at(2) = e.record.Jzz;
        py::dict entry;
        entry["number"] = e.number;
        entry["finds"] = e.finds;
        // Both energies are passed on as the reader gives them; neither is computed from the other
        // here.
        entry["energy_ev"] = e.energyEv;
        entry["energy"] = e.record.E0;
        entry["moments"] = moments;
        entry["positions"] = positions;
        entry["charges"] = charges;
        entries.append(entry);
    }
    py::dict result;
    result["title"] = catalog.title;
    result["symbol"] = catalog.cluster.symbol;
    result["atom_count"] = n;
    result["model"] = catalog.cluster.model;
    result["entries"] = entries;
    return result;
}

py::array_t<double> hessianForPython(const std::filesystem::path& file, const std::string& name, int atomCount) {
    // Checked before the file is opened, since the count also sets how much of the record is
    // copied below.
    if (atomCount < 1 || atomCount > NN) throw py::value_error("atom_count must be 1.." + std::to_string(NN));
    const CatalogEntry entry = readMinimumFile(file, name, atomCount);
    py::array_t<double> values(3 * atomCount);
    // Takes the leading 3N eigenvalues, so 12 for 4 atoms, and leaves the rest of the record's
    // array behind.
    std::copy(entry.record.HESS.begin(), entry.record.HESS.begin() + 3 * atomCount, values.mutable_data());
    return values;
}

}  // namespace
}  // namespace clusmin

PYBIND11_MODULE(_clusmin, m) {
    using clusmin::Model;
    m.doc() = "The DIM potential-energy surface of singly charged rare-gas clusters (compiled part of clusmin).";
    m.attr("HARTREE_IN_EV") = clusmin::hartreeInEv;
    m.attr("BOHR_IN_ANGSTROM") = clusmin::bohrInAngstrom;

    // Turns a RunStopped that leaves a bound function into a ValueError with the same text. Other
    // exceptions pass out of the translator, and pybind11 then offers them to the translators
    // registered before it.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const clusmin::RunStopped& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });

    // path is the file that is opened, while name is what messages call it, so the caller can show
    // a short name for a long path.
    m.def("read_catalog_file", &clusmin::catalogFileForPython, py::arg("path"), py::arg("name"),
          "MINIMA.TXT read as the programs read it: a dict of title, symbol, atom_count, model and\n"
          "entries (number, finds, energy_ev, energy, moments, positions, charges). ValueError names\n"
          "the file (as name) and the line.");
    m.def("read_hessian_eigenvalues", &clusmin::hessianForPython, py::arg("path"), py::arg("name"),
          py::arg("atom_count"), "The 3N Hessian eigenvalues of a MIN_XXX.TXT (hartree/bohr^2).");

    // The constructor binds only the arguments named in py::init; spin_orbit, induced_dipole and
    // damping arrive through the kwargs of create, where unknown names are refused. All but gas
    // must be given by keyword.
    py::class_<Model>(m, "Model", R"doc(
The DIM surface of a singly charged cluster of one gas.

Model(gas, spin_orbit=False, induced_dipole=False, damping=False, three_body_order=0,
      field=None, state=1, atom_count=None)

gas              "Xe", "Kr" or "Ar" (or "xenon", "krypton", "argon").
spin_orbit       spin-orbit coupling.
induced_dipole   the induced dipole - induced dipole term.
damping          damping of that term (Xe and Ar; needs induced_dipole).
three_body_order 0 off, else 1 DDD, 2 +DDQ, 3 +DQQ, 4 +DDO, 5 +QQQ (Xe 1..5, Kr and Ar 1..3).
field            None, or the strength (V/m) of a uniform static field along x.
state            the electronic state, 1 = lowest eigenvalue, at most 6N.
atom_count       None: any N from 1 to 50; else positions must have this many atoms.

Positions are numpy arrays of shape (N, 3) in bohr; energies are in hartree, gradients in
hartree/bohr. Calls release the GIL; each running call has a workspace of its own, so
Python threads may evaluate one model side by side.)doc")
        .def(py::init(&Model::create), py::arg("gas"), py::kw_only(), py::arg("three_body_order") = 0,
             py::arg("field") = py::none(), py::arg("state") = 1, py::arg("atom_count") = py::none())
        .def_static("from_folder", &Model::fromFolder, py::arg("path"), py::arg("gas"), R"doc(
The model of a settings folder, read exactly as the programs read it (global.ini,
hamilton.ini, triatom.ini, extfield.ini, pes.ini, ... darudiv.ini). No settings file names
the gas, so it is given here, as the choice of program is. The model keeps the folder's N.
A settings error raises ValueError naming the file and line.)doc")
        .def("energy", &Model::energy, py::arg("positions"),
             "Energy (hartree) of the selected state at positions (N, 3), bohr.")
        .def("energy_and_gradient", &Model::energyAndGradient, py::arg("positions"),
             "(energy in hartree, gradient (N, 3) in hartree/bohr). Hellmann-Feynman, or central\n"
             "differences where the state crosses another one.")
        .def("energy_gradient_charges", &Model::energyGradientCharges, py::arg("positions"),
             "(energy, gradient (N, 3), charges (N,)) from one solve.")
        .def("charges", &Model::charges, py::arg("positions"),
             "Hole population of every atom in the selected state (fractions of e, summing to 1).")
        .def("states", &Model::states, py::arg("positions"),
             "All 6N eigenvalues (hartree), ascending; entry state - 1 is the selected energy.")
        .def("spectrum", &Model::spectrum, py::arg("positions"), R"doc(
The photoabsorption spectrum from the selected state at positions (N, 3), bohr, as a
clusmin.Spectrum: every other pair of levels (Kramers pairs with spin-orbit coupling, spin
pairs without), its energy above the selected level (hartree; negative below it), the
squared transition dipole summed over the pair ((e bohr)^2, point-charge dipole of the hole,
mu = sum_k r_k P_k) and the oscillator strength f = (2/3) dE |<0|mu|n>|^2. A full solve, as
the programs do with spectraSwitch T.)doc")
        .def_property_readonly("gas", &Model::gas)
        .def_property_readonly("spin_orbit", &Model::spinOrbit)
        .def_property_readonly("induced_dipole", &Model::inducedDipole)
        .def_property_readonly("damping", &Model::damping)
        .def_property_readonly("three_body_order", &Model::threeBodyOrder)
        .def_property_readonly("field", &Model::field)
        .def_property_readonly("field_code", &Model::fieldCode)
        .def_property_readonly("state", &Model::state)
        .def_property_readonly("atom_count", &Model::atomCount)
        .def_property_readonly("switches", &Model::switches,
                               "Every model setting by its name in the programs (hamilton.ini, triatom.ini, extfield.ini).")
        .def("__repr__", &Model::repr)
        .def(py::pickle([](const Model& model) { return model.pickleState(); },
                        [](const py::tuple& t) { return Model::fromPickleState(t); }));
}
