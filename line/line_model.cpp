/*
 * Builds the time service first, since the modem is constructed with a reference to it.
 */
#include "line/line_model.h"

#include <utility>

namespace tkz {

LineModel::LineModel(const Scenario& scenario, TimeService::LocalTime local_time_us)
    : service_(std::move(local_time_us), scenario.service), modem_(service_, scenario.modem) {}

}  // namespace tkz
