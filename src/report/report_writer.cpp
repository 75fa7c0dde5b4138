#include "report/report_writer.h"

#include <atomic>

namespace vorn {
namespace {
// The front ends install the writer once at start; an atomic keeps a late install from a test
// fixture well-defined.
std::atomic<ReportWriter*> g_writer{nullptr};
std::atomic<unsigned> g_formats{kReportBoth};
}  // namespace

ReportWriter* InstalledReportWriter() { return g_writer.load(); }
void InstallReportWriter(ReportWriter* writer) { g_writer.store(writer); }
unsigned ReportFormatsSetting() { return g_formats.load(); }
void SetReportFormatsSetting(unsigned formats) { g_formats.store(formats & kReportBoth); }

}  // namespace vorn
