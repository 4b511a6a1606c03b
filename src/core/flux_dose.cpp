#include "flux_dose.hpp"

#include <algorithm>
#include <cmath>

#include "embedded_tables.hpp"
#include "kernel_factors.hpp"
#include "material_terms.hpp"
#include "shield_path.hpp"
#include "tables.hpp"

namespace vornel {
namespace {

// dose_coefficient with the energy's logarithm shared. The dose functions pass validated names, which
// are already upper case and select their row as they are; any other spelling, and every failure, goes
// through dose_coefficient itself.
Result<double> dose_coefficient_at(Particle particle, std::string_view geometry, const LookupEnergy& e) {
    if (std::ranges::all_of(geometry, [](char c) { return c >= 'A' && c <= 'Z'; })) {
        const SeriesTable table = dose_table(particle);
        const auto row = std::ranges::lower_bound(table.rows, geometry, {}, &SeriesRow::name);
        if (row != table.rows.end() && row->name == geometry) {
            const DataSeries series{row->name, table.blob.subspan(row->grid, row->n),
                                    table.blob.subspan(row->values, row->n)};
            if (auto h = lookup_series_at(series, geometry, e)) return h;
        }
    }
    return dose_coefficient(particle, geometry, e.ev);
}

// An empty shield has R = 0: the geometric factor and the flux become +inf, as IEEE arithmetic says.
FluxRecord record_of(const ShieldPath& path, const BuildupModel& model) {
    FluxRecord r;
    r.optical_thickness = path.optical_thickness;
    r.transmission_fraction = std::exp(-path.optical_thickness);
    const double geometric = kernel::point_spreading(path.radius);
    r.buildup_factor = buildup_value(model, path.optical_thickness);
    r.flux = (r.transmission_fraction * geometric) * r.buildup_factor;
    r.total_distance_cm = path.radius;
    r.source_strength = 1.0;
    return r;
}

// The energy has been checked (> 0) by the caller.
Result<FluxRecord> line_record(std::span<const Layer> layers, const LookupEnergy& e, Particle particle,
                               const BuildupModel& model) {
    const auto path = shield_path(layers, e, particle);
    if (!path) return fail(path.error());
    return record_of(*path, model);
}

// The flux first, so that an invalid energy or a material failure is reported before a dose-table one.
Result<FluxRecord> line_dose_record(std::span<const Layer> layers, const LookupEnergy& e, Particle particle,
                                    const BuildupModel& model, std::string_view geometry) {
    auto record = line_record(layers, e, particle, model);
    if (!record) return record;
    const auto h = dose_coefficient_at(particle, geometry, e);
    if (!h) return fail(h.error());
    record->dose = kernel::point_dose(*h, record->flux);
    return record;
}

// The emission-weighted mean of the single-line records. A spectrum of many lines walks the shield
// through a PreparedShield, which gives the same bits as flux_at_energy line by line.
Result<FluxRecord> spectrum_record(std::span<const Layer> layers, std::span<const Line> lines, Particle particle,
                                   const BuildupModel& model, const std::string_view* geometry) {
    const auto total = spectrum_weight_sum(lines);
    if (!total) return fail(total.error());
    const PreparedShield shield(layers, particle);
    FluxRecord mean;
    double dose = 0.0;
    for (const Line& line : lines) {
        if (line.energy <= 0.0) return fail(InvalidEnergy{line.energy});
        const LookupEnergy e(line.energy);
        const auto path = shield.at(e);
        if (!path) return fail(path.error());
        const FluxRecord one = record_of(*path, model);
        const double w = line.weight / *total;
        if (geometry) {
            const auto h = dose_coefficient_at(particle, *geometry, e);
            if (!h) return fail(h.error());
            dose += w * kernel::point_dose(*h, one.flux);
        }
        mean.flux += w * one.flux;
        mean.optical_thickness += w * one.optical_thickness;
        mean.transmission_fraction += w * one.transmission_fraction;
        mean.buildup_factor += w * one.buildup_factor;
        mean.total_distance_cm = one.total_distance_cm;
    }
    if (geometry) mean.dose = dose;
    mean.source_strength = 1.0;
    return mean;
}

}  // namespace

Result<FluxRecord> flux_at_energy(std::span<const Layer> layers, double energy_ev, Particle particle,
                                  const BuildupModel& model) {
    if (energy_ev <= 0.0) return fail(InvalidEnergy{energy_ev});
    return line_record(layers, LookupEnergy(energy_ev), particle, model);
}

Result<FluxRecord> dose_at_energy(std::span<const Layer> layers, double energy_ev, Particle particle,
                                  const BuildupModel& model, std::string_view geometry) {
    if (energy_ev <= 0.0) return fail(InvalidEnergy{energy_ev});
    return line_dose_record(layers, LookupEnergy(energy_ev), particle, model, geometry);
}

Result<FluxRecord> flux_of_spectrum(std::span<const Layer> layers, std::span<const Line> lines, Particle particle,
                                    const BuildupModel& model) {
    return spectrum_record(layers, lines, particle, model, nullptr);
}

Result<FluxRecord> dose_of_spectrum(std::span<const Layer> layers, std::span<const Line> lines, Particle particle,
                                    const BuildupModel& model, std::string_view geometry) {
    return spectrum_record(layers, lines, particle, model, &geometry);
}

Result<FluxRecord> flux(std::span<const Layer> layers, const EnergySpec& energy, Particle particle,
                        const BuildupModel& model) {
    if (energy.mono) return flux_at_energy(layers, energy.energy, particle, model);
    return flux_of_spectrum(layers, energy.lines, particle, model);
}

Result<FluxRecord> dose(std::span<const Layer> layers, const EnergySpec& energy, Particle particle,
                        const BuildupModel& model, std::string_view geometry) {
    if (energy.mono) return dose_at_energy(layers, energy.energy, particle, model, geometry);
    return dose_of_spectrum(layers, energy.lines, particle, model, geometry);
}

}  // namespace vornel
