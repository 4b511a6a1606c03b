// Materials: composition keys (nuclide, element or chemical formula) resolved into nuclide mass fractions.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "error.hpp"
#include "material_terms.hpp"
#include "types.hpp"

namespace vornel {

// The resolution of a material, computed once when the Material value is made and shared by its copies.
struct ResolvedMaterial {
    Result<std::vector<NuclideFraction>> fractions;
    MaterialTerms terms;  // the engine's per-nuclide data (masses, table rows), prepared with the resolution
};

// Constructor checks (density, then composition), then stores and resolves.
Result<Material> make_material(std::vector<std::pair<std::string, double>> composition, double density,
                               std::string fraction);

// Nuclide mass fractions, unique names sorted byte-wise, summing to 1 (or the resolution error).
Result<std::vector<NuclideFraction>> resolve_nuclide_fractions(const Material& material);

// The shared resolution of a material: the cached one, or a fresh one for a value built without it.
// Lets repeated calculations read the fractions without copying them.
std::shared_ptr<const ResolvedMaterial> resolution(const Material& material);

// Values summed per nuclide in list order, then sorted by name byte-wise (stable).
std::vector<NuclideFraction> merge_and_sort_fractions(const std::vector<std::pair<std::string, double>>& fractions);

Result<Material> mass_mix(const Material& a, double frac_a, const Material& b, double frac_b);
Result<Material> volume_mix(const Material& a, double frac_a, const Material& b, double frac_b);

}  // namespace vornel
