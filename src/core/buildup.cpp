/*
 * Evaluates the build-up factor B at mu_t for the model's kind; None gives 1 and Constant gives
 * its stored value.
 */
#include "buildup.hpp"

#include <cmath>

namespace vornel {

double buildup_value(const BuildupModel& model, double mu_t) {
    switch (model.kind) {
        case BuildupModel::Kind::None:
            return 1.0;
        case BuildupModel::Kind::Linear:
            return model.a * mu_t + 1.0;
        // B = 1 + c1 mu_t + c2 mu_t² + ...; coeffs {0.5, 0.1} at mu_t = 2 give 1 + 1 + 0.4 = 2.4.
        case BuildupModel::Kind::Polynomial: {
            double b = 1.0;
            double power = mu_t;
            for (double c : model.coeffs) {
                b += power * c;
                power = mu_t * power;
            }
            return b;
        }
        case BuildupModel::Kind::Taylor:
            return std::exp(-model.alpha1 * mu_t) * model.a + (1.0 - model.a) * std::exp(-model.alpha2 * mu_t);
        case BuildupModel::Kind::Constant:
            return model.value;
    }
    return 1.0;
}

}  // namespace vornel
