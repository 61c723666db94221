// Placeholder until the environment report lands.
#include "env/environment_report.h"

EnvironmentReport::EnvironmentReport() : startTime_(time(nullptr)) {}
EnvironmentReport::~EnvironmentReport() = default;
void EnvironmentReport::Write() {}
