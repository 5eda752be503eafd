/*
 * Hands the date utility's work, settings and help to the shared host start-up.
 */
#include "date/tkzdate.h"
#include "date/usage.h"
#include "platform/posix/host_main.h"

int main(int argc, char** argv) {
  return tkz::host_main(argc, argv, 1, tkz::kTkzdateSettings, &tkz::run_tkzdate, "tkzdate", &tkz::tkzdate_help);
}
