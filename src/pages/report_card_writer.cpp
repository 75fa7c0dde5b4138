/*
 * Keeps the one installed card writer in a plain global, null until installation; installing again
 * replaces it.
 */
#include "pages/report_card_writer.h"

namespace vorn {

namespace {
ReportCardWriter* g_card_writer = nullptr;
}  // namespace

ReportCardWriter* InstalledReportCardWriter() { return g_card_writer; }
void InstallReportCardWriter(ReportCardWriter* writer) { g_card_writer = writer; }

}  // namespace vorn
